// The commands of the mixer's command channel (DRV_USER with a first
// parameter that is not negative) and the demo application's messages (a
// negative one).
#include <atomic>

#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"
#include "wave/device_link.h"
#include "wave/driver_state.h"
#include "wave/event_thread.h"
#include "wave/full_duplex.h"
#include "wave/mixer_channel.h"
#include "wave/stream_queue.h"
#include "wave/trace.h"
#include "wave/waits.h"
#include "wave/wave_streams.h"

namespace mv::wave {
namespace {

namespace wc = wave_command;

// What suspend() answers while a stream is still open, in place of a close result.
constexpr LONG kStreamOpen = 65;
// Compared after the top bit of the message's first parameter is masked off, so 0x80001001 also
// registers a window.
constexpr DWORD kDemoWindowMessage = 0x1001;
// A pseudo-event with this code tells whether the device can play voice
// during call progress (data 2: it cannot).
constexpr BYTE kVoiceAndCallProgressEvent = 192;

// Queries answered by a short event: the command and its reply, with the
// reply wait's factor (4: about 4.9 s, 0: about 1.5 s).
struct Query {
    DWORD code;
    BYTE reply;
    int factor;
};
constexpr Query kQueries[] = {{1, 192, 0},  {8, 200, 0},  {17, 193, 0}, {24, 201, 0},
                              {40, 202, 0}, {56, 203, 4}, {72, 204, 0}, {88, 205, 0}};

// Null means the code is not a query, and channel_command goes on to its switch.
const Query* query_of(DWORD code) {
    for (const Query& q : kQueries)
        if (q.code == code) return &q;
    return nullptr;
}

// A missing key or value, a type other than REG_DWORD and a number other than 1 all read as off.
// The type is checked as well as the result, because a short value of another type would also fit
// the four bytes.
bool demo_setting_on() {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kWaveDriverKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 0, size = sizeof value, type = 0;
    const bool read = RegQueryValueEx(key, kDemoModeValue, nullptr, &type,
                                      reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                      type == REG_DWORD;
    RegCloseKey(key);
    return read && value == 1;
}

// The open streams of a direction (in every process), and the last of them.
int open_streams(Direction d, LONG* last = nullptr) {
    Side s = side(d);
    int count = 0;
    // Held for the whole walk, so that the count and the last slot describe one state of the
    // table.
    DriverLock lock;
    for (LONG i = 0; i < kSlotCount; ++i) {
        // A process that died can leave its slot marked in use; such a slot is not counted. With
        // no stream counted `last` keeps the caller's value, which is why hold_ip presets it to
        // kNoSlot.
        if (!s.slots[i].in_use || !s.slots[i].wave || !owner_running(s.slots[i])) continue;
        ++count;
        if (last) *last = i;
    }
    return count;
}

// The inverse of the flag that demo_message writes for pseudo-event 192.
bool cannot_do_voice_and_call_progress() {
    return !shared_load(record().voice_and_call_progress);
}

// Posted rather than sent, so the caller does not wait for the window; with no window registered
// nothing happens.
void post_to_demo(WPARAM code) {
    if (const HWND demo = shared_load(record().demo_window))
        PostMessage(demo, kHiddenMessage, code, 0);
}

// Any command without a rule of its own: its low byte and the parameter's go
// to the device.
LONG plain_command(DWORD code, DWORD parameter) {
    // A closed device gives 1 here, apart from the 0 and -1 that send_device_command returns.
    if (!device_is_open()) return 1;
    return send_device_command(static_cast<BYTE>(code), static_cast<BYTE>(parameter));
}

// The wait is set up before the command is sent, so a quick reply is not missed. A closed device,
// a failed send and a timeout all give 0, which the caller cannot tell from a reply whose data
// byte is 0.
LONG ask_device(const Query& q, DWORD parameter) {
    if (!device_is_open()) return 0;
    ReplyWait wait(q.reply);
    if (send_device_command(static_cast<BYTE>(q.code), static_cast<BYTE>(parameter)) != 0) return 0;
    BYTE reply = 0;
    return wait.wait(q.factor, &reply) == 0 ? reply : 0;
}

// Success is reported by returning the command code itself, 33 or 49, and the data byte of the
// event is dropped. Command 33 waits for event 226 and command 49 for event 227. A closed device
// gives 0; a failed send or a timeout gives -1.
LONG ask_long(DWORD code, DWORD parameter) {
    if (!device_is_open()) return 0;
    ReplyWait wait(code == 33 ? 226 : 227);
    if (send_device_command(static_cast<BYTE>(code), static_cast<BYTE>(parameter)) != 0) return -1;
    BYTE length = 0;
    return wait.wait(0, &length) == 0 ? static_cast<LONG>(code) : -1;
}

LONG volume(bool playback, DWORD parameter) {
    DriverRecord& r = record();
    const WORD level = static_cast<WORD>(parameter);
    // The kernel driver reads only the low byte: a level above 32 is refused
    // before anything is kept or sent.
    if (level > 32) {
        trace("!Volume %u out of range", static_cast<unsigned>(level));
        return 0;
    }
    {
        DriverLock lock;
        // A countdown at 0 starts at the number of notify threads, and one still running is left
        // as it is, while the notice counter rises with each accepted level. This comes before the
        // suspend check, so a level refused by suspension is still announced.
        WORD& countdown = playback ? r.playback_countdown : r.recording_countdown;
        if (countdown == 0) countdown = r.notify_threads;
        ++(playback ? r.playback_notices : r.recording_notices);
    }
    if (suspended()) return 0;
    // Read before the level is set, since it decides the result: 1 for an open device, 0 for a
    // closed one. With the device closed, the level is still kept as the requested one.
    const bool open = device_is_open();
    if (playback)
        set_playback_volume(level);
    else
        set_recording_volume(level);
    return open ? 1 : 0;
}

// Refuses while a stream is open in either direction, then ends a pending reply wait, closes the
// device and marks the driver suspended. A failed close leaves the flag clear, so commands still
// go through.
LONG suspend() {
    DriverRecord& r = record();
    if (open_streams(Direction::Out) > 0 || open_streams(Direction::In) > 0) {
        trace("!SUSPEND [%s][%s]", program_listing(Direction::Out).c_str(),
              program_listing(Direction::In).c_str());
        return kStreamOpen;
    }
    if (const BYTE awaited = shared_load(r.awaited_code)) {
        trace(" @@@@@@ SUSPEND_COM while waiting for event [;E%x] @@@@@@", awaited);
        end_reply_wait();
    }
    const LONG rc = close_device(kOpenResume, &r.device);
    if (rc == 0) shared_store(r.suspended, Flag{1});
    return rc;
}

// The flag is cleared before the open because send_device_command refuses everything while it is
// set, and open_device sends the restored settings that way. A failed open sets it again. If
// suspend() found the device already closed, open_device returns 0 without opening it.
LONG resume() {
    DriverRecord& r = record();
    shared_store(r.suspended, Flag{0});
    const LONG rc = open_device(kOpenResume, &r.device);
    if (rc != 0) shared_store(r.suspended, Flag{1});
    return rc;
}

// A thread still waiting for a device reply is released before the close, so that it does not sit
// out its timeout on a closed device.
LONG close_for(int kind, const char* text) {
    DriverRecord& r = record();
    if (shared_load(r.awaited_code)) {
        trace("%s", text);
        end_reply_wait();
    }
    return close_device(kind, &r.device);
}

// Setting the loop count to 0 ends the repetition; the result is how many slots were looping, so 0
// means there was no tone to stop.
LONG stop_tone() {
    DriverRecord& r = record();
    LONG stopped = 0;
    DriverLock lock;
    for (StreamSlot& s : r.wave_out) {
        if (s.loop_count > 0) ++stopped;
        s.loop_count = 0;
    }
    return stopped;
}

// Parameters 28, 30 and 31 are remembered in diagnostics_state once the device link accepts them;
// other values are passed on and not remembered.
LONG diagnostics(DWORD parameter) {
    DriverRecord& r = record();
    const BYTE p = static_cast<BYTE>(parameter);
    if (!device_is_open()) return 1;
    if (p != 28 && p != 30 && p != 31) return send_device_command(kDiagnosticsCommand, p);
    const bool held = shared_load(r.held_playback_slot) != kNoSlot ||
                      shared_load(r.held_recording_slot) != kNoSlot;
    // With playback buffers queued on a device that cannot play voice during call progress, 28 and
    // 31 are recorded but not sent, and the caller still gets 0. A held slot lifts this. For
    // example, 28 with one buffer queued and no slot held sets the state to 28 and sends nothing;
    // hold_ip may send it later.
    if ((p == 28 || p == 31) && open_streams(Direction::Out) > 0 &&
        queued_count(Direction::Out) > 0 && cannot_do_voice_and_call_progress() && !held) {
        trace(" ###### START/STOP diagnostics (%x) SKIPPED ######", p);
        shared_store(r.diagnostics_state, WORD{p});
        return 0;
    }
    if (const LONG rc = send_device_command(kDiagnosticsCommand, p)) return rc;
    trace(" ###### START/STOP diagnostics (%x) ######", p);
    shared_store(r.diagnostics_state, WORD{p});
    return 0;
}

// Picks one playback and one recording slot to hold. At least one open stream is needed in each
// direction; a full-duplex pair then takes precedence, and without one there must be exactly one
// stream each way. Two playback streams and one recording stream without a pair give -1.
LONG hold_ip() {
    DriverRecord& r = record();
    LONG last_out = kNoSlot, last_in = kNoSlot;
    int out = open_streams(Direction::Out, &last_out);
    int in = open_streams(Direction::In, &last_in);
    if (out == 0 || in == 0) {
        trace("!ERROR - HOLD-IP (1) (in=%d,out=%d)", in, out);
        return -1;
    }
    {
        DriverLock lock;
        if (r.fdx_playback_slot != kNoSlot && r.fdx_recording_slot != kNoSlot) {
            trace(" HOLD-IP OK (FDX) %d,%d", static_cast<int>(r.fdx_playback_slot),
                  static_cast<int>(r.fdx_recording_slot));
            last_out = r.fdx_playback_slot;
            last_in = r.fdx_recording_slot;
            out = in = 1;
            // Cleared so that the assignment further down takes the full-duplex pair even if other
            // slots were held before.
            r.held_playback_slot = kNoSlot;
            r.held_recording_slot = kNoSlot;
        }
    }
    if (out != 1 || in != 1) {
        trace("!ERROR - HOLD-IP (2) (in=%d,out=%d)", in, out);
        return -1;
    }
    if (diagnostics_in_the_way()) {
        // The value last kept by diagnostics(), which may have been recorded without being sent.
        const WORD state = shared_load(r.diagnostics_state);
        trace(" @@@@@@ START diagnostics (%x) @@@@@@", state);
        send_device_command(kDiagnosticsCommand, static_cast<BYTE>(state));
    }
    {
        DriverLock lock;
        // Without a full-duplex pair, a repeated call keeps the slots already held.
        if (r.held_playback_slot == kNoSlot) r.held_playback_slot = last_out;
        if (r.held_recording_slot == kNoSlot) r.held_recording_slot = last_in;
    }
    post_to_demo(wc::kHoldIpStreamsOn);
    return 0;
}

// The slots are released before diagnostics are stopped. The word diagnostics_state is left alone
// here, so a later hold_ip can send the same value again.
LONG end_hold_ip() {
    DriverRecord& r = record();
    post_to_demo(wc::kHoldIpStreamsOff);
    {
        DriverLock lock;
        r.held_playback_slot = kNoSlot;
        r.held_recording_slot = kNoSlot;
    }
    if (diagnostics_in_the_way()) {
        trace(" @@@@@@ STOP diagnostics @@@@@@");
        send_device_command(kDiagnosticsCommand, static_cast<BYTE>(kDiagnosticsStopped));
    }
    return 0;
}

// The held playback slot's client is given the header back, by the slot's
// own process (the header and the callback are that process's).
LONG held_header_done(DWORD header) {
    DriverRecord& r = record();
    DriverLock lock;
    const LONG slot = r.held_playback_slot;
    // With no slot held, or the slot freed since, there is nobody to hand the header to, and the
    // answer is still 0.
    if (!valid_slot(slot) || !r.wave_out[slot].in_use) return 0;
    StreamSlot& s = r.wave_out[slot];
    s.done_header = header;
    s.chores |= kChoreHeaderDone;
    return 0;
}

LONG hidden_handle(DWORD parameter) {
    DriverRecord& r = record();
    const HWND named = static_cast<HWND>(parameter);
    // Only the hidden application's own window (or none, at its end).
    if (named && named != FindWindow(hidden_channel::kWindowClass, nullptr)) {
        trace("!PV_CMD_HIDDEN_HANDLE = %d is not the hidden window", static_cast<int>(parameter));
        return -1;
    }
    shared_store(r.hidden_window, named);
    if (parameter) trace(" PV_CMD_HIDDEN_HANDLE = %d", static_cast<int>(parameter));
    return 0;
}

}  // namespace

// Commands do not run beside an open or close in another process or thread: the function waits for
// it first, and on a timeout returns 0 without carrying out the command. Query codes are answered
// before the switch and never reach it.
LONG channel_command(DWORD code, DWORD parameter) {
    DriverRecord& r = record();
    // Comes first, as an open or close whose process has died would otherwise hold up this command
    // until the timeout.
    forget_dead_open_close();
    if (shared_load(r.open_close) != kIdle) {
        trace(" HandleMessageFromUser: Waiting for Open/Close Dev...");
        if (open_close_wait(1, &r.open_close) != 0) {
            trace("! HandleMessageFromUser: Open/Close Dev timed-out !");
            return 0;
        }
        trace(" HandleMessageFromUser: Open/Close Dev done !");
    }
    if (const Query* q = query_of(code)) return ask_device(*q, parameter);
    switch (code) {
        case wc::kHiddenHandle:
            return hidden_handle(parameter);
        case wc::kTraceListBox:
            shared_store(r.trace_list_box, static_cast<HWND>(parameter));
            return 0;
        // These codes are accepted and have no effect.
        case wc::kComPort:
        case 4293:
        case 4311:
            return 0;
        case wc::kSuspendCom:
            return suspend();
        case wc::kResumeCom:
            return resume();
        case wc::kVoiceSuspend:
            shared_store(r.voice_suspended, Flag{1});
            return 0;
        case wc::kVoiceResume:
            shared_store(r.voice_suspended, Flag{0});
            return 0;
        case wc::kOpenCom:
            // This kind of open also sets held_for_hidden, so the device stays open when the last
            // wave stream closes, until the matching close command.
            return open_device(kOpenForHidden, &r.device);
        case wc::kCloseCom:
            return close_for(kOpenForHidden, " @@@@@@ CLOSE_COM while waiting for event @@@@@@");
        case wc::kOpenForQuery:
            return open_device(kOpenForQuery, &r.device);
        case wc::kCloseAfterQuery:
            return close_for(kOpenForQuery,
                             " @@@@@@ CLOSE_FOR_QUERY while waiting for event @@@@@@");
        case wc::kResetWaveOut:
            full_reset(Direction::Out);
            return 0;
        case wc::kResetWaveIn:
            full_reset(Direction::In);
            return 0;
        case wc::kWaveCanSwitchLine:
            // Read by restore_settings, which sends command 10 after the asynchronous open event
            // when this word is not 0.
            shared_store(r.open_with_command_10, static_cast<WORD>(parameter));
            return 0;
        case wc::kStopTone:
            return stop_tone();
        case wc::kOpenWaveOutStreams:
            return open_streams(Direction::Out);
        case wc::kHoldIpStreamsOn:
            return hold_ip();
        case wc::kHoldIpStreamsOff:
            return end_hold_ip();
        case wc::kHeldStreamDone4274:
            return held_header_done(parameter);
        case wc::kResetIsSync:
            trace(" *** RESET is SYNC !!!");
            return 0;
        case 33:
        case 49:
            return ask_long(code, parameter);
        case 11:
        case 27:
            // Kept even while the device is closed, because restore_settings sends the last of
            // these two codes again after an open. The result here is 1 for sent and 0 for not
            // sent, the reverse of send_device_command.
            shared_store(r.line_mode_command, static_cast<WORD>(code));
            if (!device_is_open()) return 0;
            return send_device_command(static_cast<BYTE>(code), static_cast<BYTE>(parameter)) == 0
                       ? 1
                       : 0;
        case 12:
        case 28:
        case 44:
        case 60:
        case 76:
            // The flag follows the request, not the device: it changes even if the command then
            // finds the device closed. Command 124 clears it.
            shared_store(r.hardware_tone, Flag{1});
            return plain_command(code, parameter);
        case 124:
            shared_store(r.hardware_tone, Flag{0});
            return plain_command(code, parameter);
        case 32:
            return device_version_query();
        case 231:
            return volume(false, parameter);
        case 247:
            return volume(true, parameter);
        case kDiagnosticsCommand:
            return diagnostics(parameter);
        default:
            return plain_command(code, parameter);
    }
}

LONG demo_message(DWORD first, DWORD second) {
    DriverRecord& r = record();
    if ((first & 0x7FFFFFFFu) == kDemoWindowMessage) {
        const HWND demo = static_cast<HWND>(second);
        // A zero handle is let through and unregisters the demo window, which also ends demo mode
        // in the device link; a handle that names no window is refused.
        if (demo && !IsWindow(demo)) return -1;
        shared_store(r.demo_window, demo);
        trace(" #$#$#$#$ PvDemo hWnd=%x #$#$#$#$", static_cast<unsigned>(second));
        return 0;
    }
    const BYTE code = static_cast<BYTE>(first);
    const BYTE data = static_cast<BYTE>(second);
    trace(" Pseudo-event sent by PvDemo=;E%x,%x", code, data);
    if (code == kVoiceAndCallProgressEvent) {
        const bool can = data != 2;
        // The exchange returns the former value in the same step, so a change is traced once and a
        // repeated event is not traced again.
        const Flag was = std::atomic_ref<Flag>(r.voice_and_call_progress).exchange(can ? 1 : 0);
        if (can && !was) trace(" ****** Can do Voice-Out & Call-Progress !!! ******");
        if (!can && was) trace(" ****** Can NOT do Voice-Out & Call-Progress !!! ******");
    }
    // Event 192 is handed on as well, after its flag has been updated.
    hand_on_pseudo_event(code, data);
    return 0;
}

// The registry is read on each call, so a changed setting counts from the next call on.
bool demo_mode_allowed() {
    return demo_setting_on();
}

}  // namespace mv::wave
