// IP-out, wave-out of device 1: the IP application's audio, which takes the
// place of the line's audio that the phone wave-in client records.
#include <cstring>

#include "wave/driver_state.h"
#include "wave/ip_bridge.h"
#include "wave/ip_bridge_core.h"
#include "wave/trace.h"
#include "wave/wave_streams.h"

namespace mv::wave {
namespace {

constexpr Direction kOut = Direction::Out;

// The zero-size query succeeds before the null check, as for wave-in. dwSupport of 0 announces
// none of the optional wave-out functions, such as volume or pitch control.
DWORD caps(WAVEOUTCAPSW* to, DWORD_PTR size) {
    if (size == 0) {
        trace(" |--> IP-GETDEVCAPS - dwWocSize == 0");
        return MMSYSERR_NOERROR;
    }
    if (!to) return MMSYSERR_INVALPARAM;
    WAVEOUTCAPSW c{};
    c.wMid = kManufacturer;
    c.wPid = 6;
    c.vDriverVersion = kDriverVersion;
    std::memcpy(c.szPname, kBridgeName, sizeof kBridgeName);
    c.dwFormats = 1;
    c.wChannels = 1;
    c.dwSupport = 0;
    copy_caps(to, &c, sizeof c, size);
    return MMSYSERR_NOERROR;
}

// Plays one buffer: it is checked, given scratch space, encoded into that space and then entered
// in the ring. The lock is taken in short stretches so that the encoding runs without it.
DWORD write(WAVEHDR* h) {
    if (!h) {
        trace("!|--> IP-WRITE-MMSYSERR_INVALPARAM");
        return MMSYSERR_INVALPARAM;
    }
    if (h->dwFlags & WHDR_INQUEUE) {
        trace("!|--> IP-WRITE-WAVERR_STILLPLAYING");
        return WAVERR_STILLPLAYING;
    }
    if (!(h->dwFlags & WHDR_PREPARED)) {
        trace("!|--> IP-WRITE-ERR_UNPREPARED");
        return WAVERR_UNPREPARED;
    }
    const Bridge b = bridge(kOut);
    DriverRecord& r = record();
    DWORD align = 1;
    {
        DriverLock lock;
        // While loop_count is above 0 a new buffer is refused with the same result as a full ring;
        // WODM_BREAKLOOP or a reset sets the count back to 0 and lifts this.
        if (!ring_sane_locked(b) || b.count >= kIpRingEntries || b.stream.loop_count > 0) {
            trace("!|--> IP-WRITE-Queue full");
            return MMSYSERR_NOMEM;
        }
        if (!b.open || !owned_here(b.stream)) {
            trace("!|--> IP-WRITE-Device CLOSED !!!");
            return MMSYSERR_INVALHANDLE;
        }
        // Any block alignment other than 2 is treated as 1, which leaves two cases for the length
        // below.
        align = r.ip_out.block_align == 2 ? 2 : 1;
    }
    // Scratch holds one byte per sample. With 2-byte samples a buffer of 320 bytes needs 160 bytes
    // of scratch; with 1-byte samples it needs 320. An odd last byte adds nothing, as 321 / 2 is
    // also 160.
    const DWORD length = align == 2 ? h->dwBufferLength / 2 : h->dwBufferLength;
    DWORD start = 0;
    // An empty buffer reserves nothing but still gets a ring entry, with length 0.
    if (length > 0) {
        DriverLock lock;
        if (!scratch_take(scratch_marks(), kScratchBytes, length, &start)) {
            trace("!|--> IP-WRITE-Alloc full");
            return MMSYSERR_NOMEM;
        }
    }
    // Encoded before the entry counts, so that no drain reads it half made.
    const ClientFormat format{kFormatPcm, 1, 8000, static_cast<WORD>(align)};
    to_device(format, r.scratch + start, length, reinterpret_cast<const std::uint8_t*>(h->lpData),
              h->dwBufferLength, false);
    // Set before the entry is counted: once it is in the ring a reset may take it, and reset gives
    // back just those headers that do not carry WHDR_DONE.
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    DriverLock lock;
    // dwLoops is the number of times to play, loop_count the number of repeats after the first: 3
    // gives 2, while 1 and 0 both give 0.
    if (h->dwFlags & WHDR_BEGINLOOP) b.stream.loop_count = h->dwLoops ? h->dwLoops - 1 : 0;
    IpRingEntry& e = b.ring[b.write];
    e = IpRingEntry{};
    e.left = length;
    e.length = length;
    e.scratch = start;
    e.scratch_release = start;
    e.header = reinterpret_cast<std::uintptr_t>(h);
    b.write = (b.write + 1) % kIpRingEntries;
    ++b.count;
    return MMSYSERR_NOERROR;
}

// The ring is emptied under the lock and the buffers are given back outside it. Unlike the wave-in
// reset, this one does not touch the held flag, so a paused output is not restarted by it.
DWORD reset() {
    const Bridge b = bridge(kOut);
    std::vector<TakenEntry> all;
    {
        DriverLock lock;
        // Cleared even when this process does not own the stream; the entries are taken just by
        // the owner.
        b.stream.loop_count = 0;
        if (owned_here(b.stream)) all = take_all_locked(b);
    }
    for (const TakenEntry& t : all) {
        const auto* h = reinterpret_cast<const WAVEHDR*>(static_cast<std::uintptr_t>(t.header));
        // Headers already marked done are skipped, so a buffer is not returned to the application
        // twice.
        if (h && !(h->dwFlags & WHDR_DONE)) give_back(b, t);
    }
    {
        DriverLock lock;
        b.stream.position = 0;
        scratch_empty(scratch_marks());
    }
    trace(" |--> IP-RESET");
    return MMSYSERR_NOERROR;
}

}  // namespace

// Closes either direction. Queued buffers block it with WAVERR_STILLPLAYING, so an application has
// to reset or let the ring drain first.
DWORD ip_close(Direction d) {
    const bool out = d == Direction::Out;
    const Bridge b = bridge(d);
    {
        DriverLock lock;
        if (!b.open || !owned_here(b.stream)) {
            trace(out ? "!|--> IP-CLOSE-ALREADY CLOSE" : "!|<-- IP-CLOSE-ALREADY CLOSE");
            return MMSYSERR_ERROR;
        }
        if (b.count > 0) {
            trace(out ? "!|--> IP-CLOSE-WAVERR_STILLPLAYING(1)"
                      : "!|<-- IP-CLOSE-WAVERR_STILLPLAYING(1)");
            return WAVERR_STILLPLAYING;
        }
        // The bridge is marked closed before its thread is ended, so later submissions get
        // MMSYSERR_INVALHANDLE while the close goes on. The lock is released before the wait for
        // the thread.
        b.open = 0;
        clear_ring_locked(b);
    }
    if (!end_bridge_thread(d)) {
        trace("!Close IP (WODM_CLOSE) Error closing thread");
        return MMSYSERR_ERROR;
    }
    trace(out ? " |--> IP-CLOSE (%d)" : " |<-- IP-CLOSE (%d)", 0);
    // The close message has to go out before free_bridge_locked, since the callback is made
    // through the same bridge.
    bridge_callback(b, out ? WOM_CLOSE : WIM_CLOSE, 0);
    DriverLock lock;
    free_bridge_locked(b);
    return MMSYSERR_NOERROR;
}

// Answers in bytes whatever unit the caller asked for and says so in wType, which the caller must
// check on return.
DWORD ip_position(Direction d, MMTIME* time, UINT size) {
    if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    const Bridge b = bridge(d);
    time->wType = TIME_BYTES;
    DriverLock lock;
    time->u.cb = b.stream.position;
    return MMSYSERR_NOERROR;
}

// Resets the scratch marks and nothing else; ring entries and positions stay as they are.
DWORD ip_empty_scratch() {
    DriverLock lock;
    scratch_empty(scratch_marks());
    return MMSYSERR_NOERROR;
}

// Here instance is used by WODM_OPEN alone, as the place for the new handle value. Pause and
// restart change the held flag without taking buffers out of the ring.
DWORD ip_wave_out_message(UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    const Bridge b = bridge(kOut);
    switch (msg) {
        case WODM_GETNUMDEVS:
            return 2;
        case WODM_GETDEVCAPS:
            return caps(reinterpret_cast<WAVEOUTCAPSW*>(p1), p2);
        case WODM_OPEN:
            return bridge_open(kOut, reinterpret_cast<DWORD_PTR*>(instance),
                               reinterpret_cast<const WAVEOPENDESC*>(p1), static_cast<DWORD>(p2));
        case WODM_CLOSE:
            return ip_close(kOut);
        case WODM_WRITE:
            return write(reinterpret_cast<WAVEHDR*>(p1));
        case WODM_PAUSE:
            shared_store(b.held, Flag{1});
            trace(" |--> IP-PAUSE");
            return MMSYSERR_NOERROR;
        case WODM_RESTART:
            shared_store(b.held, Flag{0});
            trace(" |--> IP-RESTART");
            return MMSYSERR_NOERROR;
        case WODM_RESET:
            return reset();
        case WODM_GETPOS:
            return ip_position(kOut, reinterpret_cast<MMTIME*>(p1), static_cast<UINT>(p2));
        case WODM_BREAKLOOP: {
            DriverLock lock;
            b.stream.loop_count = 0;
            trace(" |--> IP-BREAKLOOP");
            return MMSYSERR_NOERROR;
        }
        case kReinitialiseMessage:
            return ip_empty_scratch();
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

}  // namespace mv::wave
