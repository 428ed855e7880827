/*
 * Compares the platform's session OS class with the wanted ones; Windows 95 and 98 count as one
 * family.
 */
#include "hidden/os_class.h"

#include "platform/sysinfo/os_version.h"

namespace mv::hidden {

bool os_is_nt4() {
    return platform::session_os() == platform::OsClass::NT4;
}

bool os_is_win9x() {
    const platform::OsClass os = platform::session_os();
    return os == platform::OsClass::Win95 || os == platform::OsClass::Win98;
}

}  // namespace mv::hidden
