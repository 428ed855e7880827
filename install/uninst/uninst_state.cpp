/*
 * Holds the uninstaller's process-wide state and the helpers for messages, registry strings and
 * path comparison. The path tests first bring both sides to a full Windows path and answer false
 * if either cannot be converted. registry_install_path builds on read_registry_string and turns an
 * empty result into the default path.
 */
#include "install/uninst/uninst_state.h"

#include <cstring>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"

namespace mv::uninst {

// Made on the first call; callers share this one object by reference, without a lock.
UninstState& state() {
    static UninstState s;
    return s;
}

int show_message(HWND owner, const std::string& text, UINT type) {
    return MessageBox(owner, text.c_str(), kCaption, type | MB_TOPMOST | MB_SETFOREGROUND);
}

void show_status(HWND status, const std::string& text) {
    if (status) SetWindowText(status, text.c_str());
}

std::string read_registry_string(HKEY root, const std::string& key_path, const char* value,
                                 DWORD max_bytes, bool* key_opened) {
    HKEY key = 0;
    const bool opened = RegOpenKeyEx(root, key_path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key_opened) *key_opened = opened;
    if (!opened) return {};
    std::vector<char> buffer(max_bytes + 1, '\0');
    DWORD size = max_bytes;
    DWORD type = 0;
    std::string out;
    // A value longer than max_bytes makes the query fail and gives an empty string. Registry
    // strings may lack the closing NUL, so strnlen stops at the size read.
    if (RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                        &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ))
        out.assign(buffer.data(), strnlen(buffer.data(), size));
    RegCloseKey(key);
    return out;
}

std::string registry_install_path() {
    const std::string path =
        read_registry_string(HKEY_LOCAL_MACHINE, kMachineKey, kInstallPathValue, kMaxPathChars + 1);
    return path.empty() ? kDefaultInstallPath : path;
}

// Trailing backslashes are dropped, but not from a root: "C:\" has 3 characters and stays whole.
bool same_path(const std::string& a, const std::string& b) {
    std::string fa, fb;
    if (!mv::platform::full_windows_path(a, &fa) || !mv::platform::full_windows_path(b, &fb))
        return false;
    while (fa.size() > 3 && fa.back() == '\\') fa.pop_back();
    while (fb.size() > 3 && fb.back() == '\\') fb.pop_back();
    return mv::platform::equal_ignoring_case(fa, fb);
}

bool path_within(const std::string& path, const std::string& folder) {
    std::string fp, ff;
    if (!mv::platform::full_windows_path(path, &fp) ||
        !mv::platform::full_windows_path(folder, &ff))
        return false;
    while (ff.size() > 3 && ff.back() == '\\') ff.pop_back();
    if (fp.size() < ff.size() ||
        !mv::platform::equal_ignoring_case(std::string_view(fp).substr(0, ff.size()), ff))
        return false;
    // The match must end at a folder boundary: "c:\Mervanto2" starts with "c:\Mervanto", but its
    // next character is "2", so it is not within. A root already ends in the backslash.
    return fp.size() == ff.size() || fp[ff.size()] == '\\' || ff.back() == '\\';
}

}  // namespace mv::uninst
