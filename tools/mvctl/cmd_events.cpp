// mvctl events pstn|ip [--count N] [--timeout MS]: attaches to the PSTN or
// the IP event record as a client, as the TAPI provider and the phone
// control do, and prints each event as it arrives, one line each:
//   attached to PvHideEventsSharedMemory as client 0 (server ready)
//   event 120 parameter 0x00000005 value 0 sequence 7
//   event 225 parameter 0x00000003 value 0 sequence 8 data 01 02 03
//   text 4099 parameter 0x00000000 value 0 sequence 9 "some text"
//   server stopped / server started
// It ends after N events (exit 0), when the time-out passes first (exit 1),
// or on SIGINT or SIGTERM (exit 0), detaching from the record.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/event_client.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {
namespace {

volatile sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

int usage() {
    std::fprintf(stderr, "usage: mvctl events pstn|ip [--count N] [--timeout MS]\n");
    return 2;
}

bool parse_number(const std::string& text, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

void print_event(const ClientEvent& e, const std::uint8_t* data) {
    std::printf("%s %lu parameter 0x%08lx value %lu sequence %ld",
                e.kind == record_kind::kText ? "text" : "event", static_cast<unsigned long>(e.code),
                static_cast<unsigned long>(e.parameter), static_cast<unsigned long>(e.value),
                static_cast<long>(e.sequence));
    if (e.kind == record_kind::kText) {
        std::printf(" \"%.*s\"", static_cast<int>(e.length), reinterpret_cast<const char*>(data));
    } else if (e.length > 0) {
        std::printf(" data");
        for (DWORD i = 0; i < e.length; ++i) std::printf(" %02x", data[i]);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int cmd_events(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    EventChannel channel;
    if (args[0] == "pstn")
        channel = EventChannel::Pstn;
    else if (args[0] == "ip")
        channel = EventChannel::Ip;
    else
        return usage();
    unsigned long count = 0;
    unsigned long timeout = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return usage();
        if (args[i] == "--count" && parse_number(args[i + 1], count)) {
        } else if (args[i] == "--timeout" && parse_number(args[i + 1], timeout)) {
        } else {
            return usage();
        }
        ++i;
    }

    EventClient client(channel);
    if (const DWORD error = client.attach()) {
        std::fprintf(stderr, "mvctl: cannot attach to %s (error %lu)\n", event_record_name(channel),
                     static_cast<unsigned long>(error));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::printf("attached to %s as client %ld (server %s)\n", event_record_name(channel),
                static_cast<long>(client.index()), client.server_ready() ? "ready" : "not ready");
    std::fflush(stdout);

    std::uint8_t data[kEventDataSize];
    unsigned long printed = 0;
    const DWORD begun = GetTickCount();
    int result = 0;
    while (!g_stop) {
        const ServerChange change = client.poll_server();
        if (change != ServerChange::None) {
            std::printf("server %s\n", change == ServerChange::Started ? "started" : "stopped");
            std::fflush(stdout);
        }
        const ClientEvent e = client.read(data, sizeof data);
        if (e.kind != record_kind::kEmpty) {
            print_event(e, data);
            if (count && ++printed >= count) break;
            continue;
        }
        if (timeout && GetTickCount() - begun >= timeout) {
            result = 1;
            break;
        }
        // The wait is short, so that a stop of the hidden application and a
        // signal are seen soon.
        client.wait(100);
    }
    client.detach();
    return result;
}

}  // namespace mv::tools
