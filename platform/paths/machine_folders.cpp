// The folders of the machine that only an administrator may change.
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/session_user.h"

namespace mv::platform {
namespace {

// True when `path` is `folder` or below it (Windows paths, case ignored).
bool within(std::string_view path, std::string_view folder) {
    if (path.size() < folder.size() || !equal_ignoring_case(path.substr(0, folder.size()), folder))
        return false;
    return path.size() == folder.size() || path[folder.size()] == '\\';
}

}  // namespace

bool machine_path_writable(std::string_view full_windows_path) {
    if (session_administrator()) return true;
    const std::string windows = windows_directory();
    const bool machine = (within(full_windows_path, windows) &&
                          !within(full_windows_path, windows + "\\TEMP")) ||
                         within(full_windows_path, "C:\\Program Files");
    if (!machine) return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool host_path_writable(const std::string& host_path) {
    std::string windows;
    if (!to_windows_path(host_path, &windows)) return true;  // not on the drive
    return machine_path_writable(windows);
}

}  // namespace mv::platform
