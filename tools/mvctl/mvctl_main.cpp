// mvctl: the session tool. It shows and steers what a session holds, as a
// Windows user has reg.exe and a window spy.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mvctl/mvctl_command.h"
#include "tools/mvctl/mvctl_commands.h"

namespace {

// One row a command: main looks up the name and usage prints the help text alone, which is why
// each help text repeats its name. Rows are printed in this order, and the first match wins, so
// names must differ. A new command needs a row here and its function declared in mvctl_commands.h;
// the name need not match the function, as "reg" runs cmd_registry.
const mv::tools::Command kCommands[] = {
    {"root", "root                          print the session root", mv::tools::cmd_root},
    {"session",
     "session exits|restart|logon   the user's session: restart requests, restart, log-on",
     mv::tools::cmd_session},
    {"winver", "winver [95|98|NT4|2000|XP]    show or set the session's Windows version",
     mv::tools::cmd_winver},
    {"reg", "reg query|add|delete|export   read and write the registry (mvctl reg for more)",
     mv::tools::cmd_registry},
    {"usbsim",
     "usbsim <command>              steer the simulated USB adapter (mvctl usbsim for more)",
     mv::tools::cmd_usbsim},
    {"serialsim",
     "serialsim <command>           steer the simulated serial adapter (mvctl serialsim for more)",
     mv::tools::cmd_serialsim},
    {"pvdrv",
     "pvdrv <step>...               use the device API library PvDrv (mvctl pvdrv for more)",
     mv::tools::cmd_pvdrv},
    {"machine", "machine clock|advance|show     the simulated machine's clock and COM ports",
     mv::tools::cmd_machine},
    {"driver", "driver load|unload <name>|list  kernel drivers in the kernel host",
     mv::tools::cmd_driver},
    {"devices", "devices [remove <n>|start|stop] the kernel host's device nodes",
     mv::tools::cmd_devices},
    {"service", "service query|start|stop|create|delete ...  services (mvctl service for more)",
     mv::tools::cmd_service},
    {"pccard", "pccard insert|eject|pull|stop|start|state  the PC card (mvctl pccard for more)",
     mv::tools::cmd_pccard},
    {"eventlog", "eventlog                      the system event log of the kernel drivers",
     mv::tools::cmd_eventlog},
    {"power", "power query|suspend|resume     a power event to every window (and the devices)",
     mv::tools::cmd_power},
    {"objects",
     "objects                       list the named events, mutexes, semaphores, mappings",
     mv::tools::cmd_objects},
    {"window", "window list|find|send|post|gettext|settext|copydata  windows and messages",
     mv::tools::cmd_window},
    {"ui", "ui print|click|type|pick|slide|menu|tray|answer|boxes ...  the user interface",
     mv::tools::cmd_ui},
    {"hidden", "hidden values|send|code ...   the hidden application's values and channel",
     mv::tools::cmd_hidden},
    {"install",
     "install [<bin folder>]        put the build's files into the session's drive and "
     "register the control",
     mv::tools::cmd_install},
    {"events",
     "events pstn|ip [--count N] [--timeout MS]  print the events of a record as a client",
     mv::tools::cmd_events},
    {"com", "com register|unregister|host ...  in-process servers and a control host (mvctl com)",
     mv::tools::cmd_com},
    {"wave", "wave devices|play|record ...   play and record through the wave devices (mvctl wave)",
     mv::tools::cmd_wave},
    {"tapi", "tapi start|status|stop|send ...  the telephony service and the console (mvctl tapi)",
     mv::tools::cmd_tapi},
};

// Writes to standard error, which keeps standard output for what commands print. The 2 lets a
// script tell a missing or unknown command from success.
int usage() {
    std::fprintf(stderr, "usage: mvctl <command> ...\n");
    for (const auto& c : kCommands) std::fprintf(stderr, "  %s\n", c.help);
    return 2;
}

}  // namespace

// Hands the rest of the line to one command and makes its return value the exit code of the
// program.
int main(int argc, char** argv) {
    // Must come first: without a command, argv + 2 would lie past the end of the range copied
    // below.
    if (argc < 2) return usage();
    // Drops the program's name and the command's: "mvctl window list" gives cmd_window the single
    // argument "list". A command without arguments gets an empty vector.
    std::vector<std::string> args(argv + 2, argv + argc);
    // The comparison is exact and minds case, so "Window" or "win" ends in the usage text.
    for (const auto& c : kCommands)
        if (std::strcmp(c.name, argv[1]) == 0) return c.run(args);
    return usage();
}
