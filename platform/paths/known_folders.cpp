// The system's folders on the simulated drive and the environment as Windows
// programs see it.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/paths/paths_internal.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/os_version.h"

extern char** environ;

namespace mv::platform {
namespace {

constexpr const char* kWindowsDirectory = "C:\\WINDOWS";
constexpr const char* kTempDirectory = "C:\\WINDOWS\\TEMP";

// The variables of the simulated drive, in front of the host's (whose TEMP
// and the like name host folders).
std::optional<std::string> windows_variable(std::string_view name) {
    if (equal_ignoring_case(name, "windir")) return kWindowsDirectory;
    if (equal_ignoring_case(name, "SystemRoot")) {
        if (!os_is_nt(session_os())) return std::nullopt;  // 95/98 have no SystemRoot
        return kWindowsDirectory;
    }
    if (equal_ignoring_case(name, "SystemDrive")) return "C:";
    if (equal_ignoring_case(name, "ProgramFiles")) return "C:\\Program Files";
    if (equal_ignoring_case(name, "TEMP") || equal_ignoring_case(name, "TMP"))
        return kTempDirectory;
    return std::nullopt;
}

std::optional<std::string> lookup_variable(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // Asked first, so a host variable such as TMP can't hide the value for the simulated drive.
    if (auto v = windows_variable(name)) return v;
    // environ itself can be null, for instance after clearenv.
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // An entry without '=' or with nothing before it has no name to compare.
        if (!eq || eq == *e) continue;
        // Case is ignored for host names too, so Path finds PATH. Where two names differ only in
        // case, the first one in environ wins.
        if (equal_ignoring_case(std::string_view(*e, static_cast<size_t>(eq - *e)), name))
            return std::string(eq + 1);
    }
    return std::nullopt;
}

}  // namespace

std::string windows_directory() {
    return kWindowsDirectory;
}

std::string system_directory() {
    return os_is_nt(session_os()) ? "C:\\WINDOWS\\SYSTEM32" : "C:\\WINDOWS\\SYSTEM";
}

}  // namespace mv::platform

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
    mv::platform::ensure_drive();
    return mv::platform::copy_out(mv::platform::kWindowsDirectory, buffer, size);
}

UINT GetSystemDirectory(LPSTR buffer, UINT size) {
    mv::platform::ensure_drive();
    return mv::platform::copy_out(mv::platform::system_directory(), buffer, size);
}

DWORD GetTempPath(DWORD size, LPSTR buffer) {
    mv::platform::ensure_drive();
    // The result ends in a backslash, so a caller can append a file name directly.
    return mv::platform::copy_out(std::string(mv::platform::kTempDirectory) + "\\", buffer, size);
}

DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto value = mv::platform::lookup_variable(name);
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return mv::platform::copy_out(*value, buffer, size);
}

// Works in one pass from left to right, and inserted values aren't scanned again. If nope isn't
// set, "%windir%\inf;%nope%" becomes "C:\WINDOWS\inf;%nope%".
DWORD ExpandEnvironmentStrings(LPCSTR source, LPSTR buffer, DWORD size) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out;
    std::string_view rest = source;
    while (!rest.empty()) {
        size_t open = rest.find('%');
        if (open == std::string_view::npos) {
            out += rest;
            break;
        }
        out += rest.substr(0, open);
        rest.remove_prefix(open);
        // Starts at 1 to step over the opening '%', which is now at index 0.
        size_t close = rest.find('%', 1);
        if (close == std::string_view::npos) {
            out += rest;  // a lone '%' stays
            break;
        }
        // "%%" gives an empty name, for which lookup_variable finds nothing, so both signs stay in
        // the text.
        auto value = mv::platform::lookup_variable(rest.substr(1, close - 1));
        if (value)
            out += *value;
        else
            out += rest.substr(0, close + 1);  // unknown names stay as written
        rest.remove_prefix(close + 1);
    }
    // The count includes the terminating null: "C:\WINDOWS" has 10 characters and returns 11. With
    // a null or too small buffer nothing is written, and the caller can use the result as the size
    // for a second call.
    DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (buffer && size >= needed) std::memcpy(buffer, out.c_str(), needed);
    return needed;
}
