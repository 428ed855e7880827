// What the running program is: its Windows path, command line and start-up
// information.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/loader/library.h"
#include "platform/loader/loader_internal.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"

namespace mv::platform {
namespace {

// Resolves links and relative parts to an absolute path, giving an empty string when realpath
// fails, for instance because the file does not exist.
std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string own_executable() {
    return real_path("/proc/self/exe");
}

// True when the Windows path names (through the drive) the running program.
bool names_this_program(const std::string& windows_path) {
    std::string host;
    if (!to_host_path(windows_path, &host)) return false;
    // Both sides are resolved first, so a link that leads to this executable counts as naming it.
    // The empty check keeps two failed lookups from comparing equal.
    std::string target = real_path(host);
    return !target.empty() && target == own_executable();
}

std::string base_name(const std::string& host) {
    auto slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

}  // namespace

// The view returned points into the caller's string and must not outlive it. A colon also ends the
// folder part, so "C:tool.exe" gives "tool.exe".
std::string_view file_name_part(std::string_view path) {
    auto cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// A set variable is not enough, because processes further down inherit the environment. It counts
// only if it names this very executable.
bool started_by_create_process() {
    const char* given = std::getenv(kProgramVariable);
    return given && *given && names_this_program(given);
}

std::string program_windows_path() {
    // Saved here and restored at the end, so asking for the path leaves the caller's last error as
    // it was.
    DWORD saved = GetLastError();
    std::string result;
    if (started_by_create_process()) {
        full_windows_path(std::getenv(kProgramVariable), &result);
    } else {
        std::string exe = own_executable();
        if (!to_windows_path(exe, &result)) {
            // Started from outside the session (a shell, a test): named after
            // its link in the install layout when there is one.
            std::string name = base_name(exe) + ".exe";
            // The answer if neither folder below holds a link to this executable: a host program
            // "tool" becomes "tool.exe" in the system directory.
            result = system_directory() + "\\" + name;
            for (std::string folder :
                 {system_directory(), std::string("C:\\Program Files\\Mervanto")}) {
                std::string candidate = folder + "\\" + name;
                if (names_this_program(candidate)) {
                    result = candidate;
                    break;
                }
            }
        }
    }
    SetLastError(saved);
    return result;
}

std::string program_windows_folder() {
    std::string path = program_windows_path();
    auto cut = path.rfind('\\');
    if (cut == std::string::npos) return "C:\\";
    // A backslash at index 2 belongs to the drive root and is kept: "C:\a.exe" gives "C:\", while
    // "C:\Dir\a.exe" gives "C:\Dir".
    return cut == 2 ? path.substr(0, 3) : path.substr(0, cut);
}

}  // namespace mv::platform

using namespace mv::platform;

LPSTR GetCommandLine() {
    // The line is built once, even with several threads calling, and each call returns the same
    // writable buffer.
    static std::once_flag once;
    static std::string line;
    std::call_once(once, [] {
        const char* given = std::getenv(kCommandLineVariable);
        if (given && started_by_create_process()) {
            line = given;
            return;
        }
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        std::stringstream ss(all);
        std::string arg;
        while (std::getline(ss, arg, '\0')) args.push_back(arg);
        // The host's own argv[0] is dropped, since build_command_line gets the Windows path in its
        // place.
        if (!args.empty()) args.erase(args.begin());
        line = build_command_line(program_windows_path(), args);
    });
    return line.data();
}

void GetStartupInfo(LPSTARTUPINFO info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    info->cb = sizeof *info;
    const char* show = std::getenv(kShowVariable);
    if (show && *show && started_by_create_process()) {
        char* end = nullptr;
        unsigned long value = std::strtoul(show, &end, 10);
        // The whole text must be a number that fits the 16-bit wShowWindow: "3" is taken, while
        // "3x" and "70000" leave the flag clear.
        if (end && *end == '\0' && value <= 0xFFFF) {
            info->dwFlags = STARTF_USESHOWWINDOW;
            info->wShowWindow = static_cast<WORD>(value);
        }
    }
}
