/*
 * Finds installed programs and starts the test wizard. The three lookups differ only in the
 * registry value and file name they hand to find_program, which tries the published path first and
 * the system folder second, testing both with file_exists. The caller's path is overwritten in
 * either case and is left empty when nothing is found.
 */
#include "common/program_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/process_start.h"
#include "common/registry_helpers.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"
#include "platform/window/window.h"

namespace mv::win32 {
namespace {

// The published path when that file exists, else the system folder's file.
int find_program(const char* sub_key, const char* value, const char* file_name, std::string& path) {
    path = reg_read_text(RegKeyBase::Machine, sub_key, value, "");
    if (file_exists(path.c_str())) return 1;
    char folder[MAX_PATH];
    const UINT n = GetSystemDirectory(folder, sizeof folder);
    // For a buffer that is too small GetSystemDirectory returns the size it needs, so only a
    // length below the buffer's size means that folder was filled.
    if (n > 0 && n < sizeof folder) {
        path.assign(folder, n);
        // Keeps the joined path from getting two backslashes.
        if (!path.empty() && path.back() == '\\') path.pop_back();
        path += "\\";
        path += file_name;
        if (file_exists(path.c_str())) return 1;
    }
    path.clear();
    return 0;
}

}  // namespace

int file_exists(const char* path) {
    if (!path || !*path) return 0;
    std::string host;
    if (!platform::to_host_path(path, &host)) return 0;
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    // A folder can be opened for reading too, so the file type has to be checked.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? 1 : 0;
}

int ip_app_program(std::string& path) {
    return find_program("NetVeil32", "Path", "NetVeil32.exe", path);
}

int hidden_app_program(std::string& path) {
    return find_program("PvHide32", "Path", "PvHide32.exe", path);
}

int test_wizard_program(std::string& path) {
    return find_program("PvHide32", "Test Wizard Path", "Vetwiz.exe", path);
}

DWORD run_test_wizard() {
    std::string path;
    if (!test_wizard_program(path)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return start_process(path, {}, SW_SHOWNORMAL, false, StartWait::NoWait);
}

}  // namespace mv::win32
