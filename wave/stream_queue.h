// The streams of wave device 0 in the shared record: ten slots and one queue
// of 128 rows per direction (127 buffers at most), shared by the streams of
// every process.
//
// A slot, its rows' blocks and headers, its stream thread and its callbacks
// belong to the process that opened it. Whatever reaches rows of another
// process's slot (a submit walk, a reset, a tone taken over) leaves the work
// to that process: it marks the rows and asks for it in the slot's chores,
// which the owner's stream thread carries out. The slots and rows of a
// process that ended are taken back by the next process that finds them.
#pragma once

#include "platform/core/win_types.h"
#include "platform/mm/mmsystem.h"
#include "wave/driver_record.h"

namespace mv::wave {

enum class Direction { Out, In };

struct Side {
    Direction direction;
    StreamSlot* slots;
    QueueRow* rows;
    QueueIndexes* index;
    StreamMarkers* markers;
    LONG* held_slot;
};
Side side(Direction d);
// " |-->" or " |<--" without its blank: "|-->", "|<--".
const char* arrow(Direction d);

bool valid_slot(LONG slot);
bool valid_row(LONG row);
bool owned_here(const StreamSlot& slot);
bool owner_running(const StreamSlot& slot);

// Every slot free, every row free, all indexes 0.
void reinitialise_side(Direction d);
// Slots (and their rows) of processes that ended become free.
void reclaim_dead_slots(Direction d);
bool any_slot_in_use(Direction d);
LONG first_free_slot(Direction d);
bool slot_has_rows(Direction d, LONG slot);
LONG queued_count(Direction d);

// A row in state queued at the write index; -1 when 127 are queued.
LONG append_row(Direction d, LONG slot, HANDLE memory, Address data, DWORD length, Address header);

// Submits every queued row of this process from the read index (rows of
// other processes are left to them), stopping at the first that fails
// (false then); `first_only` submits one at most.
bool submit_queued(Direction d, bool wait, bool first_only = false);
// 0 submitted, 1 not (a reset runs, another submission of this process runs,
// no memory for the completion blocks, the thread did not take it).
int submit_row(Direction d, LONG row, bool wait);

// The full reset of a direction: every buffer goes back to its client (done,
// out of the queue) and the queue empties. Rows of other processes are
// returned by them; the reset ends when the last is back. With a limit, only
// the rows queued before it (serial below the limit) are taken.
void full_reset(Direction d, DWORD limit = 0);
// The limit that takes every row queued until now.
DWORD reset_limit_now(Direction d);
// The stream reset of a slot: the current volume again, then the stream
// thread's reset. 0, or 1 when the thread could not be told.
int stream_reset(Direction d, LONG slot);
// Run first by open, close, write, add buffer and reset: waits for a running
// reset. 0, or MMSYSERR_ERROR.
MMRESULT reset_guard(Direction d, UINT message);

// The client's callback of a slot of this process.
void client_callback(Direction d, LONG slot, UINT message, DWORD_PTR param1, DWORD_PTR param2);

// The rows of a slot given back after a reset, run by the slot's stream
// thread: `first_data` is the recorded length the first returned wave-in row
// is delivered with.
void return_rows(Direction d, LONG slot);
// Ends the reset when no row is still out with its owner.
void finish_reset_if_done(Direction d);

// Process detach: this process's streams end, their slots and rows go.
void release_own_streams();

}  // namespace mv::wave
