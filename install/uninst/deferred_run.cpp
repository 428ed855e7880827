/*
 * Finishes an uninstallation from a stored list and then gets rid of the uninstaller itself.
 * run_deferred_removal first works through the list, whose install path must be read into the
 * shared state before an entry can be judged, and then starts a temporary copy of the program.
 * That copy ends up in run_waiting_child, which waits for the first process to end, since a
 * running program cannot delete its own file. The two processes are linked by an inherited process
 * handle, passed as a decimal number on the command line.
 */
#include "install/uninst/deferred_run.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/os_class.h"
#include "install/uninst/registry_lines.h"
#include "install/uninst/remove_path.h"
#include "install/uninst/uninst_state.h"
#include "platform/core/file_attributes.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/ini/profile.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/library.h"
#include "platform/loader/process.h"
#include "platform/paths/disk_file.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/os_version.h"
#include "platform/ui/message_box.h"

namespace mv::uninst {
namespace {

// The length test has to come first: for "rd" against "del", 2 - 3 would wrap around to a huge
// unsigned offset.
bool ends_with_nocase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           mv::platform::equal_ignoring_case(
               std::string_view(text).substr(text.size() - tail.size()), tail);
}

// Compares only the immediate parent of the expanded path. A file in the Drivers folder therefore
// does not count as lying in the system folder, and needs its own test.
bool parent_is(const std::string& path, const std::string& folder) {
    std::string full;
    if (!mv::platform::full_windows_path(path, &full)) return false;
    const size_t slash = full.rfind('\\');
    return slash != std::string::npos && same_path(full.substr(0, slash), folder);
}

// Starts the waiting child on a temporary copy of this program; the copy
// goes when its last handle closes (the child holds it).
void remove_own_program() {
    char own[MAX_PATH] = {};
    if (!GetModuleFileName(0, own, sizeof own)) return;
    char temp[MAX_PATH] = {};
    if (!GetTempPath(sizeof temp, temp)) return;
    char copy[MAX_PATH] = {};
    if (!GetTempFileName(temp, "Del", 0, copy)) return;
    // GetTempFileName has already created an empty file under this name, so the copy must be
    // allowed to overwrite it, and a failed copy must delete it.
    if (!CopyFile(own, copy, FALSE)) {
        DeleteFile(copy);
        return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE copy_file = CreateFile(copy, GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                  FILE_FLAG_DELETE_ON_CLOSE, 0);
    // A real handle is needed, because the pseudo handle of GetCurrentProcess would mean the child
    // itself once used there. SYNCHRONIZE is all that a wait requires.
    HANDLE self = OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId());
    if (self) {
        // Room for two quoted paths and the handle: at most 2 * 259 characters plus 4 quotes, 2
        // spaces, 10 digits and the terminator, 535 in all, against 812.
        char line[3 * MAX_PATH + 32];
        std::snprintf(line, sizeof line, "\"%s\" %u \"%s\"", copy, static_cast<unsigned>(self),
                      own);
        STARTUPINFO si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcess(copy, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    // The child is already waiting at this point. While the box is open this process lives on, so
    // the program file stays until the user has closed it.
    if (mv::platform::session_os() == mv::platform::OsClass::XP)
        show_message(0, "Mervanto uninstallation done !", MB_ICONINFORMATION);
    if (self) CloseHandle(self);
    if (copy_file != INVALID_HANDLE_VALUE) CloseHandle(copy_file);
}

}  // namespace

// Depends on remembered_install_path, which run_deferred_list sets first. Two dots anywhere refuse
// the path, even inside a file name such as "a..b", because the check looks at plain text before
// any expansion.
bool deferred_entry_allowed(const std::string& path) {
    if (path.find("..") != std::string::npos) return false;
    const std::string system = mv::platform::system_directory();
    return path_within(path, state().remembered_install_path) || parent_is(path, system) ||
           parent_is(path, system + "\\Drivers");
}

void run_deferred_list(const std::string& list_path) {
    const std::string list = ini_host_path(list_path);
    if (!list.empty()) {
        char path[MAX_PATH + 1] = {};
        GetPrivateProfileString("Install Path", "Path", kDefaultInstallPath, path, sizeof path,
                                list.c_str());
        // The default passed to the read covers only a missing key. A key that is present but
        // empty gives an empty string, so the default is applied again.
        state().remembered_install_path = path[0] ? path : kDefaultInstallPath;
        for (const std::string& entry : read_profile_list("do", true, list)) {
            // Splitting at the last equals sign keeps one that belongs to the path:
            // "C:\a=b.txt=del" gives "C:\a=b.txt" and "del".
            const size_t eq = entry.rfind('=');
            if (eq == std::string::npos) continue;
            const std::string target = entry.substr(0, eq);
            const std::string how = entry.substr(eq + 1);
            if (!deferred_entry_allowed(target)) continue;
            if (ends_with_nocase(how, "del"))
                remove_path(0, target);
            else if (ends_with_nocase(how, "rd"))
                remove_path(kFolder, target);
        }
    }
    // The list goes only after every entry has been handled.
    DeleteFile(list_path.c_str());
    // Done even when no list could be located, so that the RunOnce value does not outlive this
    // run.
    remove_registry_line(std::string("V,HKCU\\") + kRunOnceKey + "," + kRunValueName);
}

void run_deferred_removal(const std::string& list_path) {
    run_deferred_list(list_path);
    remove_own_program();
}

bool run_waiting_child(const std::string& handle_text, const std::string& file) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(handle_text.c_str(), &end, 10);
    // The whole text must be a number. Empty text or "12x" gives a null handle, and the wait is
    // skipped.
    const HANDLE process =
        end && *end == '\0' && !handle_text.empty() ? static_cast<HANDLE>(value) : HANDLE{0};
    if (process) {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
    const DeferredPlaces places = deferred_places();
    // Checked after the wait. A path other than the expected program copy ends the run with
    // nothing deleted.
    if (file.empty() || !same_path(file, places.program)) return false;
    bool deleted = DeleteFile(file.c_str());
    if (!deleted) {
        // A read-only attribute makes the first deletion fail, so the attributes are reset before
        // the second attempt.
        SetFileAttributes(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        deleted = DeleteFile(file.c_str());
    }
    RemoveDirectory(places.folder.c_str());  // only when empty
    // Reports on the file alone; whether the folder could be removed does not change the result.
    return deleted;
}

}  // namespace mv::uninst
