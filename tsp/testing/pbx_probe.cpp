// A program that stands in for the telephony service to run one PBX command
// string of the provider against the hidden application, for the tests
// across processes. It brings the provider's link up (device events go to
// the provider's device event handler, the delayed actions to its thread),
// opens the device, runs the command and prints one line a step:
//   link up as client 0
//   device open answered 4129
//   model 10 version 51
//   switching 26 answered 0              (--switch N before the command)
//   waiting for a device event           (each time a wait begins)
//   event 104 parameter 0x00000000       (each device event)
//   pbx command answered 0x00000000      (run on this thread), or with
//   completed request 1 with 0x00000000  (--action CODE: as that delayed
//                                         action on the delayed-action thread)
//   active call 0x000000a1 state 0x00000100   (--call)
//   switching now 58
//   device close answered 4130
// Options: --command TEXT --argument TEXT (Latin-1 text); --call puts a CONNECTED call
// into `Active` (with the dial timing of the settings); --dialtone-wait S
// sets the line's "DialToneTimeout"; --duration MS the DTMF duration.
// Exit 0 when the command succeeded.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi.h"
#include "tsp/call_settings.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/delayed_action_event.h"
#include "tsp/device_event_handler.h"
#include "tsp/device_session.h"
#include "tsp/event_wait.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/pbx_command.h"
#include "tsp/provider_lock.h"
#include "tsp/status_cache.h"
#include "tsp/switching.h"
#include "tsp/testing/test_text.h"

namespace {

using namespace mv::tsp;

constexpr DRV_REQUESTID kRequest = 1;
constexpr HTAPICALL kCallHandle = 0xA1;
constexpr DWORD kActionGuardMs = 120000;

std::atomic<bool> g_completed{false};
std::atomic<LONG> g_result{0};

void completion(DRV_REQUESTID request, LONG result) {
    std::printf("completed request %lu with 0x%08lx\n", static_cast<unsigned long>(request),
                static_cast<unsigned long>(static_cast<DWORD>(result)));
    g_result = result;
    g_completed = true;
}

void line_event(HTAPILINE, HTAPICALL, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// Says when a wait for a device event begins, so a test knows when to raise
// the event.
void watch_waits(const std::atomic<bool>& stop) {
    bool waiting = false;
    while (!stop) {
        const bool now = WaitingForEvent();
        if (now && !waiting) std::printf("waiting for a device event\n");
        waiting = now;
        Sleep(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string command, argument;
    bool call = false;
    long switching = -1;
    long action = -1;
    long dialtone_wait = -1;
    unsigned long duration = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--command" && more) {
            command = argv[++i];
        } else if (a == "--argument" && more) {
            argument = argv[++i];
        } else if (a == "--call") {
            call = true;
        } else if (a == "--switch" && more) {
            switching = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--action" && more) {
            action = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--dialtone-wait" && more) {
            dialtone_wait = std::strtol(argv[++i], nullptr, 10);
        } else if (a == "--duration" && more) {
            duration = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr,
                         "usage: mv_tsp_pbx_probe --command TEXT [--argument TEXT] [--call] "
                         "[--switch N] [--action CODE] [--dialtone-wait S] [--duration MS]\n");
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);

    HiddenLink& link = TheHiddenLink();
    if (!link.Attach()) {
        std::printf("no event record\n");
        return 3;
    }
    InitLineData(0, completion);
    TheLineData().line_event_proc = line_event;
    TheLineData().htLine = 1;
    if (dialtone_wait >= 0) TheLineData().dial_tone_timeout = static_cast<DWORD>(dialtone_wait);
    link.SetDeviceEventHandler(
        [](DWORD value, DWORD code, DWORD parameter, const std::uint8_t* data, DWORD length) {
            std::printf("event %lu parameter 0x%08lx\n", static_cast<unsigned long>(code),
                        static_cast<unsigned long>(parameter));
            DeviceEventHandler(value, code, parameter, data, length);
        });
    InstallDelayedActions();
    if (!link.StartHiddenLink()) {
        std::printf("link not up\n");
        return 3;
    }
    std::printf("link up as client %ld\n", static_cast<long>(link.ClientIndex()));
    {
        const ProviderGuard guard;
        std::printf("device open answered %ld\n", static_cast<long>(DeviceOpenClose(kDeviceOpen)));
        LoadStatusCache(true);
        std::printf("model %d version %d\n", TheLineData().model, TheLineData().version);
        if (call) {
            ATSPCallData* c =
                AllocCall(kCallHandle, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
            if (c) {
                SetCallTiming(c, nullptr);
                c->state = LINECALLSTATE_CONNECTED;
                TheLineData().active = c;
            }
        }
        if (switching >= 0)
            std::printf("switching %ld answered %ld\n", switching,
                        static_cast<long>(SetSwitching(static_cast<DWORD>(switching), 0)));
    }
    std::atomic<bool> stop{false};
    std::thread watcher(watch_waits, std::cref(stop));
    const std::u16string c16 = testing::Wide(command), a16 = testing::Wide(argument);
    LONG result = 0;
    if (action >= 0) {
        {
            const ProviderGuard guard;
            const LONG scheduled = ScheduleRequest(action, kRequest, c16.c_str(), a16.c_str());
            if (scheduled != static_cast<LONG>(kRequest)) {
                std::printf("scheduling answered 0x%08lx\n",
                            static_cast<unsigned long>(static_cast<DWORD>(scheduled)));
                g_result = scheduled;
                g_completed = true;
            }
        }
        const DWORD start = GetTickCount();
        while (!g_completed && GetTickCount() - start < kActionGuardMs) Sleep(10);
        result = g_completed ? g_result.load() : -1;
    } else {
        const ProviderGuard guard;
        result = ExecutePbxCommand(c16.c_str(), a16.c_str(), duration);
        std::printf("pbx command answered 0x%08lx\n",
                    static_cast<unsigned long>(static_cast<DWORD>(result)));
    }
    stop = true;
    watcher.join();
    {
        const ProviderGuard guard;
        if (const ATSPCallData* c = TheLineData().active)
            std::printf("active call 0x%08lx state 0x%08lx\n",
                        static_cast<unsigned long>(c->htCall),
                        static_cast<unsigned long>(c->state));
        std::printf("switching now %lu\n", static_cast<unsigned long>(TheLineData().switching));
        LoadStatusCache(false);
        std::printf("device close answered %ld\n",
                    static_cast<long>(DeviceOpenClose(kDeviceClose)));
    }
    link.StopHiddenLink();
    link.Detach();
    return result == 0 ? 0 : 1;
}
