/*
 * Carries out one removal line at a time and treats a malformed line, an unknown root or an absent
 * key as nothing to do. A key line goes to the tree deletion, which recurses into the subkeys,
 * then clears the values and deletes the key itself last. Both of its walks delete while they
 * enumerate, so the index moves on only past an entry that is still there.
 */
#include "install/uninst/registry_lines.h"

#include <vector>

#include "common/os_class.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::uninst {
namespace {

// Longest key and value names the registry keeps.
constexpr DWORD kNameChars = 16384;

// Names are compared with their case; `root` stays untouched when the name is unknown.
bool root_of(const std::string& name, HKEY* root) {
    if (name == "HKLM")
        *root = HKEY_LOCAL_MACHINE;
    else if (name == "HKCU")
        *root = HKEY_CURRENT_USER;
    else if (name == "HKU")
        *root = HKEY_USERS;
    else
        return false;
    return true;
}

bool subkey_exists(HKEY parent, const char* name) {
    HKEY key = 0;
    if (RegOpenKeyEx(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool value_exists(HKEY key, const char* name) {
    return RegQueryValueEx(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

void delete_key_tree(HKEY root, const std::string& path) {
    if (!win32::os_is_nt_family()) {
        RegDeleteKey(root, path.c_str());
        return;
    }
    HKEY key = 0;
    // A key that refuses full access is still walked with read access, since entries further down
    // may be deletable.
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS &&
        RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    std::vector<char> name(kNameChars + 1);
    // Subkeys: the one at the walk's index goes; one that stays is stepped
    // past.
    for (DWORD index = 0;;) {
        // The call overwrites the size with the name's length, so it is set anew on each turn.
        DWORD chars = kNameChars + 1;
        if (RegEnumKeyEx(key, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const std::string sub = path + "\\" + name.data();
        delete_key_tree(root, sub);
        // With A, B and C where B cannot go: A is deleted at 0, B moves to 0 and stays, and the
        // index becomes 1, where C now is.
        if (subkey_exists(key, name.data())) ++index;
    }
    for (DWORD index = 0;;) {
        DWORD chars = kNameChars + 1;
        if (RegEnumValue(key, index, name.data(), &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        RegDeleteValue(key, name.data());
        if (value_exists(key, name.data())) ++index;
    }
    RegFlushKey(key);
    RegCloseKey(key);
    // On NT a key that still has subkeys is not deleted, so one stuck subkey keeps its parents
    // too.
    RegDeleteKey(root, path.c_str());
}

// "V,HKLM\A\B,x,y" has its first backslash at 6: the root is the 4 characters from 2, the key path
// "A\B" and the value name "x,y".
bool remove_registry_line(const std::string& line) {
    // kind, comma, root, backslash, key path [, value name]
    if (line.size() < 3 || line[1] != ',') return true;
    const char kind = line[0];
    const size_t slash = line.find('\\', 2);
    if (slash == std::string::npos) return true;
    HKEY root = 0;
    if (!root_of(line.substr(2, slash - 2), &root)) return true;
    const std::string rest = line.substr(slash + 1);
    if (kind == 'K') {
        // An empty path would mean the root key itself, so "K,HKLM\" does nothing.
        if (!rest.empty()) delete_key_tree(root, rest);
        return true;
    }
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) return true;  // a value line without a value name
    HKEY key = 0;
    if (RegOpenKeyEx(root, rest.substr(0, comma).c_str(), 0, KEY_SET_VALUE | KEY_READ, &key) !=
        ERROR_SUCCESS)
        return true;
    RegDeleteValue(key, rest.substr(comma + 1).c_str());
    RegCloseKey(key);
    return true;
}

}  // namespace mv::uninst
