// mvctl pvdrv: uses the device API library PvDrv as a program outside the
// system does: loads "PvDrv.dll" from the session's install layout and runs
// the steps it is given in order, one line of output a step (and a line
// for each event or buffer that comes back). It stops at the first step
// that fails, with exit code 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devapi/client/pvdrv_client.h"
#include "platform/kobj/kernel_objects.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {
namespace {

const char kUsage[] =
    "usage: mvctl pvdrv [--type <n>] <step>...\n"
    "  init | shutdown | open [value] | openex | close | closeex\n"
    "  command <code> [parameter]        a device command\n"
    "  wait <code> [ms]                  the next event with that code (DTMF digits 64, 80)\n"
    "  events <ms>                       every event for that long\n"
    "  read <bytes> [count]              queue reads, print each as it comes back\n"
    "  write <bytes> [count]             queue buffers of the counter 0, 1, 2 ... to the device\n"
    "  softreset | hardreset | version | callback | checkirq <n> | devtype <n>\n"
    "  volume <direction> [level]        get (or set) a direction's level, 0 receive 1 transmit\n"
    "  flow <direction> on|off\n"
    "  program <image file> [mode]       write the image, verify it, end programming\n"
    "  fw-init <mode> | fw-write <address> <byte> | fw-verify <address> <byte> | fw-shutdown\n"
    "  sleep <ms>\n"
    "Each step prints its result (0 success, negative library codes, positive Windows errors).\n";

// The limit for each buffer that transfers waits for, and the default of the wait step.
constexpr int kWaitMs = 10000;

// Reads a signed number, in decimal, hex with 0x or octal with a leading 0. On failure *out keeps
// its old value, which the steps rely on for the defaults of their optional arguments.
bool number(const std::string& text, long* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good number fail.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end || errno) return false;
    *out = v;
    return true;
}

// Holds what must last from one step to the next: the loaded library, the recorder of what comes
// back, the device type that init uses, the queued buffers and the tag counter.
struct Runner {
    pvdrv::client::Api api;
    pvdrv::client::Recorder recorder;
    LONG device_type = PV_DEVICE_TYPE;
    // Growing the outer vector moves the inner ones without moving their bytes, so pointers
    // already handed to the library stay valid while more buffers are queued.
    std::vector<std::vector<std::uint8_t>> buffers;  // alive until the tool ends
    // Reads and writes draw from the same counter, so no two buffers of a run share a tag and a
    // completion line can be matched to its queue line.
    LONG next_tag = 1;

    // Prints "<step> <result>"; false when the result is a failure.
    bool report(const std::string& step, LONG result, const std::string& more = "") {
        std::printf("%s %ld%s\n", step.c_str(), static_cast<long>(result), more.c_str());
        std::fflush(stdout);
        // Anything but PV_OK counts as failure, the positive Windows errors as well as the
        // negative library codes, and ends the run.
        return result == PV_OK;
    }

    // Queues all the buffers first and then collects as many completions, so several are
    // outstanding at once. The first buffer that cannot be queued ends the step before any
    // waiting.
    bool transfers(bool read, long bytes, long count) {
        for (long i = 0; i < count; ++i) {
            buffers.emplace_back(static_cast<std::size_t>(bytes));
            auto& b = buffers.back();
            // The counter is cut to a byte, so it runs 0 to 255 and starts again: byte 256 is 0,
            // byte 257 is 1.
            if (!read)
                for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<std::uint8_t>(k);
            LONG tag = next_tag++;
            LONG r = read ? api.read(tag, static_cast<LONG>(bytes), b.data(), 0)
                          : api.write(tag, static_cast<LONG>(bytes), b.data(), 0);
            if (!report(read ? "read" : "write", r, " tag " + std::to_string(tag))) return false;
        }
        for (long i = 0; i < count; ++i) {
            // The limit applies to each completion separately, so a count of 3 may wait up to 30
            // seconds. Completions are printed as the recorder gives them; the tag tells which
            // buffer it was.
            auto t = read ? recorder.next_read(kWaitMs) : recorder.next_write(kWaitMs);
            if (!t) {
                std::printf("%s timed out\n", read ? "read-done" : "write-done");
                return false;
            }
            std::string text =
                " tag " + std::to_string(t->tag) + " bytes " + std::to_string(t->bytes);
            if (read && !t->data.empty()) {
                text += ":";
                // Shows at most the first 16 bytes; the full length is already in the "bytes"
                // figure.
                for (std::size_t k = 0; k < t->data.size() && k < 16; ++k) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, " %02x", t->data[k]);
                    text += hex;
                }
            }
            std::printf("%s%s\n", read ? "read-done" : "write-done", text.c_str());
            std::fflush(stdout);
        }
        return true;
    }

    // Writes the whole image, then reads through it again to verify each byte, then ends
    // programming. Each pass stops at the first address that fails and names it.
    bool program(const std::string& path, LONG mode) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            std::fprintf(stderr, "mvctl pvdrv: cannot read %s\n", path.c_str());
            return false;
        }
        std::vector<std::uint8_t> image(65536);
        // Trims the buffer to what was read, so a 300-byte file is written to addresses 0 to 299.
        // The buffer's size caps an image at 65536 bytes.
        image.resize(std::fread(image.data(), 1, image.size(), f));
        std::fclose(f);
        if (!report("fw-init", api.update_initialize(mode, 0, PV_UPDATE_GUARD))) return false;
        for (std::size_t a = 0; a < image.size(); ++a) {
            LONG r = api.update_write(static_cast<LONG>(a), image[a], PV_UPDATE_GUARD);
            if (r != PV_OK) return report("fw-write", r, " at " + std::to_string(a));
        }
        // One line stands for the whole pass, since a line for each byte would bury the result.
        report("fw-write", PV_OK, " " + std::to_string(image.size()) + " bytes");
        for (std::size_t a = 0; a < image.size(); ++a) {
            LONG r = api.update_verify(static_cast<LONG>(a), image[a], PV_UPDATE_GUARD);
            if (r != PV_OK) return report("fw-verify", r, " at " + std::to_string(a));
        }
        report("fw-verify", PV_OK, " " + std::to_string(image.size()) + " bytes");
        return report("fw-shutdown", api.update_shutdown(PV_UPDATE_GUARD));
    }

    // Runs the step at args[i] (advancing i past its arguments).
    bool step(const std::vector<std::string>& args, std::size_t& i) {
        const std::string& s = args[i++];
        long a = 0, b = 0;
        // Consumes the next argument just when it is a number; otherwise i and *out stay as they
        // were. That is how optional arguments work: in "open close", "close" is no number, so
        // open runs with 0 and "close" is left as the next step.
        auto arg = [&](long* out) {
            if (i < args.size() && number(args[i], out)) {
                ++i;
                return true;
            }
            return false;
        };
        if (s == "init") {
            // Starts at 0 so that the line has a defined version to print even when initialize
            // fails.
            LONG version = 0;
            LONG r = recorder.initialize(api, device_type, &version);
            return report(s, r, " version " + std::to_string(version));
        }
        if (s == "shutdown") return report(s, api.shutdown(0));
        if (s == "open") {
            arg(&a);
            return report(s, api.open(static_cast<LONG>(a), 0));
        }
        if (s == "openex") return report(s, api.open_ex(0, 0));
        if (s == "close") return report(s, api.close(0));
        if (s == "closeex") return report(s, api.close_ex(0));
        // A required argument is part of the condition. When it is missing, no later branch
        // matches the name either, and the step ends at the error at the bottom.
        if (s == "command" && arg(&a)) {
            arg(&b);
            return report(s, api.command(static_cast<LONG>(a), static_cast<LONG>(b), 0, 0));
        }
        if (s == "wait" && arg(&a)) {
            long ms = kWaitMs;
            arg(&ms);
            auto e = recorder.wait_event(static_cast<LONG>(a), static_cast<int>(ms));
            if (!e) {
                std::printf("wait %ld timed out\n", a);
                return false;
            }
            std::printf("%s\n", pvdrv::client::event_text(*e).c_str());
            std::fflush(stdout);
            return true;
        }
        if (s == "events" && arg(&a)) {
            while (auto e = recorder.next_event(static_cast<int>(a)))
                std::printf("%s\n", pvdrv::client::event_text(*e).c_str());
            std::fflush(stdout);
            return true;
        }
        // A size of 0 or less fails the condition and is reported as a bad step, so transfers is
        // not given an empty buffer.
        if ((s == "read" || s == "write") && arg(&a) && a > 0) {
            long count = 1;
            arg(&count);
            return transfers(s == "read", a, count);
        }
        if (s == "softreset") return report(s, api.software_reset(0));
        if (s == "hardreset") return report(s, api.hardware_reset(0));
        if (s == "version") {
            LONG v = 0;
            LONG r = api.driver_version(&v);
            char text[32];
            std::snprintf(text, sizeof text, " 0x%08lx", static_cast<unsigned long>(v));
            return report(s, r, text);
        }
        if (s == "callback") {
            LONG v = 0;
            LONG r = api.driver_callback(&v);
            return report(s, r, " result " + std::to_string(v));
        }
        if (s == "checkirq" && arg(&a)) return report(s, api.check_irq(static_cast<LONG>(a)));
        if (s == "devtype" && arg(&a)) return report(s, api.dev_type(static_cast<LONG>(a)));
        if (s == "volume" && arg(&a)) {
            // A second number decides between setting and getting: "volume 1 40" sets the level,
            // while "volume 1 close" prints it and leaves "close" as the next step.
            if (arg(&b))
                return report(s, api.set_volume(static_cast<LONG>(a), static_cast<LONG>(b), 0));
            LONG level = 0;
            LONG r = api.get_volume(static_cast<LONG>(a), &level, 0);
            return report(s, r, " level " + std::to_string(level));
        }
        // The word is checked before i moves past it, so any word but "on" or "off" makes this a
        // bad step.
        if (s == "flow" && arg(&a) && i < args.size() && (args[i] == "on" || args[i] == "off"))
            return report(s, api.suspend(static_cast<LONG>(a), args[i++] == "on" ? 1 : 0, 0));
        if (s == "program" && i < args.size()) {
            // Whatever follows is taken as the file name, even a word that is also a step. The
            // mode after it is optional and defaults to 0.
            std::string path = args[i++];
            arg(&a);
            return program(path, static_cast<LONG>(a));
        }
        if (s == "fw-init" && arg(&a))
            return report(s, api.update_initialize(static_cast<LONG>(a), 0, PV_UPDATE_GUARD));
        if (s == "fw-write" && arg(&a) && arg(&b))
            return report(
                s, api.update_write(static_cast<LONG>(a), static_cast<LONG>(b), PV_UPDATE_GUARD));
        if (s == "fw-verify" && arg(&a) && arg(&b))
            return report(
                s, api.update_verify(static_cast<LONG>(a), static_cast<LONG>(b), PV_UPDATE_GUARD));
        if (s == "fw-shutdown") return report(s, api.update_shutdown(PV_UPDATE_GUARD));
        if (s == "sleep" && arg(&a)) {
            Sleep(static_cast<DWORD>(a));
            return true;
        }
        // Reached by an unknown name and also by a known one whose arguments are missing or
        // malformed, such as "command open".
        std::fprintf(stderr, "mvctl pvdrv: bad step '%s'\n%s", s.c_str(), kUsage);
        return false;
    }
};

}  // namespace

int cmd_pvdrv(const std::vector<std::string>& args) {
    // Asking for help is a success and goes to standard output; giving nothing is a usage error
    // with exit code 2.
    if (args.empty() || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    // Lives to the end of the process: PvDrv's threads may still call it.
    static Runner* runner = new Runner;
    std::size_t i = 0;
    long type = 0;
    // The option is recognised just in front of the steps. Anywhere else it would be read as a
    // step and refused.
    if (args.size() >= 2 && args[0] == "--type") {
        if (!number(args[1], &type)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        runner->device_type = static_cast<LONG>(type);
        i = 2;
    }
    if (!runner->api.load()) {
        std::fprintf(stderr, "mvctl pvdrv: PvDrv.dll cannot be loaded (mvctl install first)\n");
        return 1;
    }
    // Each call moves i past at least the step's name, so the loop ends.
    while (i < args.size())
        if (!runner->step(args, i)) return 1;
    return 0;
}

}  // namespace mv::tools
