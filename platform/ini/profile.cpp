/*
 * Reads and changes INI files without keeping them in memory between calls: a read loads the file
 * afresh, looks up what was asked and copies it into the caller's buffer, while a change loads,
 * edits and saves under one lock shared by the whole process. Readers take no lock. The write
 * functions check the text they are given before they open the file, so a refused call leaves it
 * as it was. Trouble is told through the last error, taken from errno right after the failing load
 * or save.
 */
#include "platform/ini/profile.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/ini/ini_file.h"
#include "platform/paths/win_paths.h"

using mv::platform::ini::IniFile;

namespace {

// One change at a time in this process, so that two threads changing the same
// file lose nothing.
std::mutex g_write_mutex;

bool has_line_end(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Loads a file for reading; a missing one is empty and says so.
IniFile load_for_read(LPCSTR file) {
    IniFile ini;
    bool missing = false;
    if (!ini.load(file, &missing)) {
        SetLastError(mv::platform::win32_error_from_errno(errno));
    } else if (missing) {
        SetLastError(ERROR_FILE_NOT_FOUND);
    } else {
        // Clearing the error lets a caller tell an absent key from an absent file: both give the
        // default, but the second leaves ERROR_FILE_NOT_FOUND.
        SetLastError(ERROR_SUCCESS);
    }
    return ini;
}

// Size must be at least 1, which the callers check, since size - 1 would wrap at 0. The text
// abcdef fits a size of 7 with its terminator; a size of 6 gets abcde and the result 5.
DWORD copy_text(std::string_view text, LPSTR buffer, DWORD size) {
    if (text.size() < size) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        return static_cast<DWORD>(text.size());
    }
    std::memcpy(buffer, text.data(), size - 1);
    buffer[size - 1] = '\0';
    return size - 1;
}

DWORD copy_list(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
    std::string all;
    for (const auto& item : items) {
        all += item;
        all += '\0';
    }
    // One byte has no room for two terminators, and size - 2 further down would wrap.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // The items carry their own terminators, so one more byte closes the list. The items v, k1 and
    // k2 take 8 bytes and fit a size of 9; at size 8 the first 6 bytes stay and two terminators
    // follow.
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        // With no item there is no item terminator either, so the second one is written here.
        if (all.empty()) buffer[1] = '\0';
        return static_cast<DWORD>(all.size());
    }
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// Loads, changes and saves a file under the write lock.
template <class Change>
BOOL change_file(LPCSTR file, Change change) {
    // A file of the machine's folders is not changed for a user without
    // administrator rights.
    if (!mv::platform::host_path_writable(file)) return FALSE;
    std::lock_guard lock(g_write_mutex);
    IniFile ini;
    if (!ini.load(file)) {
        SetLastError(mv::platform::win32_error_from_errno(errno));
        return FALSE;
    }
    // A change that returns false had nothing to alter, such as deleting an absent key: the call
    // succeeds and the file is not rewritten.
    if (!change(ini)) return TRUE;
    if (!ini.save(file)) {
        SetLastError(mv::platform::win32_error_from_errno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL refuse() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

bool bad_section(LPCSTR section) {
    return has_line_end(section) || std::strchr(section, ']') != nullptr;
}

}  // namespace

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                              DWORD size, LPCSTR file) {
    if (!buffer || size == 0) return 0;
    if (!file) {
        buffer[0] = '\0';
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    IniFile ini = load_for_read(file);
    if (!section) return copy_list(ini.section_names(), buffer, size);
    if (!key) return copy_list(ini.keys(section), buffer, size);
    std::string value;
    if (ini.get(section, key, value)) return copy_text(value, buffer, size);
    std::string_view def = default_value ? default_value : "";
    while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
    return copy_text(def, buffer, size);
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file) {
    if (!section || !key || !file) return static_cast<UINT>(default_value);
    IniFile ini = load_for_read(file);
    std::string value;
    if (!ini.get(section, key, value)) return static_cast<UINT>(default_value);
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    UINT n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = n * 10 + static_cast<UINT>(value[i] - '0');
    // Unsigned arithmetic wraps, so -3 comes back as 4294967293, the bit pattern of the INT -3.
    return negative ? 0u - n : n;
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (!file) return refuse();
    if (!section) return key || value ? refuse() : TRUE;
    if (bad_section(section)) return refuse();
    if (!key) return change_file(file, [&](IniFile& ini) { return ini.remove_section(section); });
    if (has_line_end(key) || std::strchr(key, '=')) return refuse();
    if (!value)
        return change_file(file, [&](IniFile& ini) { return ini.remove_key(section, key); });
    if (has_line_end(value)) return refuse();
    return change_file(file, [&](IniFile& ini) { return ini.set(section, key, value); });
}

DWORD GetPrivateProfileSection(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file) {
    if (!buffer || size == 0) return 0;
    if (!section || !file) {
        buffer[0] = '\0';
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return copy_list(load_for_read(file).entries(section), buffer, size);
}

BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR entries, LPCSTR file) {
    if (!section || !file || bad_section(section)) return refuse();
    if (!entries)
        return change_file(file, [&](IniFile& ini) { return ini.remove_section(section); });
    std::vector<std::string> lines;
    // Steps from terminator to terminator and stops at an empty string, so an empty list is just
    // one terminator. The whole list is checked before change_file runs.
    for (LPCSTR p = entries; *p; p += std::strlen(p) + 1) {
        if (has_line_end(p)) return refuse();
        lines.emplace_back(p);
    }
    return change_file(file, [&](IniFile& ini) { return ini.replace_section(section, lines); });
}

DWORD GetPrivateProfileSectionNames(LPSTR buffer, DWORD size, LPCSTR file) {
    if (!buffer || size == 0) return 0;
    if (!file) {
        buffer[0] = '\0';
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return copy_list(load_for_read(file).section_names(), buffer, size);
}
