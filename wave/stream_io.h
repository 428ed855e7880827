// The stream threads: one per open stream, made with the multimedia
// library's task creation in the process that opened the stream, at
// time-critical priority. A thread takes its commands (submit a row, reset,
// end) from a queue of its process and the chores other processes ask of its
// slot, and issues the device I/O of its rows on the stream's own handle:
// each row in pieces of at most 32 KB, in order, while fewer than 24 requests
// of the direction are out across the session (the kernel driver queues 32).
// The completion routines run on the thread between commands: they give the
// buffers back to the client, loop them, and submit the next rows.
#pragma once

#include "platform/core/win_types.h"
#include "wave/stream_queue.h"

namespace mv::wave {

inline constexpr DWORD kIoPieceBytes = 32768;
inline constexpr DWORD kMaxRequestsOut = 24;

// The thread of a slot of this process, its events in the slot; false when it
// cannot be made.
bool start_stream_thread(Direction d, LONG slot);
// Command 3 and the wait for the thread's end; false when it did not end.
bool end_stream_thread(Direction d, LONG slot);
// Command 1; with `wait` the thread's result, else 0 once it was told.
int give_submit(Direction d, LONG slot, LONG row, bool wait);
// Command 2 without waiting: the reset of the rows queued before `limit`;
// false when the slot has no thread here.
bool give_reset(Direction d, LONG slot, DWORD limit);
// Wakes a slot's thread of this process for its chores.
void wake_stream(Direction d, LONG slot);
// The event thread's pass: wakes the threads of this process whose slots
// have chores.
void wake_streams_with_chores();
bool on_stream_thread(Direction d, LONG slot);
// Runs the APCs of the calling thread that are due (queued completions).
void run_queued_completions();

}  // namespace mv::wave
