// Deleting a key with everything below it.
#include <string>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

// Recurses into the subkeys, then deletes the emptied key. Deletions are separate calls, so a
// failure part way leaves the earlier ones done.
LONG RegDeleteTree(HKEY parent, LPCSTR sub_key) {
    // A null or empty path would open the parent itself and empty it.
    if (!sub_key || !*sub_key) return ERROR_INVALID_PARAMETER;
    HKEY key = 0;
    LONG r = RegOpenKeyEx(parent, sub_key, 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) return r;
    // The names first: deleting while enumerating would move the indexes.
    std::vector<std::string> subkeys;
    // Room for the longest key name, 255 characters, and its terminator.
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD chars = sizeof name;
        r = RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, chars);
    }
    if (r == ERROR_NO_MORE_ITEMS) r = ERROR_SUCCESS;
    for (const auto& s : subkeys) {
        if (r != ERROR_SUCCESS) break;
        r = RegDeleteTree(key, s.c_str());
    }
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? RegDeleteKey(parent, sub_key) : r;
}
