/*
 * Keeps the administrator flag in a text file of the session, read again on each query and not
 * cached.
 */
#include "platform/sysinfo/session_user.h"

#include <string>

#include "platform/core/session_root.h"

namespace mv::platform {
namespace {

std::string administrator_path() {
    return session_path("registry/administrator");
}

}  // namespace

void set_session_administrator(bool administrator) {
    write_file_atomic(administrator_path(), administrator ? "1\n" : "0\n");
}

bool session_administrator() {
    std::string text;
    if (!read_file(administrator_path(), text)) return true;
    const size_t b = text.find_first_not_of(" \t\r\n");
    const size_t e = text.find_last_not_of(" \t\r\n");
    // Only "0" after trimming means no: " 0\n" gives false, a blank file or "00" gives true.
    return b == std::string::npos || text.substr(b, e - b + 1) != "0";
}

}  // namespace mv::platform
