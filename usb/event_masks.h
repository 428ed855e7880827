// The three event masks of the library, set by commands 137, 153 and 169.
//
// The mask byte masks, bit by bit: 0 the keys (64-79 and 95), 2 the key
// release (95), 4 the hook flash (97), 5 the hook (98, 99), 6 the headsets
// (100-103), 7 the ring bursts (116, 117); bits 1 and 3 mask nothing. The
// ring and caller-ID mask masks the ring (118, bit 6) and caller ID (225, bit
// 7); its bits 0, 1 and 3 steer the cadence analyser. The call-waiting mask
// masks the call-waiting signal (119, bit 0).
//
// Pure; the bytes are written by the command path and read by every thread
// that raises events, each a single byte.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

struct EventMasks {
    std::uint8_t mask = 0x80;
    std::uint8_t ring_caller_id = 0;
    std::uint8_t call_waiting = 0;
};

inline constexpr EventMasks kMasksAtOpen{};

bool is_masked(const EventMasks& masks, LONG code);

}  // namespace mv::kdxusb
