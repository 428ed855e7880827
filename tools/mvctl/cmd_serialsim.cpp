// mvctl serialsim, mvctl machine: steer the simulated machine of the
// session's kernel host (its COM ports and the serial adapter) and show what
// the adapter was told. Each command goes to the kernel host (started when
// none runs) as the tests send it.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/kernelhost/khost_client.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {
namespace {

// This text is handed on only when no command or help is given; all other requests go to the host
// without it. The -p option has to stand before the command, since the search for file names below
// looks for it only there.
const char kSerialUsage[] =
    "usage: mvctl serialsim [-p COMn] <command>\n"
    "  plug [COMn] | unplug [COMn]            put the adapter on a COM port (default COM1), take "
    "it off\n"
    "  port COMn [empty|bare|16450|adapter|modem]  what the port has (COM1-COM16)\n"
    "  modem COMn [clear]                     the command lines the modem on the port was sent\n"
    "  ring [on,off[,...]] [count] | ring stop  ring the line (ms; default 2000,4000)\n"
    "  callerid <number|O|P> [name]           send caller ID (event 225)\n"
    "  cid-bytes <hex>                        send caller-ID bytes as given\n"
    "  offhook | onhook | flash               the handset\n"
    "  key <0-9|*|#|A-D>                      a key on the set (DTMF, then its end)\n"
    "  headset in|out [2]                     plug or unplug headset 1 (or 2)\n"
    "  linecurrent on|off | cts on|off        the line's current, the CTS line\n"
    "  progress <event>[,<event>...]          the call-progress results after dialling, 1.5 s "
    "apart (default 109)\n"
    "  identity model <n> | revision <n> | caps <hex>  what queries 1, 17 and 33 answer\n"
    "  event <code> [param] | long <code> <hex>  any event\n"
    "  fault noanswer|junk [n]|late [chars]|framing|overrun|breakinpayload  spoil the next "
    "exchange\n"
    "  fault wrongreset [code]                the next reset announces another code (98)\n"
    "  say tone <hz> <ms> | say wav <file> | say counter | say silence  what the device sends\n"
    "  heard <file.wav> | heard count | heard counter  what it heard from the PC\n"
    "  audio say line|set <hz>[+<hz>] <ms> [<on>,<off>] | audio say line|set <file.wav>\n"
    "                                         the line or the set says a tone or a WAV file\n"
    "                                         (16-bit mono, 8000 Hz), sent to the PC as the\n"
    "                                         switching routes it\n"
    "  audio heard line|set [<file.wav>]      what the line or the set heard from the PC since\n"
    "                                         the last time (16-bit WAV)\n"
    "  commands [clear]                       the commands it received\n"
    "  state                                  its state and counts\n"
    "  avr show | avr wiring 0|1              the controller's programming interface and wiring\n"
    "  avr flash [from count] | avr load <file> | avr clear  its flash: show, load, erase\n"
    "  avr violations [clear] | avr instructions [clear]  what programming did wrong, and did\n"
    "  avr fault nosync|offset <bits>|flipecho [n]|stuck <address> <value>|none\n";

const char kMachineUsage[] = "usage: mvctl machine clock real|virtual | advance <ms> | show\n";

// A host path relative to where the tool runs is made absolute: the host
// runs elsewhere. Windows paths ("C:\...") stay as they are.
std::string file_argument(const std::string& name) {
    // A colon in second place marks a drive letter, so C:/a.wav is kept as well. An empty name and
    // an absolute host path also pass unchanged, while tones/a.wav given in /tmp becomes
    // /tmp/tones/a.wav.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        (name.size() >= 2 && name[1] == ':'))
        return name;
    char cwd[PATH_MAX];
    // When the directory cannot be read, or does not fit the buffer, the name goes out as it was
    // typed.
    if (!getcwd(cwd, sizeof cwd)) return name;
    return std::string(cwd) + "/" + name;
}

}  // namespace

// Passes the request on after making its file names absolute. These are found by position and
// exact word count, so a new command that takes a file needs its own rule here.
int cmd_serialsim(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "help") return forward_verb("serialsim", kSerialUsage, args);
    std::vector<std::string> request = {"serialsim"};
    request.insert(request.end(), args.begin(), args.end());
    // The file of "say wav <file>", "avr load <file>" and "heard <file>".
    std::size_t verb = request.size() >= 4 && request[1] == "-p" ? 3 : 1;
    // The command stands at index 1, or at 3 after "-p COMn". For "say wav a.wav" the request has
    // 4 words, which is 1 + 3, and the file is at index 3; with "-p COM2" in front it has 6 words
    // and the file is at index 5.
    if (request.size() == verb + 3 && ((request[verb] == "say" && request[verb + 1] == "wav") ||
                                       (request[verb] == "avr" && request[verb + 1] == "load")))
        request[verb + 2] = file_argument(request[verb + 2]);
    // The words count and counter are subcommands and must not turn into paths. A file of that
    // name can still be given as ./count.
    if (request.size() == verb + 2 && request[verb] == "heard" && request[verb + 1] != "count" &&
        request[verb + 1] != "counter")
        request[verb + 1] = file_argument(request[verb + 1]);
    if (request.size() == verb + 4 && request[verb] == "audio")
        request[verb + 3] = file_argument(request[verb + 3]);
    return forward_to_host(request);
}

// No machine command takes a file, so the words go on exactly as typed.
int cmd_machine(const std::vector<std::string>& args) {
    return forward_verb("machine", kMachineUsage, args);
}

// The word after load is a driver's name and not a host path, so it is not made absolute either.
int cmd_driver(const std::vector<std::string>& args) {
    return forward_verb("driver", "usage: mvctl driver load <name> | unload <name> | list\n", args);
}

}  // namespace mv::tools
