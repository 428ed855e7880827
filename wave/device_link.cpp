/*
 * Opens, closes and commands the one device that several processes share through the driver
 * record. The process that opened it owns the handle; other processes leave commands, volume
 * levels and close requests in the record, and work_off_pending carries them out in the opener. A
 * wave open returns once the port is open and leaves event 0x7F to wait_for_async_open, while the
 * other kinds wait for it themselves. OpenCloseScope marks a running open or close for everyone
 * else. With a demo window registered, commands are posted to that window instead.
 */
#include "wave/device_link.h"
#include "platform/kobj/kernel_objects.h"

#include <optional>

#include "kernel/core/lumo_codes.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/loader/process.h"
#include "platform/window/window.h"
#include "wave/driver_state.h"
#include "wave/event_thread.h"
#include "wave/trace.h"
#include "wave/waits.h"

namespace mv::wave {
namespace {

using namespace mv::kernel;

constexpr DWORD kBothDirections = kReceiveBit | kTransmitBit;
// The longest time ask_opener_to_close waits for the opener, in steps of 10 ms.
constexpr int kCloseAskMs = 3000;

// Counts nested scopes on this thread, so that an inner one does not mark the outer operation as
// finished.
thread_local int t_open_close_depth = 0;

// Marks a running open or close for the other processes (the open/close word
// at 0) for as long as the outermost one runs on this thread.
class OpenCloseScope {
  public:
    // The process id and start time are stored under the same lock as the word, so a process that
    // finds the word busy can check whether its owner still runs.
    explicit OpenCloseScope(bool closing) : closing_(closing) {
        DriverRecord& r = record();
        if (t_open_close_depth++ == 0) {
            DriverLock lock;
            r.open_close_pid = own_pid();
            r.open_close_start = own_start();
            shared_store(r.open_close, LONG{0});
        }
        // Set at any depth, so a close nested in another operation is marked too.
        if (closing_) shared_store(r.closing, Flag{1});
    }
    // The closing flag goes first and the open/close word last, so whoever sees the word idle no
    // longer finds this close marked.
    ~OpenCloseScope() {
        DriverRecord& r = record();
        if (closing_) shared_store(r.closing, Flag{0});
        if (--t_open_close_depth == 0) {
            DriverLock lock;
            r.open_close_pid = 0;
            shared_store(r.open_close, kIdle);
        }
    }
    OpenCloseScope(const OpenCloseScope&) = delete;
    OpenCloseScope& operator=(const OpenCloseScope&) = delete;

  private:
    bool closing_;
};

// The byte count is dropped. On false the reason is in GetLastError, which a caller has to read
// before it traces or makes another system call.
bool control(HANDLE h, DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size) {
    DWORD n = 0;
    return DeviceIoControl(h, code, const_cast<void*>(in), in_size, out, out_size, &n, nullptr) !=
           FALSE;
}

bool control_word(HANDLE h, DWORD code, DWORD word) {
    return control(h, code, &word, sizeof word, nullptr, 0);
}

// 0 stands for a version the device did not give.
DWORD read_version(HANDLE h) {
    DWORD v = 0;
    return control(h, LUMO_GET_VERSION, nullptr, 0, &v, sizeof v) ? v : 0;
}

// Decided by a registered window alone; the registry setting is not consulted here.
bool demo_mode() {
    return shared_load(record().demo_window) != 0;
}

// The record's device fields as a closed device has them.
void forget_device(int kind) {
    // The fields are written plainly, so the caller must hold DriverLock. Queued commands are
    // dropped with the device and do not reach the next open. Only kOpenResume sets
    // closed_by_suspend, without which open_device does nothing for a resume.
    DriverRecord& r = record();
    r.device = INVALID_HANDLE_VALUE;
    r.opener_pid = 0;
    r.opener_start = 0;
    r.commands_pending = 0;
    r.pending_first = 0;
    r.await_async_open = 0;
    r.close_request = 0;
    if (kind == kOpenResume) r.closed_by_suspend = 1;
}

// The close sequence on the opener's handle. `forced`: every step is tried
// and the handle always goes (a failed open leaves nothing open).
LONG shut_device(int kind, bool forced) {
    DriverRecord& r = record();
    const HANDLE h = r.device;
    const BYTE close_command = 2;
    // Unforced, a refused step returns 1 with the handle still open and the record unchanged, so
    // the device still counts as open and the close can be tried again.
    if (!control(h, LUMO_COMMAND, &close_command, 1, nullptr, 0) && !forced) return 1;
    control_word(h, LUMO_FLOW_CONTROL, kBothDirections | 1);
    DWORD word = 0;
    const bool port_closed = control(h, LUMO_CLOSE_PORT, nullptr, 0, &word, sizeof word);
    // Runs even if closing the port failed; the two results are judged together afterwards.
    const bool reset = control(h, LUMO_RESET_ALL, nullptr, 0, &word, sizeof word);
    if ((!port_closed || !reset) && !forced) return 1;
    if (!CloseHandle(h)) {
        trace("!CloseHandle ERROR %.08lx", static_cast<unsigned long>(GetLastError()));
        if (!forced) return kOpenBadHandle;
    }
    DriverLock lock;
    // Done after the handle is closed, so the record names this process as opener for as long as
    // the handle exists.
    forget_device(kind);
    return 0;
}

// A failed open closes the device again as the same kind.
void discard_device(int kind, bool port_open) {
    // If the port never opened, closing the handle is enough; otherwise the whole close sequence
    // is forced through. For kOpenResume, forget_device sets closed_by_suspend again, so a later
    // resume can retry. For kOpenForHidden, the hold that open_device took is given back.
    DriverRecord& r = record();
    if (port_open) {
        shut_device(kind, true);
    } else {
        CloseHandle(r.device);
        DriverLock lock;
        forget_device(kind);
    }
    if (kind == kOpenForHidden) {
        DriverLock lock;
        r.held_for_hidden = 0;
    }
}

// The handle value in the record is valid only in the opener's process, so another process needs
// its own copy. The caller owns that copy, and close_device closes it. `out` is not written on
// failure.
LONG duplicate_for_stream(HANDLE* out) {
    DriverRecord& r = record();
    const HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, shared_load(r.opener_pid));
    if (!process) return kOpenBadHandle;
    HANDLE copy = 0;
    const BOOL ok = DuplicateHandle(process, shared_load(r.device), GetCurrentProcess(), &copy, 0,
                                    FALSE, DUPLICATE_SAME_ACCESS);
    // Needed only for the duplication, so it is closed whether or not that worked.
    CloseHandle(process);
    if (!ok) return kOpenBadHandle;
    *out = copy;
    return 0;
}

// Demo mode: a registered demo window stands in for the device.
LONG open_demo() {
    DriverRecord& r = record();
    if (!PostMessage(shared_load(r.demo_window), kHiddenMessage, 63, 0)) return kOpenBadHandle;
    DriverLock lock;
    if (r.device == INVALID_HANDLE_VALUE) {
        // A device of 0 means open without a real handle. With an opener id of 0 as well,
        // device_is_open is true in every process while in_opener_process is false, so no control
        // is tried on it.
        r.device = 0;
        r.opener_pid = 0;
    }
    return 0;
}

// The device counts as closed even if the message cannot be posted; the -1 reports only the failed
// post.
LONG close_demo() {
    DriverRecord& r = record();
    {
        DriverLock lock;
        r.device = INVALID_HANDLE_VALUE;
    }
    return PostMessage(shared_load(r.demo_window), kHiddenMessage, 63, 1) ? 0 : -1;
}

// Steps 8 of an open and the restore after event 0x7F.
void restore_settings(bool after_async_open) {
    DriverRecord& r = record();
    if (after_async_open && shared_load(r.open_with_command_10)) send_device_command(10, 0, 1);
    WORD playback, recording;
    {
        // The levels are copied out first, so the lock is not held during the device calls that
        // follow.
        DriverLock lock;
        playback = r.playback_volume_requested;
        recording = r.recording_volume_requested;
    }
    set_playback_volume(playback);
    set_recording_volume(recording);
    send_device_command(static_cast<BYTE>(shared_load(r.line_mode_command)), 0, 1);
    // After event 0x7F command 18 ends the sequence. In the other case open_device sends 18
    // itself, and what remains is to send the flow control word for both directions, which a wave
    // open has already done.
    if (after_async_open)
        send_device_command(18, 0, 1);
    else if (in_opener_process())
        control_word(r.device, LUMO_FLOW_CONTROL, kBothDirections);
}

// Appends to a ring that starts at pending_first. With pending_first on the last entry and one
// command waiting, the next one goes to index 0. A full ring refuses the new command and
// overwrites nothing.
bool keep_pending(BYTE code, BYTE parameter) {
    DriverRecord& r = record();
    DriverLock lock;
    if (r.commands_pending >= kPendingCommands) return false;
    const DWORD at = (r.pending_first + r.commands_pending) % kPendingCommands;
    r.pending_commands[at][0] = code;
    r.pending_commands[at][1] = parameter;
    ++r.commands_pending;
    return true;
}

// The level takes one of three ways: with the device closed it is kept for restore_settings, in
// the opener it goes straight to the device, and otherwise it is marked pending for
// work_off_pending. A level above 32 is dropped and leaves the record unchanged.
void set_volume(bool playback, WORD value) {
    if (value > 32) return;
    DriverRecord& r = record();
    Flag& pending = playback ? r.playback_volume_pending : r.recording_volume_pending;
    WORD& requested = playback ? r.playback_volume_requested : r.recording_volume_requested;
    WORD& current = playback ? r.playback_volume_current : r.recording_volume_current;
    if (!device_is_open()) {
        DriverLock lock;
        requested = value;
        return;
    }
    if (in_opener_process() && !demo_mode()) {
        // One word carries both the direction bit and the level: playback at 20 is kTransmitBit |
        // 20.
        const DWORD word = (playback ? kTransmitBit : kReceiveBit) | value;
        if (control_word(r.device, LUMO_SET_VOLUME, word)) {
            DriverLock lock;
            current = value;
            pending = 0;
            return;
        }
    }
    // Reached from another process, in demo mode, or when the opener's own control failed.
    DriverLock lock;
    pending = 1;
    requested = value;
}

// Leaves the kind in the record and waits for close_serial to change, which tells that the opener
// has answered. One request can stand at a time; a second one gets 1 at once, the same result as a
// timeout.
LONG ask_opener_to_close(int kind) {
    DriverRecord& r = record();
    DWORD serial = 0;
    {
        DriverLock lock;
        if (r.close_request) return 1;
        r.close_request = static_cast<DWORD>(kind);
        // Read under the same lock that places the request, so an answer cannot slip in between
        // and be missed.
        serial = r.close_serial;
    }
    for (int waited = 0; waited < kCloseAskMs; waited += 10) {
        if (shared_load(r.close_serial) != serial) return shared_load(r.close_result);
        // The device may also have been closed without an answer, for example because its opener
        // died; the aim is reached then too.
        if (!device_is_open()) return 0;
        Sleep(10);
    }
    DriverLock lock;
    // A request that timed out is withdrawn, so the opener does not close the device long after
    // the caller gave up.
    if (r.close_request == static_cast<DWORD>(kind)) r.close_request = 0;
    return 1;
}

}  // namespace

// More than a read: if the opener's process is gone, the record is put back to the closed state,
// so a crashed opener does not block the next open.
bool device_is_open() {
    DriverRecord& r = record();
    if (shared_load(r.device) == INVALID_HANDLE_VALUE) return false;
    const DWORD pid = shared_load(r.opener_pid);
    if (pid == 0 || pid == own_pid()) return true;
    // The start time tells the opener from a later process that was given the same id.
    if (process_running(pid, r.opener_start)) return true;
    DriverLock lock;
    // Checked again under the lock, as another process may have cleaned up or opened the device
    // anew in the meantime.
    if (r.opener_pid == pid && r.device != INVALID_HANDLE_VALUE) {
        forget_device(0);
        r.held_for_hidden = 0;
        r.closed_by_suspend = 0;
    }
    return false;
}

// Controls on r.device depend on this, as the stored handle value means nothing in another
// process.
bool in_opener_process() {
    DriverRecord& r = record();
    return shared_load(r.opener_pid) == own_pid() && shared_load(r.device) != INVALID_HANDLE_VALUE;
}

HANDLE opener_handle() {
    return in_opener_process() ? shared_load(record().device) : INVALID_HANDLE_VALUE;
}

// A process that dies inside an OpenCloseScope never runs its destructor, and the word would stay
// busy. This resets it, after checking under the lock that the same process is still recorded.
void forget_dead_open_close() {
    DriverRecord& r = record();
    if (shared_load(r.open_close) == kIdle) return;
    const DWORD pid = shared_load(r.open_close_pid);
    if (pid == 0 || process_running(pid, shared_load(r.open_close_start))) return;
    DriverLock lock;
    if (r.open_close_pid == pid) {
        r.open_close_pid = 0;
        r.closing = 0;
        shared_store(r.open_close, kIdle);
    }
}

// Returns 0 or an error code. `out` is written for the two wave kinds alone; for the others the
// handle is found in the record. If the device is already open, a wave stream gets the opener's
// handle or a duplicate, and a query open changes nothing.
LONG open_device(int kind, HANDLE* out) {
    if (kind < kOpenWaveIn || kind > kOpenForQuery || !out) return kOpenBadHandle;
    OpenCloseScope scope(false);
    DriverRecord& r = record();
    const bool open = device_is_open();
    if ((kind == kOpenWaveIn || kind == kOpenWaveOut) && open) {
        if (in_opener_process() || demo_mode()) {
            *out = shared_load(r.device);
            return 0;
        }
        return duplicate_for_stream(out);
    }
    if (kind == kOpenForQuery && open) return 0;
    {
        DriverLock lock;
        // A resume reopens only what a suspend closed; otherwise it succeeds without doing
        // anything.
        if (kind == kOpenResume && !r.closed_by_suspend) return 0;
        if (kind == kOpenForHidden) r.held_for_hidden = 1;
        r.closed_by_suspend = 0;
    }
    if (!open) {
        if (demo_mode()) {
            // In demo mode a wave stream does not open the device itself; it succeeds only after
            // another kind of open has marked it open.
            if (kind <= kOpenWaveOut) return kOpenBadHandle;
            if (LONG rc = open_demo(); rc != 0) return rc;
            send_device_command(18, 0, 1);
            return 0;
        }
        // Share mode 0 asks for exclusive use, which is why streams in other processes get
        // duplicates of this handle.
        const HANDLE h = CreateFile(kDeviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
        if (h == INVALID_HANDLE_VALUE) {
            trace("!CreateFile ERROR %.08lx", static_cast<unsigned long>(GetLastError()));
            // The flags changed above are put back, so a failed hidden open holds nothing and a
            // later resume can try again.
            if (kind == kOpenForHidden) {
                DriverLock lock;
                r.held_for_hidden = 0;
            }
            if (kind == kOpenResume) {
                DriverLock lock;
                r.closed_by_suspend = 1;
            }
            return kOpenNoDevice;
        }
        {
            // Recorded before the port opens, so that in_opener_process is already true for the
            // calls below.
            DriverLock lock;
            r.device = h;
            r.opener_pid = own_pid();
            r.opener_start = own_start();
            ++r.open_count;
        }
        // Awaited from before the port opens: an event request of an earlier
        // open, issued again, may bring the event early.
        std::optional<ReplyWait> reply;
        if (kind >= kOpenResume) reply.emplace(kAsyncOpenEvent);
        DWORD status = 0;
        if (!control(h, LUMO_OPEN_PORT, nullptr, 0, &status, sizeof status)) {
            // A failed control hands back no output: its error is the result.
            const DWORD error = GetLastError();
            trace("!LUMO_OPEN_PORT: LastError=%ld !", static_cast<long>(error));
            reply.reset();
            discard_device(kind, false);
            return static_cast<LONG>(error);
        }
        arm_event_requests();
        if (kind <= kOpenWaveOut) {
            trace(" ***** Mervanto device OPEN (wave) !!! *****");
            shared_store(r.device_version, read_version(h));
            control_word(h, LUMO_FLOW_CONTROL, kBothDirections);
            // The wave open does not wait for event 0x7F; this flag tells wait_for_async_open that
            // it is still due.
            shared_store(r.await_async_open, Flag{1});
            *out = h;
            return 0;
        }
        BYTE ignored = 0;
        // The event gets two chances: a first wait, then one reset and a second wait with a
        // smaller factor. If the reset or the second wait fails, the device is closed again.
        if (reply->wait(2, &ignored) != 0) {
            trace("!Timeout in LUMO_OPEN_PORT, trying RESET...");
            DWORD word = 0;
            if (!control(h, LUMO_RESET, nullptr, 0, &word, sizeof word)) {
                trace("!Error sending RESET");
                reply.reset();
                discard_device(kind, true);
                return kOpenNoReset;
            }
            reply->again();
            if (reply->wait(1, &ignored) != 0) {
                trace("!Timeout in LUMO_OPEN_PORT, again !!!");
                reply.reset();
                discard_device(kind, true);
                return kOpenNoAsyncOpen;
            }
        }
        reply.reset();
        trace(" ***** Mervanto device OPEN !!! *****");
        shared_store(r.device_version, read_version(h));
        // A query open leaves volume and line mode as they are.
        if (kind == kOpenResume || kind == kOpenForHidden) restore_settings(false);
    }
    // Also reached by a resume or hidden open that found the device already open.
    send_device_command(18, 0, 1);
    return 0;
}

LONG close_device(int kind, HANDLE* field) {
    if (kind < kOpenWaveIn || kind > kOpenForQuery) return kOpenBadHandle;
    OpenCloseScope scope(true);
    DriverRecord& r = record();
    if (kind == kOpenWaveIn || kind == kOpenWaveOut) {
        if (field && *field != INVALID_HANDLE_VALUE) {
            // A duplicate belongs to this stream and is closed here. The opener's own handle is
            // left for shut_device, which still needs it, and 0 is the demo device, which has no
            // handle.
            const bool duplicate = !in_opener_process() || *field != shared_load(r.device);
            if (duplicate && *field != 0) CloseHandle(*field);
        }
        if (field) *field = INVALID_HANDLE_VALUE;
        // The last direction to close takes the device with it: closing playback while a recording
        // stream is open returns 0 and leaves the device open.
        const Flag other = kind == kOpenWaveOut ? shared_load(r.in_markers.any_open)
                                                : shared_load(r.out_markers.any_open);
        if (other) return 0;
    }
    bool held = false;
    {
        DriverLock lock;
        r.closed_by_suspend = 0;
        // Read before it is cleared, since a wave close must leave the device open while the
        // hidden application holds it.
        held = r.held_for_hidden != 0;
        if (kind == kOpenForHidden) r.held_for_hidden = 0;
    }
    if (held && (kind == kOpenWaveIn || kind == kOpenWaveOut)) return 0;
    if (!device_is_open()) return 0;
    if (demo_mode()) return close_demo();
    // The real handle lives in the opener's process, so the close has to happen there.
    if (!in_opener_process()) return ask_opener_to_close(kind);
    return shut_device(kind, false);
}

// 0 means sent or queued, not carried out: from another process, or after a failed control, the
// command waits in the ring for work_off_pending. The demo window is tried before the suspend and
// open checks, so in demo mode neither applies.
LONG send_device_command(BYTE code, BYTE parameter, int bytes) {
    DriverRecord& r = record();
    if (const HWND demo = shared_load(r.demo_window))
        return PostMessage(demo, kHiddenMessage, code, parameter) ? 0 : -1;
    if (shared_load(r.suspended)) {
        trace("!SendVxDMessage - suspened !!!");
        return -1;
    }
    if (!device_is_open()) return -1;
    trace(" Command=;C%x,%x", code, parameter);
    if (in_opener_process()) {
        const BYTE command[2] = {code, parameter};
        // With `bytes` 1 the code goes alone, without its parameter.
        if (control(r.device, LUMO_COMMAND, command, bytes == 1 ? 1 : 2, nullptr, 0)) return 0;
    }
    return keep_pending(code, parameter) ? 0 : -1;
}

void set_playback_volume(WORD value) {
    set_volume(true, value);
}

void set_recording_volume(WORD value) {
    set_volume(false, value);
}

// An open device answers with the version read when it was opened. Otherwise a handle is opened
// just for the question, without opening the port or touching the record.
LONG device_version_query() {
    DriverRecord& r = record();
    if (demo_mode()) return 0;
    if (shared_load(r.suspended)) {
        trace("!SendVxDMessage - suspened !!!");
        return -1;
    }
    if (device_is_open()) return static_cast<LONG>(shared_load(r.device_version));
    const HANDLE h = CreateFile(kDeviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DWORD version = 0;
    if (!control(h, LUMO_GET_VERSION, nullptr, 0, &version, sizeof version)) {
        // Saved before the traces, which might change it.
        const DWORD error = GetLastError();
        trace("!LMO_NT_GET_VERSION: dwVer=%ld !", static_cast<long>(version));
        trace("!LMO_NT_GET_VERSION: LastError=%ld !", static_cast<long>(error));
        version = 0;
    }
    CloseHandle(h);
    return static_cast<LONG>(version);
}

MMRESULT multimedia_result(DWORD error) {
    switch (error) {
        case 0:
        // A request still under way counts as success.
        case ERROR_IO_PENDING:
            return MMSYSERR_NOERROR;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return MMSYSERR_NOTSUPPORTED;
        case ERROR_ACCESS_DENIED:
            return MMSYSERR_BADDEVICEID;
        case ERROR_NOT_ENOUGH_MEMORY:
            return MMSYSERR_NOMEM;
        case ERROR_INSUFFICIENT_BUFFER:
            return MMSYSERR_INVALPARAM;
        case ERROR_BUSY:
            return MMSYSERR_ALLOCATED;
        default:
            return MMSYSERR_ERROR;
    }
}

MMRESULT stream_flow_control(HANDLE stream, int request) {
    // 0 is the demo device, which has no handle to send a control to.
    if (stream == INVALID_HANDLE_VALUE || stream == 0) return MMSYSERR_ERROR;
    DWORD code = LUMO_FLOW_CONTROL;
    DWORD word = 0;
    // Requests 0 and 1 set the low bit beside the receive or transmit bit, and 2 and 3 send the
    // same direction bits without it. Requests 4 and 5 use the extended reset with word 1 or 2.
    switch (request) {
        case 0:
            word = kReceiveBit | 1;
            break;
        case 1:
            word = kTransmitBit | 1;
            break;
        case 2:
            word = kReceiveBit;
            break;
        case 3:
            word = kTransmitBit;
            break;
        case 4:
            code = LUMO_RESET_EX;
            word = 1;
            break;
        case 5:
            code = LUMO_RESET_EX;
            word = 2;
            break;
        default:
            return MMSYSERR_INVALPARAM;
    }
    if (control_word(stream, code, word)) return MMSYSERR_NOERROR;
    const DWORD error = GetLastError();
    trace("!ERROR got %.08lx", static_cast<unsigned long>(error));
    return multimedia_result(error);
}

// Finishes what a wave open left undone. It returns at once if the event is not due; otherwise it
// waits, tries one reset and waits again, then restores the settings.
MMRESULT wait_for_async_open() {
    DriverRecord& r = record();
    if (!shared_load(r.await_async_open)) return MMSYSERR_NOERROR;
    trace(" Waiting for an ASYNC OPEN (7f)...");
    {
        ReplyWait reply(kAsyncOpenEvent);
        BYTE ignored = 0;
        // The flag is read again now that the wait exists, as the event may have come between the
        // first check and this point, and waiting for it would then time out.
        if (shared_load(r.await_async_open) && reply.wait(2, &ignored) != 0) {
            trace("!Timeout in LUMO_OPEN_PORT, trying RESET...");
            DWORD word = 0;
            // Only the opener can send the reset; in another process the first timeout is final.
            const HANDLE h = opener_handle();
            if (h == INVALID_HANDLE_VALUE ||
                !control(h, LUMO_RESET, nullptr, 0, &word, sizeof word)) {
                trace("!Error sending RESET");
                return MMSYSERR_ERROR;
            }
            reply.again();
            if (reply.wait(1, &ignored) != 0) {
                trace("!Timeout in LUMO_OPEN_PORT, again !!!");
                return MMSYSERR_ERROR;
            }
        }
    }
    trace(" Got an ASYNC OPEN (7f) !");
    // Called after the block has ended the reply wait.
    restore_after_async_open();
    return MMSYSERR_NOERROR;
}

void restore_after_async_open() {
    DriverRecord& r = record();
    // The flag is taken from 1 to 0 in one step, so if two threads get here for the same event,
    // one restores the settings and the other does nothing.
    Flag expected = 1;
    if (std::atomic_ref<Flag>(r.await_async_open).compare_exchange_strong(expected, 0))
        restore_settings(true);
}

// Runs in the opener and does nothing elsewhere or in demo mode. A close request goes first and
// ends the call; then come pending volumes and last the queued commands, in the order they were
// queued.
void work_off_pending() {
    DriverRecord& r = record();
    if (!in_opener_process() || demo_mode()) return;
    if (shared_load(r.close_request)) {
        DWORD kind = 0;
        {
            DriverLock lock;
            kind = r.close_request;
            r.close_request = 0;
        }
        // The request may have been withdrawn between the first look and the lock.
        if (kind) {
            const LONG result = shut_device(static_cast<int>(kind), false);
            DriverLock lock;
            // The result is stored before the serial changes, because the waiting process reads it
            // as soon as it sees a new serial.
            r.close_result = result;
            ++r.close_serial;
            return;
        }
    }
    if (shared_load(r.playback_volume_pending)) set_playback_volume(r.playback_volume_requested);
    if (shared_load(r.recording_volume_pending)) set_recording_volume(r.recording_volume_requested);
    while (shared_load(r.commands_pending) > 0 && in_opener_process()) {
        BYTE command[2];
        {
            DriverLock lock;
            if (r.commands_pending == 0) break;
            command[0] = r.pending_commands[r.pending_first][0];
            command[1] = r.pending_commands[r.pending_first][1];
        }
        // Sent without the lock and removed from the ring only after success. A command that fails
        // stays first in line for the next call.
        if (!control(r.device, LUMO_COMMAND, command, 2, nullptr, 0)) break;
        trace(" Command=;C%x,%x", command[0], command[1]);
        DriverLock lock;
        // The ring may have been emptied while the lock was free, and the count must not drop
        // below 0.
        if (r.commands_pending > 0) {
            r.pending_first = static_cast<WORD>((r.pending_first + 1) % kPendingCommands);
            --r.commands_pending;
        }
    }
}

// The close is forced, so the handle and the record are given up whatever the device answers. A
// process that is not the opener has nothing to release.
void release_device_of_this_process() {
    DriverRecord& r = record();
    if (!in_opener_process() || demo_mode()) return;
    OpenCloseScope scope(true);
    shut_device(kOpenForHidden, true);
    DriverLock lock;
    r.held_for_hidden = 0;
}

}  // namespace mv::wave
