// What the two streams of the IP-telephony bridge (wave device 1) share: a
// view of each stream's part of the driver record, its thread in the process
// that opened it, the completion of its ring's entries, and the checks of
// what the record holds. Callers of the *_locked functions hold the driver
// lock.
#pragma once

#include <vector>

#include "platform/mm/mmddk.h"
#include "wave/audio_conversion.h"
#include "wave/driver_record.h"
#include "wave/scratch_ring.h"
#include "wave/stream_queue.h"

namespace mv::wave {

// One bridge stream: Out is IP-out (the IP application plays), In is IP-in
// (the IP application records).
struct Bridge {
    Direction direction;
    StreamSlot& stream;
    WORD& open;
    Flag& held;  // IP-out paused, IP-in stopped
    IpRingEntry* ring;
    LONG& write;
    LONG& read;
    LONG& count;
};
Bridge bridge(Direction d);

// The scratch storage's marks in the record.
ScratchMarks scratch_marks();

// The ring's indexes are in range and the entry's block lies in the scratch
// storage with its offset and bytes left inside its length.
bool ring_sane_locked(const Bridge& b);
bool entry_sane(const IpRingEntry& e);

// An entry taken out of a ring: its header and, for IP-in, the bytes it got.
struct TakenEntry {
    Address header = 0;
    DWORD filled = 0;
    std::vector<std::uint8_t> data;
};

// Takes the entry at the read index out (its block given back, the read
// index advanced); false when the ring has none or, with `only_finished`,
// when it still has bytes to play (IP-out) or room (IP-in).
bool take_entry_locked(const Bridge& b, bool only_finished, TakenEntry* taken);
// Takes every queued entry out and empties the ring and the scratch storage.
std::vector<TakenEntry> take_all_locked(const Bridge& b);
// Gives a taken entry's header back to the application: done, position,
// WOM_DONE or WIM_DATA (IP-in copies what it recorded into the buffer).
void give_back(const Bridge& b, const TakenEntry& taken);

// The stream's callback, in its owner's process only.
void bridge_callback(const Bridge& b, UINT message, DWORD_PTR param1);

// The ring's entries, indexes and position cleared, the scratch storage
// emptied.
void clear_ring_locked(const Bridge& b);

// The bridge thread of this process for the stream: started paused at 100 ms
// steps; ended with command 3. End answers false when it did not end in time.
bool start_bridge_thread(Direction d);
bool end_bridge_thread(Direction d);

// A bridge stream whose process is gone is closed (its ring and storage
// emptied); a stream this process holds whose thread ended is tidied.
void reclaim_bridge_streams();

// Claims the stream for this process when it is free: false when it is open
// or held by a running process.
bool claim_bridge_locked(const Bridge& b);
void free_bridge_locked(const Bridge& b);

// The phone stream slot 0 of a direction is open with PCM at 8000 Hz and
// block align 1 or 2.
bool phone_slot0_ready_locked(Direction d);

// The format of a bridge open (PCM, mono, 8000 Hz, block align 1 or 2; IP-in
// takes block align 1 only).
ClientFormat bridge_format(const WAVEFORMATEX& f);
bool bridge_format_ok(const ClientFormat& f, bool playback);

// The messages both streams answer alike.
DWORD bridge_open(Direction d, DWORD_PTR* instance, const WAVEOPENDESC* desc, DWORD flags);
DWORD ip_close(Direction d);
DWORD ip_position(Direction d, MMTIME* time, UINT size);
// Message 100: the scratch storage emptied.
DWORD ip_empty_scratch();

inline constexpr WCHAR kBridgeName[] = u"IP-Telephony (Not active)";

}  // namespace mv::wave
