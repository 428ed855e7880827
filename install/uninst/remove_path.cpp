/*
 * Deletes a file, a wildcard's matches or an empty folder, and queues what cannot go yet for the
 * next log-on. remove_path expands the tokens, then takes the folder, pattern or single-file
 * branch; a pattern calls back into it for each matching file. With kShared, a count above 1 is
 * lowered and the file kept. With kDefer, what is still there goes to schedule_deferred_removal,
 * which copies the uninstaller, sets the RunOnce value and adds an entry to the INI list.
 */
#include "install/uninst/remove_path.h"

#include <vector>

#include "install/uninst/path_tokens.h"
#include "install/uninst/uninst_state.h"
#include "platform/core/file_attributes.h"
#include "platform/core/win_errors.h"
#include "platform/ini/profile.h"
#include "platform/paths/file_find.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace mv::uninst {
namespace {

bool exists(const std::string& path) {
    return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The reference count of a shared library: above 1 it is lowered and the
// file stays (true).
bool shared_count_keeps(const std::string& full) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, KEY_READ | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    // A missing value, or one of another type, counts as 0, so the file is treated as having no
    // other user.
    DWORD count = 0, type = 0, size = sizeof count;
    if (RegQueryValueEx(key, full.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&count),
                        &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        count = 0;
    bool keeps = false;
    // A count of 3 becomes 2 and the file stays. A count of 1 is the last user: false lets
    // remove_path drop the value and delete the file.
    if (count > 1) {
        --count;
        keeps = RegSetValueEx(key, full.c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&count), sizeof count) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return keeps;
}

void remove_shared_count(const std::string& full) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValue(key, full.c_str());
    RegFlushKey(key);
    RegCloseKey(key);
}

// Removes every entry that matches the pattern; true when something matched.
bool remove_matches(unsigned flags, const std::string& pattern, bool* one_stayed) {
    // The search returns bare names, so the folder is cut from the pattern at the last backslash
    // before the star.
    const size_t star = pattern.find('*');
    const size_t slash = pattern.rfind('\\', star);
    const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    std::vector<std::string> names;
    WIN32_FIND_DATA data{};
    HANDLE search = FindFirstFile(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return false;
    // The names are collected and the search closed before anything is deleted, so the deletions
    // cannot disturb the enumeration. Subfolders are skipped.
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (FindNextFile(search, &data));
    FindClose(search);
    for (const std::string& name : names) {
        const std::string path = folder + name;
        // The joined path has no star, so the recursion goes one level deep, and each file gets
        // its own count check and deferred entry.
        remove_path(flags & (kShared | kDefer), path);
        if (exists(path)) *one_stayed = true;
    }
    return !names.empty();
}

}  // namespace

DeferredPlaces deferred_places() {
    DeferredPlaces p;
    p.folder = mv::platform::windows_directory() + "\\" + kDeferredFolderName;
    p.program = p.folder + "\\" + kDeferredProgramName;
    p.list = p.folder + "\\" + kDeferredListName;
    return p;
}

// Empty when the path cannot be converted; both callers here test for that before they write.
std::string ini_host_path(const std::string& windows_path) {
    std::string host;
    return mv::platform::to_host_path(windows_path, &host) ? host : std::string();
}

std::vector<std::string> read_profile_list(const char* section, bool whole_section,
                                           const std::string& host_file) {
    std::vector<char> buffer(512);
    DWORD got = 0;
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        got = whole_section
                  ? GetPrivateProfileSection(section, buffer.data(), size, host_file.c_str())
                  : GetPrivateProfileString(section, nullptr, "", buffer.data(), size,
                                            host_file.c_str());
        // A cut list returns the buffer size less 2: 510 from a buffer of 512 fails this test, and
        // the buffer grows to 2048. Growth ends once the buffer has reached 2^24 bytes.
        if (got + 2 < buffer.size() || buffer.size() >= (1u << 24)) break;
        buffer.resize(buffer.size() * 4);
    }
    std::vector<std::string> items;
    // Each item ends with a NUL, so the next one starts at its length plus 1: after "abc" at 0
    // comes the item at 4.
    for (size_t at = 0; at < got && buffer[at];) {
        std::string item(buffer.data() + at);
        at += item.size() + 1;
        items.push_back(std::move(item));
    }
    return items;
}

bool remove_path(unsigned flags, const std::string& path) {
    std::string full;
    if (!expand_path_tokens(path, &full)) return false;
    const bool defer = flags & kDefer;
    if (flags & kFolder) {
        // Only an empty folder can go, so its files must be removed first. A folder that does not
        // exist gives false and is not scheduled.
        const bool removed = RemoveDirectory(full.c_str());
        if (!removed && exists(full) && defer) return schedule_deferred_removal(true, full) != 0;
        return removed;
    }
    bool still_there = false;
    const bool pattern = full.find('*') != std::string::npos;
    if (pattern) {
        bool one_stayed = false;
        const bool matched = remove_matches(flags, full, &one_stayed);
        still_there = !matched || one_stayed;
    }
    if (flags & kShared) {
        if (shared_count_keeps(full)) return true;
    }
    // Runs with or without kShared, so a leftover count under this path goes too.
    remove_shared_count(full);
    bool deleted = false;
    if (!pattern) {
        deleted = DeleteFile(full.c_str());
        if (!deleted && exists(full)) {
            // A read-only file refuses deletion, so its attributes are reset for one more try. A
            // file in use fails again and counts as still there.
            SetFileAttributes(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            deleted = DeleteFile(full.c_str());
        }
        still_there = !deleted && exists(full);
    }
    if (still_there && defer) return schedule_deferred_removal(false, full) != 0;
    // A single file that was already missing gives false, since nothing was deleted, and is not
    // scheduled either.
    return pattern ? !still_there : deleted;
}

int schedule_deferred_removal(bool folder, const std::string& full_path) {
    const DeferredPlaces places = deferred_places();
    // Fails when an earlier call has made the folder, which does not matter; if the folder is
    // really missing, the copy below fails.
    CreateDirectory(places.folder.c_str(), nullptr);
    std::string source = registry_install_path();
    if (source.empty() || source.back() != '\\') source += '\\';
    source += kDeferredProgramName;
    // If the install path is the deferred folder itself, the copy would be onto the same file.
    // Otherwise each call copies anew, so the program must stay in the install folder until the
    // last item is scheduled.
    if (!same_path(source, places.program) &&
        !CopyFile(source.c_str(), places.program.c_str(), FALSE))
        return 0;
    const std::string command = "\"" + places.program + "\" -U\"" + places.list + "\"";
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kRunOnceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueEx(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                      static_cast<DWORD>(command.size() + 1));
        RegFlushKey(key);
        RegCloseKey(key);
    }
    const std::string list = ini_host_path(places.list);
    // The path is the key, so scheduling it twice leaves one entry.
    if (list.empty() ||
        !WritePrivateProfileString("do", full_path.c_str(), folder ? "rd" : "del", list.c_str()))
        return 0;
    return 1;
}

// Call this while the registry still holds the install path; afterwards registry_install_path
// would give the default, and that would be saved.
void save_install_path_for_deferred_run() {
    const DeferredPlaces places = deferred_places();
    if (!exists(places.list)) return;
    const std::string list = ini_host_path(places.list);
    if (list.empty()) return;
    WritePrivateProfileString("Install Path", "Path", registry_install_path().c_str(),
                              list.c_str());
}

}  // namespace mv::uninst
