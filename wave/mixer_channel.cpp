#include "wave/mixer_channel.h"

#include <cstring>

#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "platform/mm/mmddk.h"
#include "platform/window/window.h"
#include "wave/device_link.h"
#include "wave/driver_state.h"
#include "wave/trace.h"
#include "wave/waits.h"
#include "wave/wave_messages.h"

namespace mv::wave {
namespace {

constexpr DWORD kMixerProduct = 17;
constexpr MMVERSION kDriverVersion = 0x80001;

DWORD caps(MIXERCAPSW* to, DWORD_PTR size) {
    if (!to) return MMSYSERR_INVALPARAM;
    MIXERCAPSW c{};
    c.wMid = 1;
    c.wPid = kMixerProduct;
    c.vDriverVersion = kDriverVersion;
    for (std::size_t i = 0; i < sizeof kMixerName && i < MAXPNAMELEN; ++i)
        c.szPname[i] = static_cast<WCHAR>(kMixerName[i]);
    c.fdwSupport = 0;
    c.cDestinations = 2;
    std::memcpy(to, &c, size < sizeof c ? size : sizeof c);
    return MMSYSERR_NOERROR;
}

DWORD open_client(DWORD_PTR* instance, const MIXEROPENDESC* desc, DWORD flags) {
    if (!instance || !desc) return MMSYSERR_INVALPARAM;
    DriverRecord& r = record();
    {
        DriverLock lock;
        for (int i = 0; i < kMixerClients; ++i) {
            MixerClient& c = r.mixer_clients[i];
            if (c.in_use && process_running(c.owner_pid, c.owner_start)) continue;
            c.in_use = 1;
            c.mixer = desc->hmx;
            c.callback = desc->dwCallback;
            c.instance = desc->dwInstance;
            c.open_flags = flags;
            c.owner_pid = own_pid();
            c.owner_start = own_start();
            *instance = static_cast<DWORD_PTR>(i);
            return MMSYSERR_NOERROR;
        }
    }
    trace("!MXDM_OPEN-ERR_ALLOCATED");
    return MMSYSERR_ALLOCATED;
}

DWORD close_client(DWORD_PTR instance) {
    if (instance >= static_cast<DWORD_PTR>(kMixerClients)) return MMSYSERR_INVALHANDLE;
    DriverRecord& r = record();
    DriverLock lock;
    MixerClient& c = r.mixer_clients[instance];
    if (c.in_use && c.owner_pid == own_pid()) {
        c = MixerClient{};
        c.callback = ~Address{0};
        c.instance = ~Address{0};
        c.open_flags = 0xFFFFFFFFu;
    }
    return MMSYSERR_NOERROR;
}

void broadcast(const DWORD (&controls)[4]) {
    DriverRecord& r = record();
    for (int i = 0; i < kMixerClients; ++i) {
        MixerClient c;
        {
            DriverLock lock;
            c = r.mixer_clients[i];
        }
        if (!c.in_use) continue;
        const DWORD type = (c.open_flags >> 16) & DCB_TYPEMASK;
        // A function or an event is reachable only in its own process.
        const bool own = c.owner_pid == own_pid();
        if ((type == DCB_FUNCTION || type == DCB_EVENT) && !own) continue;
        for (DWORD control : controls)
            DriverCallback(static_cast<DWORD_PTR>(c.callback), type, c.mixer,
                           MM_MIXM_CONTROL_CHANGE, static_cast<DWORD_PTR>(c.instance), control, 0);
    }
}

}  // namespace

void broadcast_playback_controls() {
    broadcast({0x110, 0x120, 0x10, 0x20});
}

void broadcast_recording_controls() {
    broadcast({0x111, 0x121, 0x11, 0x21});
}

bool caller_owns_hidden_window() {
    const HWND w = FindWindow(hidden_channel::kWindowClass, nullptr);
    if (!w) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid == own_pid();
}

LONG channel_command(DWORD code, DWORD parameter) {
    DriverRecord& r = record();
    if (shared_load(r.open_close) != kIdle) {
        trace(" HandleMessageFromUser: Waiting for Open/Close Dev...");
        if (open_close_wait(1, &r.open_close) != 0) {
            trace("! HandleMessageFromUser: Open/Close Dev timed-out !");
            return 0;
        }
        trace(" HandleMessageFromUser: Open/Close Dev done !");
    }
    switch (code) {
        case wave_command::kHiddenHandle:
            shared_store(r.hidden_window, static_cast<HWND>(parameter));
            if (parameter) trace(" PV_CMD_HIDDEN_HANDLE = %d", static_cast<int>(parameter));
            return 0;
        case 4100:
            shared_store(r.trace_list_box, static_cast<HWND>(parameter));
            return 0;
        case wave_command::kOpenCom:
            return open_device(kOpenForHidden, &r.device);
        case wave_command::kCloseCom:
            if (shared_load(r.awaited_code)) {
                trace(" @@@@@@ CLOSE_COM while waiting for event @@@@@@");
                end_reply_wait();
            }
            return close_device(kOpenForHidden, &r.device);
        default:
            return kCommandNotServed;
    }
}

DWORD mixer_message(UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    switch (msg) {
        case MXDM_GETNUMDEVS:
            return 1;
        case MXDM_GETDEVCAPS:
            return caps(reinterpret_cast<MIXERCAPSW*>(p1), p2);
        case MXDM_OPEN:
            return open_client(reinterpret_cast<DWORD_PTR*>(instance),
                               reinterpret_cast<const MIXEROPENDESC*>(p1), static_cast<DWORD>(p2));
        case MXDM_CLOSE:
            return close_client(instance);
        case DRV_USER:
            if (!caller_owns_hidden_window()) return MMSYSERR_NOTSUPPORTED;
            // A negative first parameter is a demo application's message.
            if (static_cast<LONG>(p1) < 0) return MMSYSERR_NOTSUPPORTED;
            return static_cast<DWORD>(
                channel_command(static_cast<DWORD>(p1), static_cast<DWORD>(p2)));
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

}  // namespace mv::wave
