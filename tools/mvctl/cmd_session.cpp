// mvctl root: the session root. mvctl session: the user's session as a whole:
// the restart requests programs made, a restart (every window is asked and
// told that the session ends, then every process of the session ends), and
// a log-on, which starts the Run and RunOnce programs.
#include <cstdio>
#include <cstring>

#include "platform/core/session_root.h"
#include "platform/session/session.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {

int cmd_root(const std::vector<std::string>&) {
    std::printf("%s\n", platform::session_root().c_str());
    return 0;
}

int cmd_session(const std::vector<std::string>& args) {
    namespace session = platform::session;
    const std::string what = args.empty() ? "" : args[0];
    if (what == "exits" && args.size() == 1) {
        for (const auto& r : session::exit_requests())
            std::printf("pid %lu flags 0x%x reason 0x%lx %s\n", static_cast<unsigned long>(r.pid),
                        r.flags, static_cast<unsigned long>(r.reason), r.program.c_str());
        return 0;
    }
    if (what == "restart" && (args.size() == 1 || (args.size() == 2 && args[1] == "--force"))) {
        const auto r = session::restart(args.size() == 2);
        for (HWND w : r.refused_by)
            std::printf("window 0x%08lx refused to end the session\n",
                        static_cast<unsigned long>(w));
        if (!r.restarted) {
            std::printf("the session goes on\n");
            return 1;
        }
        std::printf("restarted: %zu processes ended\n", r.ended.size());
        return 0;
    }
    if (what == "logon" && args.size() == 1) {
        int failed = 0;
        for (const auto& s : session::log_on()) {
            if (s.pid)
                std::printf("%s %s: started %lu: %s\n", s.key.c_str(), s.name.c_str(),
                            static_cast<unsigned long>(s.pid), s.command_line.c_str());
            else
                std::printf("%s %s: not started (error %lu): %s\n", s.key.c_str(), s.name.c_str(),
                            static_cast<unsigned long>(s.error), s.command_line.c_str());
            failed += s.pid == 0;
        }
        return failed ? 1 : 0;
    }
    std::fprintf(stderr,
                 "usage: mvctl session exits | restart [--force] | logon\n"
                 "  exits    the restart requests programs made (ExitWindowsEx)\n"
                 "  restart  ask every window, end the session and every process of it\n"
                 "  logon    start the HKLM and HKCU Run and the HKCU RunOnce programs\n");
    return 2;
}

}  // namespace mv::tools
