// mvctl usbsim: steers the simulated USB adapter of the session and shows
// what it was told. Each command goes to the kernel host (started when none
// runs) as the tests send it.
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "platform/kernelhost/khost_client.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {

namespace {

// Nothing in this tool checks a command against this list: a word missing here is still forwarded
// to the host, so a new command needs its line added by hand.
const char kUsage[] =
    "usage: mvctl usbsim [-u <unit>] <command>\n"
    "  plug [pid] [serial <s>] [version <v>] [caps <16 hex digits>] [ext <word>]\n"
    "                                          plug an adapter (pid 4, 5, 6, 7, 8, 10, 11; default "
    "5)\n"
    "                                          with the feature report's capability bytes, with\n"
    "                                          this extended capability word\n"
    "  unplug                                  pull it out\n"
    "  list                                    the adapters plugged\n"
    "  ring [on,off[,on,off...]] [count]       ring the line (ms; default 2000,4000 until "
    "stopped)\n"
    "  ring stop                               stop ringing\n"
    "  callerid <number|O|P> [name] [--cw]     send a caller-ID message\n"
    "  cid-bytes <hex> [--cw]                  send caller-ID bytes as given\n"
    "  offhook | onhook                        lift or replace the handset\n"
    "  key <0-9|*|#|A-D|hot|volup|voldown|send|redial> [second] [ms]\n"
    "                                          press a key (held for ms, 1-60000)\n"
    "  flash                                   hook flash\n"
    "  headset in|out                          plug or unplug the headset\n"
    "  linecurrent on|off                      line current present or dropped\n"
    "  mute on|off | parallel offhook|onhook   mute button, parallel telephone\n"
    "  reports [clear]                         the reports the device received\n"
    "  state                                   the device's inputs and outputs\n"
    "  audio                                   the audio devices and their controls\n"
    "  audio say line|set <hz>[+<hz>] <ms> [<on>,<off>]\n"
    "                                          the line or the set says a tone (with a cadence)\n"
    "  audio say line|set <file.wav>           ... says a WAV file (16-bit mono, 8000 Hz)\n"
    "  audio heard line|set [<file.wav>]       what it heard since the last time (as a WAV "
    "file)\n";

}  // namespace

// The error field picks both the stream and the exit code: zero prints to stdout and gives 0, any
// other value prints to stderr and gives 1. The number itself is not shown, so the reply's text
// has to carry the reason.
int forward_to_host(const std::vector<std::string>& request) {
    khost::ControlResult r = khost::host_control(request);
    if (!r.text.empty()) {
        std::fputs(r.text.c_str(), r.error ? stderr : stdout);
        // Ends the output with exactly the newline the reply lacks, so replies with and without
        // one look the same on a terminal.
        if (r.text.back() != '\n') std::fputc('\n', r.error ? stderr : stdout);
    }
    return r.error == 0 ? 0 : 1;
}

// Answers a missing argument or "help" here, before the host is contacted: the first is a usage
// error (stderr, exit 2), the second a normal answer (stdout, exit 0). Otherwise the verb becomes
// the first word of the request, so "usbsim" with "key 5" travels as usbsim, key, 5.
int forward_verb(const char* verb, const char* usage, const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "help") {
        std::fputs(usage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    std::vector<std::string> request = {verb};
    request.insert(request.end(), args.begin(), args.end());
    return forward_to_host(request);
}

int cmd_usbsim(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "help") return forward_verb("usbsim", kUsage, args);
    std::vector<std::string> request = {"usbsim"};
    request.insert(request.end(), args.begin(), args.end());
    // A WAV file is read or written by the kernel host: its path goes there
    // whole.
    for (std::size_t i = 1; i + 2 < request.size(); ++i) {
        // The search starts behind the verb and moves on because "-u <unit>" may stand before
        // "audio".
        if (request[i] != "audio" || (request[i + 1] != "say" && request[i + 1] != "heard"))
            continue;
        std::string& file = request.back();
        // Three words from "audio" on must be followed by exactly one more. "usbsim audio say line
        // a.wav" has 5 words with i = 1, and 5 = 1 + 4; with "-u 2" in front it is 7 words with i
        // = 3. A tone gives a frequency and a duration, so it is longer and stays untouched.
        if (request.size() == i + 4 && !file.empty() && file[0] != '/') {
            char cwd[PATH_MAX];
            // When the current directory cannot be told, the path goes out as it was typed.
            if (getcwd(cwd, sizeof cwd)) file = std::string(cwd) + "/" + file;
        }
    }
    return forward_to_host(request);
}

}  // namespace mv::tools
