// Wave-out of device 0: the messages of wodMessage.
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

// Answers the wave-out messages a client sends, after waiting for open or close work. The main
// path is write: it checks the driver and the header, ends a tone that is in the way, converts the
// sound into a block of its own, queues a row and submits it. Pause and restart change the flow of
// a stream, and the loop count in its slot is shared by write, break_loop and the tone takeover.
// The volume is kept by the hidden application and is asked for or passed on there.
constexpr Direction kOut = Direction::Out;
constexpr BYTE kStopHardwareTone = 124;
constexpr DWORD kHardwareToneStopped = 4147;
constexpr DWORD kGetVolume = 4192;
constexpr DWORD kSetVolume = 4196;
// Limit in device bytes, not client bytes. At 8000 bytes a second, 2000 is a quarter of a second;
// longer blocks are played but not handed to ip_phone_out.
constexpr DWORD kBridgeMixMax = 2000;

DWORD caps(WAVEOUTCAPSW* to, DWORD_PTR size) {
    if (size == 0) {
        trace(" |--> GETDEVCAPS - dwWocSize == 0");
        return MMSYSERR_NOERROR;
    }
    if (!to) return MMSYSERR_INVALPARAM;
    WAVEOUTCAPSW c{};
    c.wMid = kManufacturer;
    c.wPid = 6;
    c.vDriverVersion = kDriverVersion;
    std::memcpy(c.szPname, kWaveDeviceName, sizeof kWaveDeviceName);
    // The eight low format bits: 11.025 and 22.05 kHz, each mono and stereo, each in 8 and 16
    // bits.
    c.dwFormats = 0xFF;
    c.wChannels = 2;
    c.dwSupport = WAVECAPS_VOLUME;
    copy_caps(to, &c, sizeof c, size);
    return MMSYSERR_NOERROR;
}

// A write to another slot while slot 0 loops a tone ends the tone and empties
// the queue first.
DWORD take_over_tone(LONG slot) {
    // A further write to slot 0 belongs to the tone's own stream and must not end it.
    if (slot == 0) return MMSYSERR_NOERROR;
    Side s = side(kOut);
    {
        // Test and clear happen under one lock, so of two writers arriving together one finds the
        // loop and does the reset. The lock is released before the device calls that follow.
        DriverLock lock;
        const StreamSlot& tone = s.slots[0];
        if (!tone.in_use || tone.sample_rate != kToneRate || tone.loop_count == 0)
            return MMSYSERR_NOERROR;
        s.slots[0].loop_count = 0;
    }
    trace(" |--> *** WRITE while playing tone - reseting ! ***");
    // Taken before the device reset and used after it, so full_reset works with the limit as it
    // was when the takeover began.
    const DWORD limit = reset_limit_now(kOut);
    if (stream_reset(kOut, 0) != 0) return MMSYSERR_ERROR;
    full_reset(kOut, limit);
    return MMSYSERR_NOERROR;
}

// The flag is cleared and the hidden application told once the device has accepted the command.
// After a failure the flag stays set, so the next write tries again; the current write goes on
// either way.
void stop_hardware_tone() {
    DriverRecord& r = record();
    if (!shared_load(r.hardware_tone)) return;
    trace(" |--> *** WRITE while playing H/W tone - stopping ! ***");
    if (send_device_command(kStopHardwareTone, 0) == 0) {
        shared_store(r.hardware_tone, Flag{0});
        tell_hidden(kHardwareToneStopped, 0, true);
    }
}

void trace_no_block(LONG slot, const WAVEHDR* h) {
    trace("!|--> WRITE-Error (%d)", static_cast<int>(slot));
    trace("!|--> WRITE-Error pwh=%.08lx",
          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h)));
    trace("!|--> WRITE-Error lpData=%.08lx",
          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h->lpData)));
    trace("!|--> WRITE-Error Len=%ld", static_cast<long>(h->dwBufferLength));
    trace("!|--> WRITE-Error Flags=%.08lx", static_cast<unsigned long>(h->dwFlags));
    trace("!|--> WRITE-Error-IsBadWritePtr !!!");
}

// Unlike recording, playback does not use the client's buffer in place: the device gets a
// converted copy. The checks come first and change nothing, then the tones are ended, then memory
// is taken, so each later failure has just its own steps to undo.
DWORD write(DWORD_PTR instance, WAVEHDR* h) {
    if (wait_for_async_open() != MMSYSERR_NOERROR) return MMSYSERR_ERROR;
    if (reset_guard(kOut, WODM_WRITE) != MMSYSERR_NOERROR) return MMSYSERR_ERROR;
    if (suspended()) {
        trace("!|--> WRITE-SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (!hidden_window_known()) {
        trace("!|--> WRITE-No Hidden Window");
        return MMSYSERR_ERROR;
    }
    if (voice_suspended()) {
        trace("!|--> WRITE-VOICE SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (!h) {
        trace("!|--> WRITE-MMSYSERR_INVALPARAM");
        return MMSYSERR_INVALPARAM;
    }
    if (h->dwFlags & WHDR_INQUEUE) {
        trace("!|--> WRITE-WAVERR_STILLPLAYING");
        return WAVERR_STILLPLAYING;
    }
    if (!(h->dwFlags & WHDR_PREPARED)) {
        trace("!|--> WRITE-ERR_UNPREPARED");
        return WAVERR_UNPREPARED;
    }
    if (queued_count(kOut) >= kQueueLimit) {
        trace("!|--> WRITE-Queue full");
        return MMSYSERR_NOMEM;
    }
    LONG slot = kNoSlot;
    if (!own_open_slot(kOut, instance, &slot)) {
        trace("!|--> WRITE-Device CLOSED !!!");
        return MMSYSERR_INVALHANDLE;
    }
    // Comes after the ownership check, so a client without an open slot cannot end another
    // stream's tone.
    if (take_over_tone(slot) != MMSYSERR_NOERROR) return MMSYSERR_ERROR;
    stop_hardware_tone();

    Side s = side(kOut);
    ClientFormat format;
    bool held = false;
    {
        DriverLock lock;
        const StreamSlot& st = s.slots[slot];
        format = {static_cast<WORD>(st.format_tag), static_cast<WORD>(st.channels), st.sample_rate,
                  static_cast<WORD>(st.block_align)};
        // Read under the same lock as the format, so both describe the slot at one moment.
        held = *s.held_slot == slot;
    }
    // The length in device bytes: 1600 bytes of 16-bit mono at 8 kHz become 800.
    const DWORD length = playback_length(format, h->dwBufferLength);
    // GHND gives movable memory filled with zeros, so it has to be locked for an address, and
    // unlocked before it is freed.
    const HGLOBAL memory = GlobalAlloc(GHND, length);
    auto* block = memory ? static_cast<std::uint8_t*>(GlobalLock(memory)) : nullptr;
    if (!block) {
        if (memory) GlobalFree(memory);
        trace_no_block(slot, h);
        return MMSYSERR_NOMEM;
    }
    // Converted before the row is queued, so that no walk submits it half made.
    to_device(format, block, length, reinterpret_cast<const std::uint8_t*>(h->lpData),
              h->dwBufferLength, held);
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    if (h->dwFlags & WHDR_BEGINLOOP) {
        DriverLock lock;
        // Holds the passes still to come after the first: dwLoops of 3 stores 2 and is heard three
        // times. A count of 0 stores 0, as subtracting would wrap to a huge number.
        s.slots[slot].loop_count = h->dwLoops ? h->dwLoops - 1 : 0;
    }
    const LONG row = append_row(kOut, slot, memory, reinterpret_cast<std::uintptr_t>(block), length,
                                reinterpret_cast<std::uintptr_t>(h));
    // The row did not take the block over, so it is released here; after a successful append this
    // function must not free it.
    if (row < 0) {
        h->dwFlags &= ~WHDR_INQUEUE;
        GlobalUnlock(memory);
        GlobalFree(memory);
        trace("!|--> WRITE-Queue full");
        return MMSYSERR_NOMEM;
    }
    const bool submitted = submit_queued(kOut, true);
    if (submitted && ip_in_started() && length <= kBridgeMixMax) ip_phone_out(block, length);
    return MMSYSERR_NOERROR;
}

DWORD pause(DWORD_PTR instance) {
    if (suspended()) {
        trace("!|--> PAUSE_SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (voice_suspended()) {
        trace("!|--> PAUSE-VOICE SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (stream_flow(kOut, instance, 3, "!Send LUMO_WAVE_PAUSE FAILED")) return MMSYSERR_ERROR;
    trace(" |--> PAUSE");
    return MMSYSERR_NOERROR;
}

// A missing hidden window gives MMSYSERR_NODRIVER here, where write gives MMSYSERR_ERROR. Pause
// has no such check.
DWORD restart(DWORD_PTR instance) {
    if (suspended()) {
        trace("!|--> RESTART-SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (!hidden_window_known()) {
        trace("!|--> RESTART-No Hidden Window");
        return MMSYSERR_NODRIVER;
    }
    if (voice_suspended()) {
        trace("!|--> RESTART-VOICE SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (stream_flow(kOut, instance, 1, "!Send LUMO_WAVE_RESTART FAILED")) return MMSYSERR_ERROR;
    trace(" |--> RESTART");
    return MMSYSERR_NOERROR;
}

// Clearing the count lets the pass that is playing finish and stops further ones. An instance
// without an open slot is not an error: nothing changes and the result is still success.
DWORD break_loop(DWORD_PTR instance) {
    if (suspended()) {
        trace("!|--> BREAKLOOP-SUSPENDED");
        return MMSYSERR_ERROR;
    }
    if (voice_suspended()) {
        trace("!|--> BREAKLOOP-VOICE SUSPENDED");
        return MMSYSERR_ERROR;
    }
    LONG slot = kNoSlot;
    if (own_open_slot(kOut, instance, &slot)) {
        DriverLock lock;
        side(kOut).slots[slot].loop_count = 0;
    }
    trace(" |--> BREAKLOOP");
    return MMSYSERR_NOERROR;
}

}  // namespace

// The meaning of instance and the two parameters depends on the message: at open, instance is
// where the new stream's value goes, while the others receive that value.
DWORD wave_out_message(UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    if (MMRESULT rc = wait_for_open_close(kOut, msg, static_cast<DWORD>(p2))) return rc;
    switch (msg) {
        case WODM_GETNUMDEVS:
            return 2;
        case WODM_GETDEVCAPS:
            return caps(reinterpret_cast<WAVEOUTCAPSW*>(p1), p2);
        case WODM_OPEN:
            return open_stream(kOut, reinterpret_cast<DWORD_PTR*>(instance),
                               reinterpret_cast<const WAVEOPENDESC*>(p1), static_cast<DWORD>(p2));
        case WODM_CLOSE:
            return close_stream(kOut, instance);
        case WODM_WRITE:
            return write(instance, reinterpret_cast<WAVEHDR*>(p1));
        case WODM_PAUSE:
            return pause(instance);
        case WODM_RESTART:
            return restart(instance);
        case WODM_RESET:
            return reset_stream(kOut, instance);
        case WODM_GETPOS:
            return stream_position(kOut, instance, reinterpret_cast<MMTIME*>(p1),
                                   static_cast<UINT>(p2));
        case WODM_GETVOLUME:
            // The answer is the result of the call to the hidden application, cut to a DWORD, so
            // the client's pointer is tested before asking.
            if (!p1) return MMSYSERR_INVALPARAM;
            *reinterpret_cast<DWORD*>(p1) = static_cast<DWORD>(tell_hidden(kGetVolume, 0, true));
            return MMSYSERR_NOERROR;
        case WODM_SETVOLUME:
            // The volume travels in p1 itself, not behind a pointer. The result of passing it on
            // is ignored, so the client gets success in either case.
            tell_hidden(kSetVolume, static_cast<LPARAM>(static_cast<DWORD>(p1)), false);
            return MMSYSERR_NOERROR;
        case WODM_BREAKLOOP:
            return break_loop(instance);
        case kReinitialiseMessage:
            reinitialise_side(kOut);
            return MMSYSERR_NOERROR;
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

}  // namespace mv::wave
