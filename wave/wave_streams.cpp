/*
 * Runs a wave stream, playback or recording, from open through reset and flow control to close. A
 * stream occupies one slot in a table whose entries record the owning process, and the instance
 * value given to the client is that slot's index; close, reset and flow control check it again
 * through own_open_slot. Slot fields are read and written inside short DriverLock scopes, which
 * end before device calls, waits, thread stops and client callbacks. An open builds up slot,
 * device handle, thread and client fields in that order, and a close takes them down with the slot
 * released last.
 */
#include "wave/wave_streams.h"
#include "platform/kobj/kernel_objects.h"

#include <algorithm>
#include <cstring>

#include "platform/window/window.h"
#include "wave/audio_conversion.h"
#include "wave/device_link.h"
#include "wave/driver_state.h"
#include "wave/full_duplex.h"
#include "wave/ip_bridge.h"
#include "wave/stream_io.h"
#include "wave/trace.h"
#include "wave/waits.h"

namespace mv::wave {
namespace {


const char* message_name(Direction d, bool open) {
    if (d == Direction::Out) return open ? "WODM_OPEN" : "WODM_CLOSE";
    return open ? "WIDM_OPEN" : "WIDM_CLOSE";
}

ClientFormat client_format(const WAVEFORMATEX& f) {
    return {f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nBlockAlign};
}

// Zeroing the slot also clears in_use, so claim_slot may hand it out from this moment. The handle
// is then set by hand because its empty value is INVALID_HANDLE_VALUE, not zero.
void release_slot(Direction d, LONG slot) {
    Side s = side(d);
    DriverLock lock;
    StreamSlot& st = s.slots[slot];
    std::memset(&st, 0, sizeof st);
    st.stream_handle = INVALID_HANDLE_VALUE;
}

// Takes the first free slot for this process; kNoSlot when none.
LONG claim_slot(Direction d) {
    Side s = side(d);
    // The search and the in_use mark share one lock, so two openers cannot take the same slot.
    DriverLock lock;
    for (LONG i = 0; i < kSlotCount; ++i) {
        StreamSlot& st = s.slots[i];
        if (st.in_use) continue;
        // Clearing comes before the marks below, which it would otherwise wipe, and leaves wave at
        // zero, so own_open_slot refuses the slot until the open completes.
        std::memset(&st, 0, sizeof st);
        st.stream_handle = INVALID_HANDLE_VALUE;
        st.in_use = 1;
        st.owner_pid = own_pid();
        st.owner_start = own_start();
        return i;
    }
    return kNoSlot;
}

}  // namespace

bool suspended() {
    return shared_load(record().suspended) != 0;
}

bool diagnostics_in_the_way() {
    DriverRecord& r = record();
    return !shared_load(r.voice_and_call_progress) && shared_load(r.held_for_hidden) &&
           shared_load(r.diagnostics_state) != kDiagnosticsStopped;
}

bool voice_suspended() {
    return shared_load(record().voice_suspended) != 0;
}

// The recorded handle can outlive its window, so a nonzero value alone is not enough.
bool hidden_window_known() {
    const HWND w = shared_load(record().hidden_window);
    return w && IsWindow(w);
}

MMRESULT wait_for_open_close(Direction d, UINT message, DWORD open_flags) {
    DriverRecord& r = record();
    // Runs before the test so that an entry left by a dead opener is not waited for.
    forget_dead_open_close();
    if (shared_load(r.open_close) == kIdle) return MMSYSERR_NOERROR;
    const bool open = message == (d == Direction::Out ? WODM_OPEN : WIDM_OPEN);
    // The flags count only for an open message; a query claims no slot and touches no device, so
    // it need not wait.
    if (open && (open_flags & WAVE_FORMAT_QUERY)) {
        trace(" %s $#$#$#$ No need to wait for Open/Close Dev...", arrow(d));
        return MMSYSERR_NOERROR;
    }
    trace(" %s $#$#$#$ Waiting for Open/Close Dev...", arrow(d));
    if (open_close_wait(1, &r.open_close) != 0) return MMSYSERR_ERROR;
    trace(" %s $#$#$#$ Open/Close Dev done !", arrow(d));
    return MMSYSERR_NOERROR;
}

// Writes the slot only on success. A slot that is claimed but still being opened fails here, since
// open_stream fills wave near its end.
bool own_open_slot(Direction d, DWORD_PTR instance, LONG* slot) {
    // Compared at full pointer width before narrowing, so a large value cannot be cut down to a
    // valid index.
    if (instance >= static_cast<DWORD_PTR>(kSlotCount)) return false;
    const LONG i = static_cast<LONG>(instance);
    Side s = side(d);
    DriverLock lock;
    if (!owned_here(s.slots[i]) || !s.slots[i].wave) return false;
    *slot = i;
    return true;
}

// The smaller size wins: a 52-byte record asked for with size 32 copies 32 bytes and leaves the
// caller's memory beyond them alone.
void copy_caps(void* to, const void* from, UINT bytes, DWORD_PTR size) {
    std::memcpy(to, from, std::min<DWORD_PTR>(bytes, size));
}

DWORD open_stream(Direction d, DWORD_PTR* instance, const WAVEOPENDESC* desc, DWORD flags) {
    const bool out = d == Direction::Out;
    const char* a = arrow(d);
    // Any nonzero result from the guard goes straight back to the client.
    if (MMRESULT rc = reset_guard(d, out ? WODM_OPEN : WIDM_OPEN)) return rc;
    if (!desc || !desc->lpFormat) return MMSYSERR_INVALPARAM;
    const ClientFormat format = client_format(*desc->lpFormat);
    const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    char label[32];
    std::snprintf(label, sizeof label, "%s OPEN", a);
    if (check_format(format, out) == 0) {
        if (!query)
            trace("%s", format_trace_text(label, static_cast<int>(first_free_slot(d)), format,
                                          "BADFORMAT")
                            .c_str());
        return WAVERR_BADFORMAT;
    }
    // A query is answered by the format alone, before the instance, suspension and device checks,
    // so it can succeed while a real open would be refused.
    if (query) {
        trace("%s",
              format_trace_text(label, static_cast<int>(first_free_slot(d)), format, "FORMAT OK")
                  .c_str());
        return MMSYSERR_NOERROR;
    }
    if (!instance) return MMSYSERR_INVALPARAM;
    if (suspended()) {
        trace("!%s OPEN-SUSPENDED", a);
        return MMSYSERR_ALLOCATED;
    }
    if (out && (program_is("sndvol32.exe") || program_is("winlogon.exe"))) {
        trace(" %s OPEN *** Error: winlogon is forbidden !!! ***", a);
        return MMSYSERR_ERROR;
    }
    if (!device_is_open()) {
        trace(" %s OPEN *** Error: Device is closed !!! ***", a);
        return MMSYSERR_ERROR;
    }
    if (!hidden_window_known()) {
        trace("!%s OPEN-No Hidden Window", a);
        return out ? MMSYSERR_NODRIVER : MMSYSERR_ERROR;
    }
    if (voice_suspended()) {
        trace("!%s OPEN-VOICE SUSPENDED", a);
        return MMSYSERR_ALLOCATED;
    }
    // Dead owners' slots go first; otherwise they would make the side look busy, skip the
    // initialisation below and could keep slot 0 from a new playback.
    reclaim_dead_slots(d);
    if (!any_slot_in_use(d)) {
        trace(out ? " $#$#$#$ Wave Out Init $#$#$#$" : " $#$#$#$ Wave In Init $#$#$#$");
        reinitialise_side(d);
        if (!out) ip_mark_closed();
    }
    const LONG slot = claim_slot(d);
    if (slot == kNoSlot) {
        trace("!%s OPEN-ERR_ALLOCATED", a);
        return MMSYSERR_ALLOCATED;
    }
    // claim_slot takes the lowest free index, so a playback slot other than 0 means slot 0 was
    // already taken. Only the named program may have a second playback stream; for others the
    // fresh claim is given back.
    if (out && slot != 0 && !program_is("rallico.exe")) {
        release_slot(d, slot);
        trace("!%s OPEN-ERR_ALLOCATED (Only one allowed)", a);
        return MMSYSERR_ALLOCATED;
    }
    Side s = side(d);
    HANDLE stream = INVALID_HANDLE_VALUE;
    if (open_device(out ? kOpenWaveOut : kOpenWaveIn, &stream) != 0) {
        release_slot(d, slot);
        trace(out ? "!Open Lumo (WODM_OPEN) Error" : "!Open Lumo(WIDM_OPEN) Error");
        return MMSYSERR_ERROR;
    }
    {
        DriverLock lock;
        s.slots[slot].stream_handle = stream;
    }
    // What a failed step leaves: the duplicate, the thread.
    auto undo = [&] {
        HANDLE field = stream;
        // In the opener process the stream may be the opener's own handle, which must stay open
        // for the device; any other valid handle belongs to this stream and is closed.
        if (!in_opener_process() || field != opener_handle())
            if (field != INVALID_HANDLE_VALUE && field != 0) CloseHandle(field);
        release_slot(d, slot);
    };
    if (out && diagnostics_in_the_way()) {
        trace(" @@@@@@ STOP diagnostics @@@@@@");
        send_device_command(kDiagnosticsCommand, kDiagnosticsStopped);
    }
    if (!start_stream_thread(d, slot)) {
        undo();
        trace("!Open Lumo (%s) Error creating thread", message_name(d, true));
        return MMSYSERR_ERROR;
    }
    if (device_is_open() && stream_flow_control(stream, out ? 1 : 0) != MMSYSERR_NOERROR) {
        // The thread has to end before undo closes the handle and clears the slot under it.
        end_stream_thread(d, slot);
        undo();
        trace("!Open Lumo (%s) Error flow control", message_name(d, true));
        return MMSYSERR_ERROR;
    }
    {
        DriverLock lock;
        StreamSlot& st = s.slots[slot];
        // A nonzero wave is what makes own_open_slot accept the stream, so it is filled only after
        // device, thread and flow control have succeeded.
        st.wave = desc->hWave;
        st.callback = desc->dwCallback;
        st.instance = desc->dwInstance;
        st.open_flags = flags;
        st.loop_count = 0;
        st.format_tag = format.tag;
        st.block_align = format.block_align;
        st.sample_rate = format.rate;
        st.channels = format.channels;
        s.markers->any_open = 1;
    }
    note_stream_open(d, slot);
    *instance = static_cast<DWORD_PTR>(slot);
    trace("%s", format_trace_text(label, static_cast<int>(slot), format, "Success !").c_str());
    // Sent last, when the slot and the client's instance value are both filled in.
    client_callback(d, slot, out ? WOM_OPEN : WIM_OPEN, 0, 0);
    return MMSYSERR_NOERROR;
}

DWORD close_stream(Direction d, DWORD_PTR instance) {
    const bool out = d == Direction::Out;
    const char* a = arrow(d);
    Side s = side(d);
    if (MMRESULT rc = reset_guard(d, out ? WODM_CLOSE : WIDM_CLOSE)) return rc;
    if (suspended()) {
        trace("!%s CLOSE-SUSPENDED", a);
        return MMSYSERR_ERROR;
    }
    if (voice_suspended()) {
        trace("!%s CLOSE-VOICE SUSPENDED", a);
        return MMSYSERR_ERROR;
    }
    // Waits for a completion in progress, except on the stream's own thread, which would be
    // waiting for itself. On time-out the stream stays open.
    if (shared_load(s.markers->completion_row) != kIdle && !on_stream_thread(d, instance)) {
        trace(" %s CLOSE - Waiting for callback...", a);
        if (open_close_wait(1, &s.markers->completion_row) != 0) return WAVERR_STILLPLAYING;
        trace(" %s CLOSE - callback done !", a);
    }
    LONG slot = kNoSlot;
    if (!own_open_slot(d, instance, &slot)) {
        trace("!%s CLOSE-ALREADY CLOSE", a);
        return MMSYSERR_ERROR;
    }
    // Buffers still queued refuse the close, and nothing has been torn down yet, so the client can
    // reset and close again.
    if (slot_has_rows(d, slot)) {
        trace("!%s CLOSE-WAVERR_STILLPLAYING(1)", a);
        return WAVERR_STILLPLAYING;
    }
    // Slots of other processes count too: the device itself is closed only with the last stream of
    // this side.
    bool others = false;
    {
        DriverLock lock;
        for (LONG i = 0; i < kSlotCount; ++i)
            if (i != slot && s.slots[i].in_use) others = true;
    }
    HANDLE stream = INVALID_HANDLE_VALUE;
    {
        DriverLock lock;
        stream = s.slots[slot].stream_handle;
    }
    if (!others) {
        if (queued_count(d) > 0) {
            trace("!%s CLOSE-WAVERR_STILLPLAYING(2)", a);
            return WAVERR_STILLPLAYING;
        }
        // The thread ends before the handle it uses goes.
        if (!end_stream_thread(d, slot)) {
            trace("!Close Lumo (%s) Error closing thread", message_name(d, false));
            return MMSYSERR_ERROR;
        }
        {
            DriverLock lock;
            // Cleared ahead of the device close and set again if that close fails.
            s.markers->any_open = 0;
        }
        if (close_device(out ? kOpenWaveOut : kOpenWaveIn, &stream) != 0) {
            trace("!Close Lumo(%s)(%d) Error", message_name(d, false), static_cast<int>(slot));
            DriverLock lock;
            s.markers->any_open = 1;
            return MMSYSERR_ERROR;
        }
        // Counterpart of the stop in open_stream: the recorded state is sent back as the command's
        // value, cut to its low byte.
        if (out && diagnostics_in_the_way()) {
            const WORD state = shared_load(record().diagnostics_state);
            trace(" @@@@@@ START diagnostics (%x) @@@@@@", state);
            send_device_command(kDiagnosticsCommand, static_cast<BYTE>(state));
        }
        note_last_stream_closed(d);
    } else {
        if (!end_stream_thread(d, slot)) {
            trace("!Close Lumo (%s) Error closing thread", message_name(d, false));
            return MMSYSERR_ERROR;
        }
        // The other streams keep the device; this one's duplicate goes.
        if (stream != INVALID_HANDLE_VALUE && stream != 0 &&
            (!in_opener_process() || stream != opener_handle()))
            CloseHandle(stream);
    }
    trace(" %s CLOSE (%d)", a, static_cast<int>(slot));
    // The callback must precede release_slot, which wipes the callback address and instance stored
    // at open.
    client_callback(d, slot, out ? WOM_CLOSE : WIM_CLOSE, 0, 0);
    release_slot(d, slot);
    {
        DriverLock lock;
        // Another stream may be the held one, so the mark is dropped only when it names this slot.
        if (*s.held_slot == slot) *s.held_slot = kNoSlot;
    }
    run_queued_completions();
    return MMSYSERR_NOERROR;
}

DWORD reset_stream(Direction d, DWORD_PTR instance) {
    const char* a = arrow(d);
    Side s = side(d);
    if (suspended()) {
        trace("!%s RESET-SUSPENDED", a);
        return MMSYSERR_ERROR;
    }
    if (voice_suspended()) {
        trace("!%s RESET-VOICE SUSPENDED", a);
        return MMSYSERR_ERROR;
    }
    if (MMRESULT rc = reset_guard(d, d == Direction::Out ? WODM_RESET : WIDM_RESET)) return rc;
    LONG slot = kNoSlot;
    if (!own_open_slot(d, instance, &slot)) return MMSYSERR_INVALHANDLE;
    {
        // Test and set share one lock, so of two resets at once only one proceeds and the other
        // reports success immediately. Each failure path below must store kIdle again, or later
        // resets would stop here without doing anything.
        DriverLock lock;
        if (s.markers->reset_state != kIdle) {
            trace(" %s RESET within RESET-OK", a);
            return MMSYSERR_NOERROR;
        }
        s.markers->reset_state = 0;
    }
    if (shared_load(s.markers->completion_row) != kIdle && !on_stream_thread(d, slot)) {
        trace(" %s RESET - Waiting for callback...", a);
        if (open_close_wait(1, &s.markers->completion_row) != 0) {
            shared_store(s.markers->reset_state, kIdle);
            return WAVERR_STILLPLAYING;
        }
        trace(" %s RESET - callback done !", a);
    }
    {
        // Playback clears the loop counts of the whole side, not just this slot; recording clears
        // the last read length instead.
        DriverLock lock;
        if (d == Direction::Out)
            for (LONG i = 0; i < kSlotCount; ++i) s.slots[i].loop_count = 0;
        else
            record().last_read_length = 0;
    }
    if (stream_reset(d, slot) != 0) {
        shared_store(s.markers->reset_state, kIdle);
        trace("!%s RESET - Error sending to hidden !", a);
        return MMSYSERR_ERROR;
    }
    {
        DriverLock lock;
        *s.held_slot = kNoSlot;
    }
    trace(" %s RESET", a);
    return MMSYSERR_NOERROR;
}

// Answers in bytes whatever unit the caller asked for, and overwrites wType to say so. A slot
// cleared by release_slot reads as position 0.
DWORD stream_position(Direction d, DWORD_PTR instance, MMTIME* time, UINT size) {
    if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    if (instance >= static_cast<DWORD_PTR>(kSlotCount)) return MMSYSERR_INVALHANDLE;
    Side s = side(d);
    time->wType = TIME_BYTES;
    DriverLock lock;
    time->u.cb = s.slots[instance].position;
    return MMSYSERR_NOERROR;
}

DWORD stream_flow(Direction d, DWORD_PTR instance, int request, const char* failure) {
    LONG slot = kNoSlot;
    // With no open stream there is nothing to control, so the request counts as done and no trace
    // is written.
    if (!own_open_slot(d, instance, &slot)) return MMSYSERR_NOERROR;
    HANDLE stream = INVALID_HANDLE_VALUE;
    {
        // The handle is copied out under the lock and used after it is released, so the device
        // request does not hold up other users of the slots.
        DriverLock lock;
        stream = side(d).slots[slot].stream_handle;
    }
    if (stream_flow_control(stream, request) != MMSYSERR_NOERROR) {
        trace("%s", failure);
        return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
}

}  // namespace mv::wave
