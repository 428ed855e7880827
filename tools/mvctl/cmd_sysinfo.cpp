/*
 * Shows or sets the Windows version of the session, using the platform's functions to turn class
 * names into values and back.
 */
#include <cstdio>

#include "platform/sysinfo/os_version.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {

// winver: prints the session's Windows version; winver <class>: sets it.
int cmd_winver(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::printf("%s\n", platform::os_class_name(platform::session_os()));
        return 0;
    }
    // Extra words give no class, just as an unknown name does, so both end with exit code 2.
    auto os = args.size() == 1 ? platform::parse_os_class(args[0]) : std::nullopt;
    if (!os) {
        std::fprintf(stderr, "mvctl winver: expected one of 95, 98, NT4, 2000, XP\n");
        return 2;
    }
    if (!platform::set_session_os(*os)) {
        std::perror("mvctl winver");
        return 1;
    }
    std::printf("%s\n", platform::os_class_name(*os));
    return 0;
}

}  // namespace mv::tools
