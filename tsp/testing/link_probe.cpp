// A program that loads the provider library and runs its link to the hidden
// application, for the tests across processes. It prints one line a step:
//   PvTsp32 loaded
//   request answered 0x80000043          (--request: a command before the link)
//   link up as client 0 (ready 1)        or: link not up
//   logged "!x"                          (--log TEXT)
//   device open answered 4129            (--open: the device opened for the
//                                         line while the probe runs, as the
//                                         provider's line open does)
//   model 6 version 45                   (the status cache of the open)
//   switching 26 answered 0 current 26 line in use 1
//                                        (--switch N after the open, or with
//                                         --calls when the first call came)
//   event 118 parameter 0x00000000 value 0 length 0
//   new call 0x00000100 in Active        (--calls: each RING offers a call to
//                                         a recording TAPI and logs the slots)
//   pass-through answered 0 port COM12   (--pass-through ENTRY: the modem of
//                                         the entry taken for a call in Active)
//   modem handle 0x00000123             (--to PID: its port handed to that
//                                         process)
//   done after 1 events
//   pass-through left
//   device close answered 4130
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
#include "platform/loader/process.h"
#include "platform/tapi/tapi.h"
#include "platform/wide/wide.h"
#include "tsp/call_slots.h"
#include "tsp/device_commands.h"
#include "tsp/device_session.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/pass_through.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/switching.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<unsigned long> g_events{0};

void on_signal(int) {
    g_stop = true;
}

// TAPI for the calls: every new call gets the next handle.
HTAPICALL g_next_call = 0x100;
void line_event(HTAPILINE, HTAPICALL, DWORD message, DWORD_PTR, DWORD_PTR param2, DWORD_PTR) {
    if (message == LINE_NEWCALL && param2) *reinterpret_cast<HTAPICALL*>(param2) = g_next_call++;
}

long g_switching = -1;

void switch_line() {
    using namespace mv::tsp;
    const ProviderGuard guard;
    const LONG s = SetSwitching(static_cast<DWORD>(g_switching), 0);
    std::printf("switching %ld answered %ld current %lu line in use %d\n", g_switching,
                static_cast<long>(s), static_cast<unsigned long>(TheLineData().switching),
                LineInUse() ? 1 : 0);
}

// A RING offers a call as the device event handler does: into Active when
// Active is empty; the switching (answering it) follows.
void take_call() {
    using namespace mv::tsp;
    const ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    if (line.active) return;
    if (NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT,
                line.default_media_modes | LINEMEDIAMODE_UNKNOWN, true)) {
        std::printf("new call 0x%08lx in Active\n",
                    static_cast<unsigned long>(line.active->htCall));
        LogCallSlots();
        if (g_switching >= 0) switch_line();
    }
}

std::string narrow(const WCHAR* text) {
    char buffer[256];
    return WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr) > 0
               ? buffer
               : "";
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
    bool calls = false;
    long pass_through = -1;
    long to_pid = 0;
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
        } else if (a == "--calls") {
            calls = true;
        } else if (a == "--pass-through" && i + 1 < argc) {
            pass_through = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--to" && i + 1 < argc) {
            to_pid = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--switch" && i + 1 < argc) {
            g_switching = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr,
                         "usage: mv_tsp_link_probe [--log TEXT] [--events N] [--timeout MS] "
                         "[--request] [--open] [--switch N] [--calls] [--pass-through ENTRY "
                         "[--to PID]]\n");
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
    InitLineData(0, nullptr);
    if (calls) {
        TheLineData().line_event_proc = line_event;
        TheLineData().default_media_modes = LINEMEDIAMODE_INTERACTIVEVOICE;
    }
    link.SetDeviceEventHandler(
        [calls](DWORD value, DWORD code, DWORD parameter, const std::uint8_t*, DWORD length) {
            std::printf("event %lu parameter 0x%08lx value %lu length %lu\n",
                        static_cast<unsigned long>(code), static_cast<unsigned long>(parameter),
                        static_cast<unsigned long>(value), static_cast<unsigned long>(length));
            if (calls && code == 118) take_call();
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
        const ProviderGuard guard;
        const LONG r = DeviceOpenClose(kDeviceOpen);
        std::printf("device open answered %ld\n", static_cast<long>(r));
        LoadStatusCache(true);
        std::printf("model %d version %d\n", TheLineData().model, TheLineData().version);
        if (g_switching >= 0 && !calls) switch_line();
    }
    ATSPCallData* modem_call = nullptr;
    if (pass_through >= 0) {
        const ProviderGuard guard;
        TheLineData().pass_through_entry = static_cast<DWORD>(pass_through);
        modem_call = AllocCall(0x200, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
        TheLineData().active = modem_call;
        const LONG r = EnterPassThrough();
        std::printf("pass-through answered %ld port %s\n", static_cast<long>(r),
                    narrow(TheLineData().port_name).c_str());
        if (r == 0 && to_pid > 0) {
            const HANDLE process =
                OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(to_pid));
            std::printf("modem handle 0x%08lx\n",
                        static_cast<unsigned long>(DuplicateModemHandle(process)));
            if (process) CloseHandle(process);
        }
    }
    const DWORD start = GetTickCount();
    while (!g_stop && (events == 0 || g_events < events) && GetTickCount() - start < timeout_ms)
        Sleep(10);
    std::printf("done after %lu events\n", g_events.load());
    if (modem_call) {
        const ProviderGuard guard;
        LeavePassThrough(modem_call);
        std::printf("pass-through left\n");
    }
    if (open && ready) {
        const ProviderGuard guard;
        LoadStatusCache(false);
        std::printf("device close answered %ld\n",
                    static_cast<long>(DeviceOpenClose(kDeviceClose)));
    }
    link.StopHiddenLink();
    FreeLibrary(provider);
    return events == 0 || g_events >= events ? 0 : 1;
}
