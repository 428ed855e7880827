// The two event channels of the hidden application: the PSTN record
// "PvHideEventsSharedMemory" with the clients' events "PvHideEvent%.08lx",
// and the IP record "PvIPEventsSharedMemory" with "NetVeilEvent%.08lx" (the
// client index in eight hexadecimal digits). What the writer and the readers
// of a record share beyond its layout (common/event_record.h): the names,
// the client slots and the order in which the fields are written and read.
//
// Client slots: a client claims the first free slot word 0..9 by a
// compare-exchange of 0 with its process id; the slot number is its client
// index. A slot whose process is gone counts as free: the next claimer takes
// it over (and with it the gone client's share of the client count), and
// the writer neither wakes it nor waits for it to read.
//
// Writing and reading without a common lock: the writer first clears the
// kind, then stores the new sequence number, then the fields and the data,
// and the kind last; a reader loads the sequence number first, then the
// kind, copies, and loads the sequence number again: when it changed, the
// record was being rewritten under the copy and is read again.
#pragma once

#include <string>

#include "common/event_record.h"
#include "platform/core/win_types.h"

namespace mv {

enum class EventChannel { Pstn, Ip };

const char* event_record_name(EventChannel channel);
// The named event of the client with that index.
std::string client_event_name(EventChannel channel, LONG index);
// "pstn" or "ip".
const char* event_channel_word(EventChannel channel);

// Whether the process whose id marks a slot still runs (as the session's
// user); a process that has ended but not been reaped counts as gone.
bool slot_owner_alive(LONG marker);

// The record's fields with the orders above.
inline LONG load_sequence(const EventRecord* r) {
    return __atomic_load_n(&r->sequence, __ATOMIC_ACQUIRE);
}
inline LONG load_kind(const EventRecord* r) {
    return __atomic_load_n(&r->kind, __ATOMIC_ACQUIRE);
}

}  // namespace mv
