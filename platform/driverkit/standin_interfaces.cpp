/*
 * Answers the one extra interface for the DOS name LmDevice0, compared without regard to case,
 * when the session is Windows 2000 or XP, and an empty list otherwise.
 */
#include "platform/driverkit/standin_interfaces.h"

#include <strings.h>

#include "platform/sysinfo/os_version.h"

namespace mv::dk {

std::vector<GUID> standin_interfaces(const std::string& dos_name) {
    platform::OsClass os = platform::session_os();
    bool wdm_class = os == platform::OsClass::Win2000 || os == platform::OsClass::XP;
    if (wdm_class && strcasecmp(dos_name.c_str(), "LmDevice0") == 0) return {kSerialWdmInterface};
    return {};
}

}  // namespace mv::dk
