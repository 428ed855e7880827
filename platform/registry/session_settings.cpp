/*
 * Tells whether the session counts as NT by reading the session's winver file anew on each call
 * and comparing its trimmed text.
 */
#include "platform/registry/session_settings.h"

#include <string>

#include "platform/core/session_root.h"
#include "platform/registry/registry.h"

namespace mv::platform {
namespace {

std::string trimmed_file(const std::string& path) {
    std::string text;
    if (!read_file(path, text)) return {};
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

}  // namespace

namespace reg {

bool nt_family() {
    std::string v = trimmed_file(session_path("winver"));
    // A missing or blank file gives an empty string, which counts as NT.
    return v != "95" && v != "98";
}

}  // namespace reg
}  // namespace mv::platform
