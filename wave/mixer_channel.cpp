/*
 * Answers the driver's mixer messages and tells mixer clients when a volume or mute may have
 * changed. mixer_message sorts the messages: open and close work on the client slots in the driver
 * record, line and control requests go to the mixer_lines functions, and DRV_USER leads to the
 * command channel. A slot filled by open_client is what broadcast later reads to find the
 * callback. Slots are read and written under DriverLock, and each belongs to the process whose pid
 * and start value it holds. broadcast_new_notices compares the record's notice counts with the
 * last ones seen here and starts the broadcasts.
 */
#include "wave/mixer_channel.h"

#include <cstring>

#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "platform/mm/mmddk.h"
#include "platform/window/window.h"
#include "wave/device_link.h"
#include "wave/driver_state.h"
#include "wave/mixer_lines.h"
#include "wave/trace.h"
#include "wave/waits.h"
#include "wave/wave_messages.h"

namespace mv::wave {
namespace {

constexpr DWORD kMixerProduct = 17;
constexpr MMVERSION kDriverVersion = 0x80001;

// Copies no more than size bytes, so a caller with a shorter structure gets the leading part. A
// size of 0 copies nothing and still succeeds.
DWORD caps(MIXERCAPSW* to, DWORD_PTR size) {
    if (!to) return MMSYSERR_INVALPARAM;
    MIXERCAPSW c{};
    c.wMid = 1;
    c.wPid = kMixerProduct;
    c.vDriverVersion = kDriverVersion;
    // The array size includes the terminating zero: the name takes 26 places with it, within the
    // 32 of MAXPNAMELEN.
    for (std::size_t i = 0; i < sizeof kMixerName && i < MAXPNAMELEN; ++i)
        c.szPname[i] = static_cast<WCHAR>(kMixerName[i]);
    c.fdwSupport = 0;
    c.cDestinations = 2;
    std::memcpy(to, &c, size < sizeof c ? size : sizeof c);
    return MMSYSERR_NOERROR;
}

// Takes the first slot that is free or whose owner no longer runs, and returns its index as the
// instance. A process that ended without closing therefore does not use up a slot for good.
DWORD open_client(DWORD_PTR* instance, const MIXEROPENDESC* desc, DWORD flags) {
    if (!instance || !desc) return MMSYSERR_INVALPARAM;
    DriverRecord& r = record();
    {
        DriverLock lock;
        for (int i = 0; i < kMixerClients; ++i) {
            MixerClient& c = r.mixer_clients[i];
            // The start value is compared along with the pid because Windows reuses pids; the pid
            // alone could take a new process for the old owner.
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

// The instance is a slot index and is checked against the table size before use. Closing a slot
// that is free or belongs to another process changes nothing and still reports success.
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

// The mixer clients of this process hear of the controls; those of other
// processes hear it from their own notify thread.
void broadcast(const DWORD (&controls)[4]) {
    DriverRecord& r = record();
    for (int i = 0; i < kMixerClients; ++i) {
        // Each slot is copied under the lock and called back without it, so a client's callback
        // does not run while DriverLock is held.
        MixerClient c;
        {
            DriverLock lock;
            c = r.mixer_clients[i];
        }
        if (!c.in_use || c.owner_pid != own_pid() || c.owner_start != own_start()) continue;
        // The callback type sits in the high word of the open flags: CALLBACK_WINDOW, 0x00010000,
        // becomes 1, which is DCB_WINDOW.
        const DWORD type = (c.open_flags >> 16) & DCB_TYPEMASK;
        for (DWORD control : controls)
            DriverCallback(static_cast<DWORD_PTR>(c.callback), type, c.mixer,
                           MM_MIXM_CONTROL_CHANGE, static_cast<DWORD_PTR>(c.instance), control, 0);
    }
}

// The notices this process's notify thread has told so far (it starts
// from the count it found when it first looked).
struct SeenNotices {
    // Tells a process that has not looked yet from one that has seen a count of 0.
    bool started = false;
    DWORD playback = 0;
    DWORD recording = 0;
};
SeenNotices g_seen;

}  // namespace

void broadcast_playback_controls() {
    // Volume and mute of destination 0, then volume and mute of its Wave source, by the ids in the
    // table of mixer_lines.cpp.
    broadcast({0x110, 0x120, 0x10, 0x20});
}

void broadcast_recording_controls() {
    // The same four for destination 1 and its Mic source.
    broadcast({0x111, 0x121, 0x11, 0x21});
}

// The first call just notes the current counts, so notices from before this process joined are not
// repeated. Later calls test for a difference, not for its size: going from 5 to 8 gives one
// broadcast and lowers the countdown by one.
void broadcast_new_notices() {
    DriverRecord& r = record();
    DWORD playback = 0, recording = 0;
    {
        DriverLock lock;
        playback = r.playback_notices;
        recording = r.recording_notices;
        if (!g_seen.started) {
            g_seen = {true, playback, recording};
            return;
        }
        if (playback != g_seen.playback && r.playback_countdown > 0) --r.playback_countdown;
        if (recording != g_seen.recording && r.recording_countdown > 0) --r.recording_countdown;
    }
    // Both comparisons are made before g_seen is overwritten, and g_seen is brought up to date
    // before any client is called.
    const bool tell_playback = playback != g_seen.playback;
    const bool tell_recording = recording != g_seen.recording;
    g_seen.playback = playback;
    g_seen.recording = recording;
    if (tell_playback) broadcast_playback_controls();
    if (tell_recording) broadcast_recording_controls();
}

// The driver runs inside the calling process, so own_pid is the caller's. Without such a window
// the answer is false, and pid stays 0, matching no caller, if the window vanishes between the two
// calls.
bool caller_owns_hidden_window() {
    const HWND w = FindWindow(hidden_channel::kWindowClass, nullptr);
    if (!w) return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid == own_pid();
}

// On MXDM_OPEN instance points to where the slot index is stored; on MXDM_CLOSE it is that index
// itself.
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
        case MXDM_GETLINEINFO:
            return get_line_info(reinterpret_cast<MIXERLINEW*>(p1), static_cast<DWORD>(p2));
        case MXDM_GETLINECONTROLS:
            return get_line_controls(reinterpret_cast<MIXERLINECONTROLSW*>(p1),
                                     static_cast<DWORD>(p2));
        case MXDM_GETCONTROLDETAILS:
            // The value functions are passed in, so the request code does not depend on where the
            // values live.
            return get_control_details(reinterpret_cast<MIXERCONTROLDETAILS*>(p1),
                                       static_cast<DWORD>(p2), hidden_window_values());
        case MXDM_SETCONTROLDETAILS:
            return set_control_details(reinterpret_cast<MIXERCONTROLDETAILS*>(p1),
                                       static_cast<DWORD>(p2), hidden_window_values());
        case DRV_USER:
            if (!caller_owns_hidden_window()) return MMSYSERR_NOTSUPPORTED;
            // A negative first parameter is a demo application's message,
            // served only while the driver's demo setting is on.
            if (static_cast<LONG>(p1) < 0) {
                if (!demo_mode_allowed()) return MMSYSERR_NOTSUPPORTED;
                return static_cast<DWORD>(
                    demo_message(static_cast<DWORD>(p1), static_cast<DWORD>(p2)));
            }
            // Reached when bit 31 of the first parameter is clear, that is for codes 0 to
            // 0x7FFFFFFF.
            return static_cast<DWORD>(
                channel_command(static_cast<DWORD>(p1), static_cast<DWORD>(p2)));
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

}  // namespace mv::wave
