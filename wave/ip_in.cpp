// IP-in, wave-in of device 1: the IP application records the call, the mix of
// what the line sends and what the local program plays to the line.
#include <cstring>

#include "platform/memory/memory.h"
#include "wave/bridge_mix.h"
#include "wave/driver_state.h"
#include "wave/ip_bridge.h"
#include "wave/ip_bridge_core.h"
#include "wave/trace.h"
#include "wave/wave_streams.h"

namespace mv::wave {
namespace {

constexpr Direction kIn = Direction::In;

// A size of 0 counts as success and is answered before the pointer is looked at, so a null pointer
// matters only when there is something to copy. The structure is filled locally first and then
// handed to copy_caps with the caller's size.
DWORD caps(WAVEINCAPSW* to, DWORD_PTR size) {
    if (size == 0) {
        trace(" |<-- IP-GETDEVCAPS - dwWicSize == 0");
        return MMSYSERR_NOERROR;
    }
    if (!to) return MMSYSERR_INVALPARAM;
    WAVEINCAPSW c{};
    c.wMid = kManufacturer;
    c.wPid = 7;
    c.vDriverVersion = kDriverVersion;
    std::memcpy(c.szPname, kBridgeName, sizeof kBridgeName);
    c.dwFormats = 1;
    c.wChannels = 1;
    copy_caps(to, &c, sizeof c, size);
    return MMSYSERR_NOERROR;
}

// The pointers are cut to unsigned long for the trace, so on 64-bit Windows just their low 32 bits
// appear.
void trace_write_protected(const WAVEHDR* h) {
    trace("!|<-- IP-ADDBUFFER - BUFFER is Write-Protected !!! (%d)", 0);
    trace("! pwh=%.08lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h)));
    trace("! lpData=%.08lx",
          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h->lpData)));
    trace("! Len=%ld", static_cast<long>(h->dwBufferLength));
    trace("! Flags=%.08lx", static_cast<unsigned long>(h->dwFlags));
}

// Queues one recording buffer. The refusals come first, then a stretch of scratch as long as the
// buffer is reserved, and last the ring entry is written; a refused header keeps its flags and can
// be offered again.
DWORD add_buffer(WAVEHDR* h) {
    DriverRecord& r = record();
    if (shared_load(r.ip_in.resetting)) {
        trace("!|<-- IP-READ-In RESET !!!");
        return WAVERR_UNPREPARED;
    }
    if (!h) {
        trace("!|<-- IP-ADDBUFFER-MMSYSERR_INVALPARAM");
        return MMSYSERR_INVALPARAM;
    }
    if (h->dwFlags & WHDR_INQUEUE) {
        trace("!|<-- IP-ADDBUFFER-WAVERR_STILLPLAYING");
        return WAVERR_STILLPLAYING;
    }
    if (!(h->dwFlags & WHDR_PREPARED)) {
        trace("!|<-- IP-READ-ERR_UNPREPARED");
        return WAVERR_UNPREPARED;
    }
    // The Bridge is a const local, yet its fields are assigned below: they refer to state outside
    // this object, which is why they are read and written under DriverLock.
    const Bridge b = bridge(kIn);
    {
        DriverLock lock;
        // The ring's state is checked before its count is relied on. A ring that fails the check
        // gives the same result as a full one.
        if (!ring_sane_locked(b) || b.count >= kIpRingEntries) {
            trace("!|<-- IP-ADDBUFFER-Queue full");
            return MMSYSERR_NOMEM;
        }
        if (!b.open || !owned_here(b.stream)) {
            trace("!|<-- IP-READ-Device CLOSED !!!");
            return MMSYSERR_INVALHANDLE;
        }
    }
    // A buffer of length 0 skips both this probe and the scratch reservation, and is queued with
    // start left at 0.
    if (h->dwBufferLength > 0 && IsBadWritePtr(h->lpData, h->dwBufferLength)) {
        trace_write_protected(h);
        return MMSYSERR_NOMEM;
    }
    const DWORD length = h->dwBufferLength;
    DWORD start = 0;
    // Held to the end of the function, so the reservation, the header flags and the ring entry
    // change together for whoever takes the same lock.
    DriverLock lock;
    if (length > 0 && !scratch_take(scratch_marks(), kScratchBytes, length, &start)) {
        trace("!|<-- IP-WRITE-Alloc full");
        return MMSYSERR_NOMEM;
    }
    // WHDR_INQUEUE makes a second submission of this header fail with WAVERR_STILLPLAYING.
    // WHDR_DONE must go, because reset passes over headers that carry it.
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    h->dwBytesRecorded = 0;
    IpRingEntry& e = b.ring[b.write];
    // Clears what the slot's former entry left behind before the new fields are set.
    e = IpRingEntry{};
    e.left = length;
    e.length = length;
    e.scratch = start;
    e.scratch_release = start;
    e.header = reinterpret_cast<std::uintptr_t>(h);
    // The index wraps to 0 after kIpRingEntries - 1; count, not a comparison of indexes, tells a
    // full ring from an empty one.
    b.write = (b.write + 1) % kIpRingEntries;
    ++b.count;
    return MMSYSERR_NOERROR;
}

// Takes the queued entries out under the lock and gives them back after releasing it, so give_back
// is not called from here with DriverLock held. The stream stays held afterwards, until a
// WIDM_START clears the flag.
DWORD reset() {
    const Bridge b = bridge(kIn);
    DriverRecord& r = record();
    std::vector<TakenEntry> all;
    {
        DriverLock lock;
        // From here until the last store below, add_buffer answers WAVERR_UNPREPARED, so an
        // application that resubmits a returned buffer at once cannot refill the ring during the
        // reset.
        r.ip_in.resetting = 1;
        b.held = 1;
        if (owned_here(b.stream)) all = take_all_locked(b);
    }
    for (const TakenEntry& t : all) {
        const auto* h = reinterpret_cast<const WAVEHDR*>(static_cast<std::uintptr_t>(t.header));
        if (h && !(h->dwFlags & WHDR_DONE)) give_back(b, t);
    }
    {
        DriverLock lock;
        b.stream.position = 0;
        scratch_empty(scratch_marks());
    }
    trace(" |<-- IP-RESET");
    shared_store(r.ip_in.resetting, WORD{0});
    return MMSYSERR_NOERROR;
}

}  // namespace

// The meaning of the parameters depends on the message: instance is a pointer to fill on WIDM_OPEN
// and goes unused elsewhere. Start and stop just flip the held flag and leave queued buffers in
// the ring.
DWORD ip_wave_in_message(UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    const Bridge b = bridge(kIn);
    switch (msg) {
        case WIDM_GETNUMDEVS:
            return 2;
        case WIDM_GETDEVCAPS:
            return caps(reinterpret_cast<WAVEINCAPSW*>(p1), p2);
        case WIDM_OPEN:
            return bridge_open(kIn, reinterpret_cast<DWORD_PTR*>(instance),
                               reinterpret_cast<const WAVEOPENDESC*>(p1), static_cast<DWORD>(p2));
        case WIDM_CLOSE:
            return ip_close(kIn);
        case WIDM_ADDBUFFER:
            return add_buffer(reinterpret_cast<WAVEHDR*>(p1));
        case WIDM_START:
            shared_store(b.held, Flag{0});
            trace(" |<-- IP-START");
            return MMSYSERR_NOERROR;
        case WIDM_STOP:
            shared_store(b.held, Flag{1});
            trace(" |<-- IP-STOP");
            return MMSYSERR_NOERROR;
        case WIDM_RESET:
            return reset();
        case WIDM_GETPOS:
            return ip_position(kIn, reinterpret_cast<MMTIME*>(p1), static_cast<UINT>(p2));
        case kReinitialiseMessage:
            return ip_empty_scratch();
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

}  // namespace mv::wave
