/*
 * Answers Windows version queries from a text setting in the session root. session_os reads and
 * parses the file at each call and caches nothing, and entry turns the class into its table row.
 * GetVersionEx and GetVersion both take their numbers from that row and differ only in how they
 * pack them.
 */
#include "platform/sysinfo/os_version.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"

namespace mv::platform {
namespace {

struct OsEntry {
    OsClass os;
    const char* name;
    DWORD major;
    DWORD minor;
    DWORD build;
    DWORD platform;
};

// Names must be in upper case, because parse_os_class raises only the text it is given. The
// position of XP matters too: entry falls back to index 4.
constexpr OsEntry kOsTable[] = {
    {OsClass::Win95, "95", 4, 0, 950, VER_PLATFORM_WIN32_WINDOWS},
    {OsClass::Win98, "98", 4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS},
    {OsClass::NT4, "NT4", 4, 0, 1381, VER_PLATFORM_WIN32_NT},
    {OsClass::Win2000, "2000", 5, 0, 2195, VER_PLATFORM_WIN32_NT},
    {OsClass::XP, "XP", 5, 1, 2600, VER_PLATFORM_WIN32_NT},
};

const OsEntry& entry(OsClass os) {
    for (const OsEntry& e : kOsTable)
        if (e.os == os) return e;
    return kOsTable[4];
}

std::string winver_path() {
    return session_path("winver");
}

}  // namespace

const char* os_class_name(OsClass os) {
    return entry(os).name;
}

std::optional<OsClass> parse_os_class(std::string_view text) {
    // The cast is needed because isspace is undefined for negative char values.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    for (const OsEntry& e : kOsTable) {
        std::string_view name = e.name;
        if (name.size() != text.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(text[i])) == name[i];
        if (same) return e.os;
    }
    return std::nullopt;
}

OsClass session_os() {
    std::string text;
    if (!read_file(winver_path(), text)) return OsClass::XP;
    // An empty or unknown text also ends as XP.
    return parse_os_class(text).value_or(OsClass::XP);
}

bool set_session_os(OsClass os) {
    // The newline does no harm on reading, since parse_os_class strips it.
    return write_file_atomic(winver_path(), std::string(os_class_name(os)) + "\n");
}

}  // namespace mv::platform

BOOL GetVersionEx(LPOSVERSIONINFO info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const auto& e = mv::platform::entry(mv::platform::session_os());
    info->dwMajorVersion = e.major;
    info->dwMinorVersion = e.minor;
    info->dwBuildNumber = e.build;
    // For 98 this gives 0x040A07CE: major 4, minor 10 and build 1998.
    if (e.platform == VER_PLATFORM_WIN32_WINDOWS)
        info->dwBuildNumber |= (e.major << 24) | (e.minor << 16);
    info->dwPlatformId = e.platform;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

DWORD GetVersion() {
    const auto& e = mv::platform::entry(mv::platform::session_os());
    // XP gives 0x0A280105, with build 2600 in the high word; 98 gives 0x80000A04 and no build
    // number.
    DWORD v = e.major | (e.minor << 8);
    if (e.platform == VER_PLATFORM_WIN32_NT) return v | (e.build << 16);
    return v | 0x80000000u;
}
