// Removing files and folders of the removal lists, and scheduling what is in
// use for the deferred run at the next log-on.
//
// The deferred run's places are the uninstaller's own folder below the
// Windows folder ("PvUninst", which only an administrator may change): the
// uninstaller's copy "PvUninst.exe" and the list "PvUninst.ini" (section
// "Install Path" with "Path", section "do" with one entry a path: "del" for
// a file, "rd" for a folder). The run is the HKCU RunOnce value "PvUninst"
// (the copy and " -U" and the list's path, both quoted), so it runs once, at
// the next log-on of the user who uninstalled.
#pragma once

#include <string>
#include <vector>

namespace mv::uninst {

inline constexpr const char* kDeferredFolderName = "PvUninst";
inline constexpr const char* kDeferredProgramName = "PvUninst.exe";
inline constexpr const char* kDeferredListName = "PvUninst.ini";
inline constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr const char* kRunValueName = "PvUninst";
inline constexpr const char* kSharedDllsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

struct DeferredPlaces {
    std::string folder;   // "C:\WINDOWS\PvUninst"
    std::string program;  // its "PvUninst.exe"
    std::string list;     // its "PvUninst.ini"
};
DeferredPlaces deferred_places();

// The host path of an INI file named by its Windows path (the profile
// functions take host paths).
std::string ini_host_path(const std::string& windows_path);

// A section's key names (`whole_section` false) or its "key=value" lines,
// whole however long they are.
std::vector<std::string> read_profile_list(const char* section, bool whole_section,
                                           const std::string& host_file);

// Flags of remove_path.
inline constexpr unsigned kShared = 1;  // S: a shared library with a reference count
inline constexpr unsigned kDefer = 2;   // D: schedule what is still there
inline constexpr unsigned kFolder = 4;  // F: an empty folder

// Removes the item the path (with its tokens) names. True on success or when
// it was scheduled; false for a bad token, or when it stays and was not
// scheduled. A wildcard in the file name removes every match, and the
// pattern itself counts as still there when nothing matched or a match
// stayed.
bool remove_path(unsigned flags, const std::string& path);

// Copies the uninstaller into its folder, writes the RunOnce value and the
// entry. 1 when scheduled, 0 when the copy or the list could not be written.
int schedule_deferred_removal(bool folder, const std::string& full_path);

// Writes the install path of the registry into the deferred list, when
// something is scheduled already (else no list is left behind).
void save_install_path_for_deferred_run();

}  // namespace mv::uninst
