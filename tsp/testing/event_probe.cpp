// A program that stands in for the telephony service to hear the device's
// events through the provider, for the tests across processes. It brings
// the provider's link up (device events go to the provider's device event
// handler, the delayed actions to its thread), opens the device with the
// line and the phone open as TAPI would have them (every line-device state
// and every phone state and button asked for) and prints what TAPI is told,
// one line each:
//   link up as client 0
//   device open answered 4129
//   new call 0x000000c1
//   call 0x000000c1 state 0x00000002 mode 0x00000000
//   caller id of 0x000000c1: number "5551234" name "JOHN" flags 0x0000000c
//   line state 0x00000002 0x00000001 0x00000000
//   line message 0x0000000a call 0x000000c1 0x00000004 0x00000000 0x...
//   phone button 5 mode 0x00000008 state 0x00000002
//   phone message 0x00000012 0x00000200 0x00000008
//   device closed
// It ends when the device was closed for it (the unplug), or after
// --seconds S (120 by default) with exit 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi.h"
#include "tsp/delayed_action_event.h"
#include "tsp/device_event_handler.h"
#include "tsp/device_session.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/status_cache.h"

namespace {

using namespace mv::tsp;

constexpr HTAPICALL kFirstCall = 0xC1;
constexpr HTAPILINE kLine = 1;
constexpr HTAPIPHONE kPhone = 2;

HTAPICALL g_next_call = kFirstCall;

std::string narrow(const WCHAR* text) {
    std::string out;
    for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

const ATSPCallData* call_of(HTAPICALL htCall) {
    const ATSPLineData& line = TheLineData();
    for (int i = 0; i < kCallCount; ++i)
        if (line.call_in_use[i] && line.calls[i].htCall == htCall) return &line.calls[i];
    return nullptr;
}

unsigned long u(DWORD_PTR v) {
    return static_cast<unsigned long>(v);
}

void line_event(HTAPILINE, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                DWORD_PTR p3) {
    switch (message) {
        case LINE_NEWCALL:
            std::printf("new call 0x%08lx\n", u(g_next_call));
            *reinterpret_cast<HTAPICALL*>(p2) = g_next_call++;
            return;
        case LINE_CALLSTATE:
            std::printf("call 0x%08lx state 0x%08lx mode 0x%08lx\n", u(htCall), u(p1), u(p2));
            return;
        case LINE_LINEDEVSTATE:
            std::printf("line state 0x%08lx 0x%08lx 0x%08lx\n", u(p1), u(p2), u(p3));
            return;
        case LINE_CALLINFO:
            if (p1 == LINECALLINFOSTATE_CALLERID)
                if (const ATSPCallData* c = call_of(htCall)) {
                    std::printf("caller id of 0x%08lx: number \"%s\" name \"%s\" flags 0x%08lx\n",
                                u(htCall), narrow(c->caller_number).c_str(),
                                narrow(c->caller_name).c_str(), u(c->caller_id_flags));
                    return;
                }
            break;
        default:
            break;
    }
    std::printf("line message 0x%08lx call 0x%08lx 0x%08lx 0x%08lx 0x%08lx\n", u(message),
                u(htCall), u(p1), u(p2), u(p3));
}

void phone_event(HTAPIPHONE, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
    if (message == PHONE_BUTTON)
        std::printf("phone button %lu mode 0x%08lx state 0x%08lx\n", u(p1), u(p2), u(p3));
    else
        std::printf("phone message 0x%08lx 0x%08lx 0x%08lx\n", u(message), u(p1), u(p2));
}

void completion(DRV_REQUESTID, LONG) {}

}  // namespace

int main(int argc, char** argv) {
    unsigned long seconds = 120;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: mv_tsp_event_probe [--seconds S]\n");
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
    ATSPLineData& line = TheLineData();
    line.htLine = kLine;
    line.line_event_proc = line_event;
    line.line_dev_state_mask = LINEDEVSTATE_ALL;
    line.default_media_modes = LINEMEDIAMODE_INTERACTIVEVOICE;
    line.htPhone = kPhone;
    line.phone_event_proc = phone_event;
    line.phone_state_mask = 0xFFFFFF;
    line.phone_button_mode_mask = 0x3F;
    line.phone_button_state_mask = PHONEBUTTONSTATE_UP | PHONEBUTTONSTATE_DOWN;
    link.SetDeviceEventHandler(DeviceEventHandler);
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
    }
    const DWORD start = GetTickCount();
    bool closed = false;
    while (!closed && GetTickCount() - start < seconds * 1000) {
        Sleep(10);
        const ProviderGuard guard;
        closed = line.device_open == 0;
    }
    if (closed) std::printf("device closed\n");
    link.StopHiddenLink();
    link.Detach();
    return closed ? 0 : 1;
}
