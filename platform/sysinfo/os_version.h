// The operating-system class of the session.
//
// The system branches on the Windows version it runs on (95 and 98 against
// the NT family; NT4 against 2000 and XP). Here the version is a setting of
// the session, so that every branch can be run and tested: the text "95",
// "98", "NT4", "2000" or "XP" in the session file "winver" (default XP when
// the file is missing or holds anything else). Every process of the session
// reads the same file at every call, so a change made by one process (or by
// `mvctl winver`) holds for all of them at once. The registry facility reads
// the same file for the NT/9x difference of key deletion.
#pragma once

#include <optional>
#include <string_view>

#include "platform/core/win_types.h"

namespace mv::platform {

enum class OsClass { Win95, Win98, NT4, Win2000, XP };

// The session's class (XP when not set).
OsClass session_os();

// Stores the session's class. False when the session file cannot be written.
bool set_session_os(OsClass os);

// The class's text as stored ("95", "98", "NT4", "2000", "XP").
const char* os_class_name(OsClass os);

// Reads a class's text, ignoring case and surrounding blanks.
std::optional<OsClass> parse_os_class(std::string_view text);

// True for NT4, 2000 and XP.
constexpr bool os_is_nt(OsClass os) {
    return os == OsClass::NT4 || os == OsClass::Win2000 || os == OsClass::XP;
}

}  // namespace mv::platform

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;  // set by the caller to sizeof(OSVERSIONINFO)
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;  // on 95/98 the high word repeats major and minor
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFO) == 148);
using LPOSVERSIONINFO = OSVERSIONINFO*;

// Fills the record for the session's class. FALSE with
// ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is not the record's size,
// ERROR_INVALID_PARAMETER for null.
BOOL GetVersionEx(LPOSVERSIONINFO info);

// Low byte major version, next byte minor version; high word the build number
// on the NT family, bit 31 set on 95/98.
DWORD GetVersion();
