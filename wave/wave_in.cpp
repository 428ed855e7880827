// Wave-in of device 0: the messages of widMessage.
#include <cstring>

#include "platform/memory/memory.h"
#include "wave/audio_conversion.h"
#include "wave/device_link.h"
#include "wave/driver_state.h"
#include "wave/ip_bridge.h"
#include "wave/stream_io.h"
#include "wave/trace.h"
#include "wave/wave_messages.h"
#include "wave/wave_streams.h"

namespace mv::wave {
namespace {

// Answers the wave-in messages a client sends: wave_in_message first waits for open or close work,
// then hands the message to one handler. Recording runs as a queue of rows. add_buffer checks the
// header, picks the place where the device's bytes land, appends a row and asks for the queue to
// be submitted, while start and stop change the flow of the stream. Slots are shared state, so
// their fields are copied under DriverLock.
constexpr Direction kIn = Direction::In;
// Reads longer than this at a client rate other than 8 kHz, and client
// buffers longer than 65535 bytes, read into a block of their own.
constexpr DWORD kInPlaceReadMax = 1000;
constexpr DWORD kInPlaceBufferMax = 65535;
// The least a device read takes.
constexpr DWORD kLeastRead = 10;

// The size is tested before the pointer, so a size of 0 succeeds even with a null pointer. The
// structure is filled locally and copy_caps gets both sizes, the driver's and the caller's.
DWORD caps(WAVEINCAPSW* to, DWORD_PTR size) {
    if (size == 0) {
        trace(" |<-- GETDEVCAPS - dwWicSize == 0");
        return MMSYSERR_NOERROR;
    }
    if (!to) return MMSYSERR_INVALPARAM;
    WAVEINCAPSW c{};
    c.wMid = kManufacturer;
    c.wPid = 7;
    c.vDriverVersion = kDriverVersion;
    std::memcpy(c.szPname, kWaveDeviceName, sizeof kWaveDeviceName);
    c.dwFormats = WAVE_FORMAT_1M08 | WAVE_FORMAT_1M16;
    c.wChannels = 1;
    copy_caps(to, &c, sizeof c, size);
    return MMSYSERR_NOERROR;
}

// Dereferences h, so callers must have ruled out null. The text in first needs one integer
// conversion for the slot; prefix is plain text put before the other lines.
void trace_header(const char* first, LONG slot, const WAVEHDR* h, const char* prefix) {
    trace(first, static_cast<int>(slot));
    trace("%s pwh=%.08lx", prefix, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h)));
    trace("%s lpData=%.08lx", prefix,
          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h->lpData)));
    trace("%s Len=%ld", prefix, static_cast<long>(h->dwBufferLength));
    trace("%s Flags=%.08lx", prefix, static_cast<unsigned long>(h->dwFlags));
}

// Driver state is checked before the argument, so a null header during a suspend yields
// MMSYSERR_ERROR and not MMSYSERR_INVALPARAM. Up to the flag change further down, a refusal leaves
// the header as the client had it.
DWORD add_buffer(DWORD_PTR instance, WAVEHDR* h) {
    if (wait_for_async_open() != MMSYSERR_NOERROR) return MMSYSERR_ERROR;
    if (reset_guard(kIn, WIDM_ADDBUFFER) != MMSYSERR_NOERROR) return MMSYSERR_ERROR;
    if (suspended()) {
        trace("!|<-- ADDBUFFER-SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (!hidden_window_known()) {
        trace("!|<-- ADDBUFFER-No Hidden Window");
        return MMSYSERR_ERROR;
    }
    if (voice_suspended()) {
        trace("!|<-- ADDBUFFER-VOICE SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (!h) {
        trace("!|<-- ADDBUFFER-MMSYSERR_INVALPARAM");
        return MMSYSERR_INVALPARAM;
    }
    if (h->dwFlags & WHDR_INQUEUE) {
        trace("!|<-- ADDBUFFER-WAVERR_STILLPLAYING");
        return WAVERR_STILLPLAYING;
    }
    if (!(h->dwFlags & WHDR_PREPARED)) {
        trace("!|<-- READ-ERR_UNPREPARED");
        return WAVERR_UNPREPARED;
    }
    if (queued_count(kIn) >= kQueueLimit) {
        trace("!|<-- ADDBUFFER-Queue full");
        return MMSYSERR_NOMEM;
    }
    LONG slot = kNoSlot;
    if (!own_open_slot(kIn, instance, &slot)) {
        trace("!|<-- READ-Device CLOSED !!!");
        return MMSYSERR_INVALHANDLE;
    }
    // The whole client buffer is probed now because the recorded data is written into it later,
    // when no error could be returned to this caller.
    if (IsBadWritePtr(h->lpData, h->dwBufferLength)) {
        trace_header("!|<-- ADDBUFFER - BUFFER is Write-Protected !!! (%d)", slot, h, "!");
        return MMSYSERR_NOMEM;
    }
    Side s = side(kIn);
    ClientFormat format;
    {
        // The format is copied out so that the length calculation and the allocation run without
        // the lock.
        DriverLock lock;
        const StreamSlot& st = s.slots[slot];
        format = {static_cast<WORD>(st.format_tag), 1, st.sample_rate,
                  static_cast<WORD>(st.block_align)};
    }
    const bool eight_khz = format.rate == 8000 || format.rate == kToneRate;
    DWORD read = recording_read_length(format, h->dwBufferLength);
    HGLOBAL memory = 0;
    std::uint8_t* at = nullptr;
    // In place, the device bytes sit at the end of the client's buffer: 100 bytes of 8-bit sound
    // at 11025 Hz read 73, so the read starts at offset 27. The read length is subtracted from the
    // buffer length there, so a zero read must take the block instead.
    if (h->dwBufferLength > kInPlaceBufferMax || (read > kInPlaceReadMax && !eight_khz) ||
        read == 0) {
        // A buffer with room for no read at all reads the least into a block.
        if (read == 0) read = kLeastRead;
        memory = GlobalAlloc(GHND, read);
        at = memory ? static_cast<std::uint8_t*>(GlobalLock(memory)) : nullptr;
        if (!at) {
            if (memory) GlobalFree(memory);
            trace_header("!|<-- READ-Error (%d)", slot, h, "!|<-- READ-Error");
            trace("!|<-- READ-Error-IsBadWritePtr !!!");
            return MMSYSERR_NOMEM;
        }
    } else {
        // The tail of the client's buffer: the conversion fills it from the front.
        at = reinterpret_cast<std::uint8_t*>(h->lpData) + (h->dwBufferLength - read);
    }
    // Set before the row is appended, since a queued row can be submitted at once and a later
    // change here could overwrite the flags of a header already given back.
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    h->dwBytesRecorded = h->dwBufferLength - h->dwBufferLength % 10;
    // The queue was checked earlier without holding a lock up to this point, so it may have filled
    // meanwhile. A negative row means nothing was queued, and the mark and the block must both be
    // undone here.
    if (append_row(kIn, slot, memory, reinterpret_cast<std::uintptr_t>(at), read,
                   reinterpret_cast<std::uintptr_t>(h)) < 0) {
        h->dwFlags &= ~WHDR_INQUEUE;
        if (memory) {
            GlobalUnlock(memory);
            GlobalFree(memory);
        }
        trace("!|<-- ADDBUFFER-Queue full");
        return MMSYSERR_NOMEM;
    }
    // The result is not looked at: a buffer that could not be submitted now stays queued, and the
    // client still gets success.
    submit_queued(kIn, true);
    return MMSYSERR_NOERROR;
}

DWORD start(DWORD_PTR instance) {
    if (suspended()) {
        trace("!|<-- START-SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (!hidden_window_known()) {
        trace("!|<-- START-No Hidden Window");
        return MMSYSERR_ERROR;
    }
    if (voice_suspended()) {
        trace("!|<-- START-VOICE SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (stream_flow(kIn, instance, 0, "!Send LUMO_WAVE_START FAILED")) return MMSYSERR_ERROR;
    trace(" |<-- START");
    return MMSYSERR_NOERROR;
}

// Needs no hidden window, unlike start, so a stream can still be stopped when that window is not
// known.
DWORD stop(DWORD_PTR instance) {
    if (suspended()) {
        trace("!|<-- STOP-SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (voice_suspended()) {
        trace("!|<-- STOP-VOICE SUSPENDED");
        return MMSYSERR_ERROR;
    }
    // Cleared before the device is asked, so it is zero even if the stop then fails.
    shared_store(record().last_read_length, DWORD{0});
    if (stream_flow(kIn, instance, 2, "!Send LUMO_WAVE_STOP FAILED")) return MMSYSERR_ERROR;
    // Runs after a successful stop and before the return, so completions already queued are
    // handled within this call.
    run_queued_completions();
    trace(" |<-- STOP");
    return MMSYSERR_NOERROR;
}

}  // namespace

DWORD wave_in_message(UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    if (MMRESULT rc = wait_for_open_close(kIn, msg, static_cast<DWORD>(p2))) return rc;
    switch (msg) {
        case WIDM_GETNUMDEVS:
            // For this message the return value is a device count, not an error code.
            return 2;
        case WIDM_GETDEVCAPS:
            return caps(reinterpret_cast<WAVEINCAPSW*>(p1), p2);
        case WIDM_OPEN:
            // At open, instance is the address of a variable for the new stream's value; the later
            // messages pass the value itself.
            return open_stream(kIn, reinterpret_cast<DWORD_PTR*>(instance),
                               reinterpret_cast<const WAVEOPENDESC*>(p1), static_cast<DWORD>(p2));
        case WIDM_CLOSE:
            return close_stream(kIn, instance);
        case WIDM_ADDBUFFER:
            return add_buffer(instance, reinterpret_cast<WAVEHDR*>(p1));
        case WIDM_START:
            return start(instance);
        case WIDM_STOP:
            return stop(instance);
        case WIDM_RESET:
            return reset_stream(kIn, instance);
        case WIDM_GETPOS:
            return stream_position(kIn, instance, reinterpret_cast<MMTIME*>(p1),
                                   static_cast<UINT>(p2));
        case kReinitialiseMessage:
            reinitialise_side(kIn);
            ip_mark_closed();
            return MMSYSERR_NOERROR;
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

}  // namespace mv::wave
