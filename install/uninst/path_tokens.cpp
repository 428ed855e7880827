/*
 * Replaces a leading "@P", "@S" or "@W" by its folder and joins the rest of the path to it. The
 * install path is read from the registry anew for each "@P", so a change there takes effect at
 * once. On failure the caller's output string is left as it was.
 */
#include "install/uninst/path_tokens.h"

#include "install/uninst/uninst_state.h"
#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace mv::uninst {

std::string install_path_for_token() {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return state().remembered_install_path;
    // Asks for existence alone, because a missing value and an empty one lead to different
    // folders.
    const bool has_value = RegQueryValueEx(key, kInstallPathValue, nullptr, nullptr, nullptr,
                                           nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!has_value) return kDefaultInstallPath;
    const std::string path =
        read_registry_string(HKEY_LOCAL_MACHINE, kMachineKey, kInstallPathValue, kMaxPathChars + 1);
    return path.empty() ? state().remembered_install_path : path;
}

bool expand_path_tokens(const std::string& path, std::string* out) {
    if (path.empty() || path[0] != '@') {
        if (path.size() > kMaxPathChars) return false;
        *out = path;
        return true;
    }
    if (path.size() < 2) return false;
    std::string folder;
    switch (path[1]) {
        case 'P':
            folder = install_path_for_token();
            break;
        case 'S':
            folder = mv::platform::system_directory();
            break;
        case 'W':
            folder = mv::platform::windows_directory();
            break;
        default:
            return false;
    }
    std::string rest = path.substr(2);
    // One backslash is dropped and one put back, so "@S\x.sys" and "@Sx.sys" give the same path,
    // and a folder that already ends in a backslash gets no second one.
    if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
    if (!rest.empty()) {
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        folder += rest;
    }
    if (folder.size() > kMaxPathChars) return false;
    *out = folder;
    return true;
}

}  // namespace mv::uninst
