// A program that loads the provider library and runs its link to the hidden
// application, for the tests across processes. It prints one line a step:
//   PvTsp32 loaded
//   request answered 0x80000043          (--request: a command before the link)
//   link up as client 0 (ready 1)        or: link not up
//   logged "!x"                          (--log TEXT)
//   device open answered 4129            (--open: the device opened for the
//                                         line while the probe runs, as the
//                                         provider's line open does)
//   event 118 parameter 0x00000000 value 0 length 0
//   done after 1 events
// It ends after --events N device events (0: never), at --timeout MS, or on
// SIGTERM, stopping the link; exit 0 when the events it waited for came.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/last_error.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/loader/library.h"
#include "platform/wide/wide.h"
#include "tsp/hidden_link.h"
#include "tsp/remote_log.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<unsigned long> g_events{0};

void on_signal(int) {
    g_stop = true;
}

std::u16string wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::u16string out(n > 0 ? static_cast<std::size_t>(n) : 1, u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mv::tsp;
    std::string log_text;
    bool log = false;
    bool request = false;
    bool open = false;
    unsigned long events = 0;
    unsigned long timeout_ms = 20000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--log" && i + 1 < argc) {
            log = true;
            log_text = argv[++i];
        } else if (a == "--events" && i + 1 < argc) {
            events = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--timeout" && i + 1 < argc) {
            timeout_ms = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--request") {
            request = true;
        } else if (a == "--open") {
            open = true;
        } else {
            std::fprintf(stderr,
                         "usage: mv_tsp_link_probe [--log TEXT] [--events N] [--timeout MS] "
                         "[--request] [--open]\n");
            return 2;
        }
    }
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    const HMODULE provider = LoadLibrary("PvTsp32.tsp");
    if (!provider) {
        std::printf("PvTsp32 did not load (error %lu)\n",
                    static_cast<unsigned long>(GetLastError()));
        return 3;
    }
    std::printf("PvTsp32 loaded\n");
    HiddenLink& link = TheHiddenLink();
    if (request) {
        const LONG r = link.SendHiddenRequest(3, 0, 33, 0, nullptr, 0);
        std::printf("request answered 0x%08lx\n",
                    static_cast<unsigned long>(static_cast<DWORD>(r)));
    }
    link.SetDeviceEventHandler(
        [](DWORD value, DWORD code, DWORD parameter, const std::uint8_t*, DWORD length) {
            std::printf("event %lu parameter 0x%08lx value %lu length %lu\n",
                        static_cast<unsigned long>(code), static_cast<unsigned long>(parameter),
                        static_cast<unsigned long>(value), static_cast<unsigned long>(length));
            ++g_events;
        });
    const LONG ready = link.StartHiddenLink();
    if (ready)
        std::printf("link up as client %ld (ready %ld)\n", static_cast<long>(link.ClientIndex()),
                    static_cast<long>(ready));
    else
        std::printf("link not up\n");
    if (log && ready) {
        LogLine(wide(log_text).c_str());
        std::printf("logged \"%s\"\n", log_text.c_str());
    }
    if (open && ready) {
        const LONG r =
            link.SendHiddenRequest(4, 0, 0, 0, kProviderClientName, sizeof kProviderClientName);
        std::printf("device open answered %ld\n", static_cast<long>(r));
    }
    const DWORD start = GetTickCount();
    while (!g_stop && (events == 0 || g_events < events) && GetTickCount() - start < timeout_ms)
        Sleep(10);
    std::printf("done after %lu events\n", g_events.load());
    if (open && ready)
        link.SendHiddenRequest(5, 0, 0, 0, kProviderClientName, sizeof kProviderClientName);
    link.StopHiddenLink();
    FreeLibrary(provider);
    return events == 0 || g_events >= events ? 0 : 1;
}
