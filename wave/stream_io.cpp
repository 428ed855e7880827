/*
 * Carries the queued rows of the wave streams to and from the device, with one thread per running
 * stream of this process. A submitted row goes through push to stream_task, where issue_row cuts
 * it into pieces and issue_waiting starts them as overlapped requests. piece_done runs on that
 * same thread during its alertable waits, and the last piece completes the row and calls the
 * client. Rows and slots lie in the shared driver record under DriverLock, which is let go before
 * a client is called; commands, waiting pieces and progress belong to this process.
 * start_stream_thread must come before any submit or reset.
 */
#include "wave/stream_io.h"
#include "platform/kobj/kernel_objects.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/devio/devio.h"
#include "platform/memory/memory.h"
#include "platform/mm/mmddk.h"
#include "wave/audio_conversion.h"
#include "wave/device_link.h"
#include "wave/driver_state.h"
#include "wave/ip_bridge.h"
#include "wave/trace.h"

namespace mv::wave {
namespace {

// Bounds the wait for a thread's start, its end and the answer to a submit.
constexpr DWORD kThreadWaitMs = 5000;
constexpr int kDrainMs = 2000;

// The code is also shown in the slot's thread_command, where 0 means no command, so the codes
// start at 1.
enum CommandCode { kSubmit = 1, kReset = 2, kEnd = 3 };

// The answer a waiting submitter waits for.
struct Answer {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Stands for failure until the thread writes its own result.
    int result = 1;
};

struct Command {
    int code;
    // The row to submit; a reset carries its limit here instead.
    LONG row;
    std::shared_ptr<Answer> answer;  // null: nobody waits
};

// The completion block of one device request: its OVERLAPPED (whose event
// field carries the row) and where the piece lies.
struct CompletionBlock {
    // Must stay the first member: piece_done gets a pointer to it and casts that back to the whole
    // block. ReadFileEx and WriteFileEx leave hEvent to the caller, which is why it can hold the
    // row.
    OVERLAPPED overlapped;
    DWORD direction;
    LONG slot;
    LONG row;
    DWORD offset;
    DWORD length;
};

struct Piece {
    LONG row;
    DWORD offset;
    DWORD length;
    // Owned by the piece while it waits, and by the request once that is started; piece_done then
    // frees it.
    CompletionBlock* block;
};

// A row's I/O in this process: its pieces, how many are out and done.
struct RowProgress {
    DWORD pieces = 0;
    DWORD issued = 0;
    DWORD done = 0;
    // Adds up the pieces that succeeded; a failed piece counts as done but brings no bytes.
    DWORD bytes = 0;
    bool cut = false;  // not every piece could be issued
};

struct LocalStream {
    std::mutex m;
    // Guarded by m, since other threads append to it. The waiting pieces and the count of requests
    // out have no lock and may be touched on the stream's thread alone.
    std::deque<Command> commands;
    HANDLE go = 0;
    HANDLE done = 0;
    HANDLE thread = 0;
    std::atomic<DWORD> thread_id{0};
    std::atomic<bool> running{false};
    // The thread's own.
    std::deque<Piece> waiting;
    int out = 0;
    // Its end, awaited without the platform's waits (see end_stream_thread).
    std::mutex end_m;
    std::condition_variable end_cv;
    bool ended = false;
};

LocalStream g_streams[2][kSlotCount];
RowProgress g_progress[2][kQueueRows];
// Held through a submit from another thread, including the wait for its answer, so that one such
// submit is under way at a time.
std::mutex g_submission;
thread_local std::vector<std::uint8_t> t_scratch;

int index_of(Direction d) {
    return d == Direction::Out ? 0 : 1;
}

LocalStream& local(Direction d, LONG slot) {
    return g_streams[index_of(d)][slot];
}

// A copy of what is needed after the row is free, so that the block can be released and the client
// called without the lock.
struct RowInfo {
    LONG slot = kNoSlot;
    HANDLE memory = 0;
    Address data = 0;
    DWORD length = 0;
    Address header = 0;
};

// Takes a row's fields and frees it; the caller holds the lock.
RowInfo take_row(Side& s, LONG row) {
    // The cleared slot field would read as slot 0, a real one, hence kNoSlot afterwards. The read
    // index passes free rows at the front only, so a row freed out of turn stays counted: of rows
    // 3, 4 and 5, freeing 4 changes nothing, and freeing 3 then moves the index to 5 and the count
    // to 1.
    QueueRow& r = s.rows[row];
    RowInfo info{r.slot, r.memory, r.data, r.length, r.header};
    std::memset(&r, 0, sizeof r);
    r.slot = kNoSlot;
    QueueIndexes& q = *s.index;
    while (q.count > 0 && s.rows[q.read].state == kRowFree) {
        q.read = (q.read + 1) % kQueueRows;
        --q.count;
    }
    if (q.count == 0) q.read = q.write = q.submit = 0;
    return info;
}

void free_block_of(const RowInfo& info) {
    // A row without a memory handle has no block of its own to give back.
    if (!info.memory) return;
    GlobalUnlock(info.memory);
    GlobalFree(info.memory);
}

WAVEHDR* header_of(Address a) {
    return reinterpret_cast<WAVEHDR*>(static_cast<std::uintptr_t>(a));
}

std::uint8_t* data_of(Address a) {
    return reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(a));
}

// Both flags change before the client is called, since the client may look at the header or queue
// it again from the callback.
void mark_done(WAVEHDR* h) {
    h->dwFlags = (h->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
}

// Names the row being completed. Each way out of a completion that set it must put kIdle back.
void set_completion_row(Side& s, LONG row) {
    shared_store(s.markers->completion_row, row);
}

ClientFormat format_of(const StreamSlot& st) {
    return {static_cast<WORD>(st.format_tag), static_cast<WORD>(st.channels ? st.channels : 1),
            st.sample_rate, static_cast<WORD>(st.block_align)};
}

// Recorded data to the client (WIM_DATA): `bytes` device bytes lie at the
// row's read place.
void deliver(Direction d, LONG slot, const RowInfo& row, DWORD bytes) {
    // Works on a copy of a row already taken out of the queue. Zero bytes still lead to WIM_DATA,
    // with a recorded length of 0, so the client gets its buffer back.
    Side s = side(d);
    WAVEHDR* h = header_of(row.header);
    std::uint8_t* raw = data_of(row.data);
    ClientFormat format;
    bool held = false;
    {
        DriverLock lock;
        format = format_of(s.slots[slot]);
        held = *s.held_slot == slot;
    }
    format.channels = 1;
    bytes = std::min(bytes, row.length);
    // Comes before the silence below, so the bridge gets the line's real sound even while the
    // client's stream is held.
    if (ip_in_started()) ip_phone_in(raw, bytes);
    if (held) std::memset(raw, kMulawSilence, row.length);
    DWORD recorded = 0;
    if (bytes > 0) {
        // The read bytes may lie inside the client's own buffer, which the
        // conversion writes from its front: they are read from a copy.
        t_scratch.assign(raw, raw + bytes);
        if (ip_out_playing()) ip_take_outgoing(t_scratch.data(), bytes);
        // Limits the device bytes to convert with the client's buffer length in view; the
        // conversion then reports how many client bytes it wrote, and the position counts those.
        const DWORD n = recorded_length(format, bytes, h->dwBufferLength);
        recorded =
            static_cast<DWORD>(from_device(format, reinterpret_cast<std::uint8_t*>(h->lpData), n,
                                           t_scratch.data(), t_scratch.size()));
    }
    h->dwBytesRecorded = recorded;
    {
        DriverLock lock;
        s.slots[slot].position += recorded;
    }
    client_callback(d, slot, WIM_DATA, reinterpret_cast<DWORD_PTR>(h), 0);
}

int issue_row(Direction d, LONG slot, LONG row);
void issue_waiting(Direction d, LONG slot);

void complete_write_row(Direction d, LONG slot, LONG row) {
    // Starts the next row first and deals with the client afterwards, so the device has work while
    // the callback runs. The lock is released in between, which is why the row's state is checked
    // a second time before it is changed.
    Side s = side(d);
    {
        DriverLock lock;
        const QueueRow& r = s.rows[row];
        if (r.state != kRowSubmitted || r.slot != slot) return;
    }
    set_completion_row(s, row);
    // Another queued row of this process goes first (only the first found).
    bool other = false;
    {
        LONG at = 0, end = 0;
        {
            DriverLock lock;
            at = s.index->submit;
            end = s.index->write;
        }
        // The lock is taken afresh for each row and is not held over submit_row. Rows of other
        // processes are passed over, as their addresses mean nothing here.
        for (; at != end && !other; at = (at + 1) % kQueueRows) {
            bool candidate = false;
            {
                DriverLock lock;
                const QueueRow& r = s.rows[at];
                candidate = at != row && r.state == kRowQueued && valid_slot(r.slot) &&
                            owned_here(s.slots[r.slot]);
            }
            if (candidate) other = submit_row(d, at, false) == 0;
        }
    }
    RowInfo info;
    WAVEHDR* h = nullptr;
    bool looped = false;
    {
        DriverLock lock;
        QueueRow& r = s.rows[row];
        if (r.state != kRowSubmitted || r.slot != slot) {
            set_completion_row(s, kIdle);
            return;
        }
        h = header_of(r.header);
        StreamSlot& st = s.slots[slot];
        // While loops remain the row goes back to queued instead of to the client, and the header
        // with WHDR_ENDLOOP uses up one loop. With a count of 2 on a single such header, two
        // completions queue it again and the third ends it: three plays.
        if (h && st.loop_count > 0) {
            if (h->dwFlags & WHDR_ENDLOOP) --st.loop_count;
            r.state = kRowQueued;
            looped = true;
        } else {
            if (h) {
                mark_done(h);
                st.position += h->dwBufferLength;
            }
            info = take_row(s, row);
        }
    }
    if (looped) {
        // Played again, unless another row went first.
        if (!other) submit_row(d, row, false);
        set_completion_row(s, kIdle);
        return;
    }
    // The header, not the block, is what the client gets back, so the block can go before the
    // callback.
    free_block_of(info);
    set_completion_row(s, kIdle);
    if (!h) {
        trace("!W<<<@@@@@ ERROR - pointer is NULL !!!");
        return;
    }
    client_callback(d, slot, WOM_DONE, reinterpret_cast<DWORD_PTR>(h), 0);
}

void complete_read_row(Direction d, LONG slot, LONG row, DWORD bytes) {
    Side s = side(d);
    DriverRecord& rec = record();
    {
        DriverLock lock;
        const QueueRow& r = s.rows[row];
        if (r.state != kRowSubmitted || r.slot != slot) return;
        // Kept for return_rows, which uses it as the length of the first row it hands back after a
        // reset.
        if (bytes > 0) rec.last_read_length = bytes;
    }
    set_completion_row(s, row);
    // The next read is started before this one is delivered, so recording goes on while the client
    // handles its data.
    submit_queued(d, false, true);
    RowInfo info;
    {
        DriverLock lock;
        QueueRow& r = s.rows[row];
        if (r.state != kRowSubmitted || r.slot != slot) {
            set_completion_row(s, kIdle);
            return;
        }
        if (WAVEHDR* h = header_of(r.header)) mark_done(h);
        // Taken out of the queue before the client hears of it, so that the
        // buffer it adds back finds room.
        info = take_row(s, row);
    }
    if (!info.header) {
        trace("!R<<<@@@@@ ERROR - pointer is NULL !!!");
    } else {
        deliver(d, slot, info, bytes);
    }
    // Freed after delivery, unlike on the write side, because deliver reads the recorded bytes
    // from this block.
    free_block_of(info);
    set_completion_row(s, kIdle);
}

void piece_done(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
    auto* block = reinterpret_cast<CompletionBlock*>(overlapped);
    const Direction d = block->direction == 0 ? Direction::Out : Direction::In;
    const LONG slot = block->slot;
    const LONG row = static_cast<LONG>(block->overlapped.hEvent);
    // Freed before the checks, so that a completion with a bad slot or row releases its block too.
    HeapFree(completion_heap(), 0, block);
    if (!valid_slot(slot) || !valid_row(row)) return;
    LocalStream& ls = local(d, slot);
    --ls.out;
    Side s = side(d);
    {
        DriverLock lock;
        if (s.slots[slot].in_flight > 0) --s.slots[slot].in_flight;
    }
    RowProgress& p = g_progress[index_of(d)][row];
    ++p.done;
    if (error == 0) p.bytes += bytes;
    // All requests out must be back, and either every piece was done or the rest was given up.
    // With 3 pieces of which 2 found room, two completions are not enough: the third still waits,
    // and the row stays open.
    if (p.done >= p.issued && (p.done >= p.pieces || p.cut)) {
        if (d == Direction::Out)
            complete_write_row(d, slot, row);
        else
            complete_read_row(d, slot, row, p.bytes);
    }
    issue_waiting(d, slot);
    // Streams of this process that waited for room go on.
    for (LONG i = 0; i < kSlotCount; ++i)
        if (i != slot && shared_load(s.slots[i].chores)) wake_stream(d, i);
}

// A negative number drops the pieces of all rows. It frees blocks that were never handed to the
// device, so the counts of requests out do not change.
void drop_waiting(LocalStream& ls, LONG row_or_all) {
    for (auto it = ls.waiting.begin(); it != ls.waiting.end();) {
        if (row_or_all < 0 || it->row == row_or_all) {
            HeapFree(completion_heap(), 0, it->block);
            it = ls.waiting.erase(it);
        } else {
            ++it;
        }
    }
}

// The direction's requests out across the session.
DWORD requests_out(const Side& s) {
    DWORD total = 0;
    for (int i = 0; i < kSlotCount; ++i)
        if (s.slots[i].in_use) total += s.slots[i].in_flight;
    return total;
}

void issue_waiting(Direction d, LONG slot) {
    LocalStream& ls = local(d, slot);
    Side s = side(d);
    bool reclaimed = false;
    while (!ls.waiting.empty()) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        bool full = false;
        {
            DriverLock lock;
            StreamSlot& st = s.slots[slot];
            full = requests_out(s) >= kMaxRequestsOut;
            if (!full) {
                // The place is reserved under the same lock as the limit check; otherwise two
                // streams could both take the last one. Each path below that starts no request
                // gives it back.
                ++st.in_flight;
                handle = st.stream_handle;
            }
        }
        if (full) {
            // Requests of a stream whose process ended count no more.
            if (!reclaimed) {
                // Once per call: if the limit is still reached after the clean-up, the next round
                // leaves by way of the chore instead of looping here.
                reclaimed = true;
                reclaim_dead_slots(d);
                continue;
            }
            // Tried again on the event thread's next pass.
            DriverLock lock;
            s.slots[slot].chores |= kChoreSubmit;
            return;
        }
        const Piece piece = ls.waiting.front();
        ls.waiting.pop_front();
        RowProgress& p = g_progress[index_of(d)][piece.row];
        Address data = 0;
        bool gone = false;
        {
            DriverLock lock;
            const QueueRow& r = s.rows[piece.row];
            // A row taken away meanwhile (the side made new) has no data left.
            gone = r.state != kRowSubmitted || r.slot != slot;
            data = r.data;
            if (gone && s.slots[slot].in_flight > 0) --s.slots[slot].in_flight;
        }
        if (gone) {
            HeapFree(completion_heap(), 0, piece.block);
            continue;
        }
        std::uint8_t* at = data_of(data) + piece.offset;
        const BOOL ok =
            d == Direction::Out
                ? WriteFileEx(handle, at, piece.length, &piece.block->overlapped, piece_done)
                : ReadFileEx(handle, at, piece.length, &piece.block->overlapped, piece_done);
        if (ok) {
            ++ls.out;
            ++p.issued;
            continue;
        }
        {
            DriverLock lock;
            if (s.slots[slot].in_flight > 0) --s.slots[slot].in_flight;
        }
        HeapFree(completion_heap(), 0, piece.block);
        // One refused piece ends the issuing of its row: the remaining pieces are dropped, and cut
        // lets the row complete without them.
        drop_waiting(ls, piece.row);
        p.cut = true;
        if (p.issued == 0) {
            // Nothing of it went out: it is queued again for a later submit.
            DriverLock lock;
            if (s.rows[piece.row].state == kRowSubmitted) s.rows[piece.row].state = kRowQueued;
        } else if (p.done >= p.issued) {
            if (d == Direction::Out)
                complete_write_row(d, slot, piece.row);
            else
                complete_read_row(d, slot, piece.row, p.bytes);
        }
    }
}

// Returns 0 once the row counts as submitted, even if its pieces still wait for room, and 1 when
// nothing was taken. The row must be in kRowSubmitting and belong to this slot.
int issue_row(Direction d, LONG slot, LONG row) {
    Side s = side(d);
    DWORD length = 0;
    {
        DriverLock lock;
        const QueueRow& r = s.rows[row];
        if (r.state != kRowSubmitting || r.slot != slot) return 1;
        // An empty row counts as one byte, since without any piece no completion would ever finish
        // it.
        length = r.length ? r.length : 1;
    }
    // Rounds up: one byte more than two full pieces makes three, the last with a length of 1.
    const DWORD pieces = (length + kIoPieceBytes - 1) / kIoPieceBytes;
    std::vector<Piece> made;
    for (DWORD k = 0; k < pieces; ++k) {
        auto* block = static_cast<CompletionBlock*>(
            HeapAlloc(completion_heap(), HEAP_ZERO_MEMORY, sizeof(CompletionBlock)));
        if (!block) {
            trace(d == Direction::Out ? "!WriteBuffer - NOMEM" : "!ReadBuffer - NOMEM");
            // All blocks are made before the row changes state, so running out of memory here
            // leaves no request to call back.
            for (Piece& p : made) HeapFree(completion_heap(), 0, p.block);
            return 1;
        }
        block->overlapped.hEvent = static_cast<HANDLE>(row);
        block->direction = static_cast<DWORD>(index_of(d));
        block->slot = slot;
        block->row = row;
        block->offset = k * kIoPieceBytes;
        block->length = std::min(kIoPieceBytes, length - block->offset);
        made.push_back({row, block->offset, block->length, block});
    }
    RowProgress& p = g_progress[index_of(d)][row];
    // Cleared before the first piece starts, because the row number was used by earlier buffers
    // and their counts would finish this one too soon.
    p = RowProgress{};
    p.pieces = pieces;
    LocalStream& ls = local(d, slot);
    {
        DriverLock lock;
        QueueRow& r = s.rows[row];
        // The lock was released while the blocks were made, so the row may have been taken away
        // meanwhile.
        if (r.state != kRowSubmitting) {
            for (Piece& piece : made) HeapFree(completion_heap(), 0, piece.block);
            return 1;
        }
        r.state = kRowSubmitted;
        s.index->submit = (row + 1) % kQueueRows;
        StreamSlot& st = s.slots[slot];
        st.submit_buffer = r.data;
        st.submit_length = length;
        st.submit_row = static_cast<WORD>(row);
        st.completion_block = reinterpret_cast<std::uintptr_t>(made.front().block);
    }
    for (Piece& piece : made) ls.waiting.push_back(piece);
    issue_waiting(d, slot);
    return 0;
}

int thread_reset(Direction d, LONG slot, DWORD limit) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        DriverLock lock;
        handle = side(d).slots[slot].stream_handle;
    }
    // A refusal by the device is traced and the reset of the queue goes ahead all the same.
    if (stream_flow_control(handle, d == Direction::Out ? 5 : 4) != MMSYSERR_NOERROR)
        trace("!Send LUMO_RESET FAILED");
    full_reset(d, limit);
    return 0;
}

// Waits (alertably) until no request of the stream is out.
void drain(LocalStream& ls, HANDLE handle) {
    // CancelIo reaches the requests of the calling thread alone, and their completions run inside
    // its SleepEx, so this works on the stream's own thread. The bound counts rounds of 10 up to
    // 2000, which is at most 200 sleeps.
    if (ls.out > 0 && handle != INVALID_HANDLE_VALUE) CancelIo(handle);
    for (int waited = 0; ls.out > 0 && waited < kDrainMs; waited += 10) SleepEx(10, TRUE);
}

// The header the hidden application declared played, when it is one of
// this slot's rows: its client hears WOM_DONE for it.
void header_done(Direction d, LONG slot, DWORD header) {
    Side s = side(d);
    Address found = 0;
    {
        DriverLock lock;
        // The header came as 32 bits, so the low halves are compared and the row's full address
        // goes to the client. The row itself stays in the queue.
        for (LONG i = 0; i < kQueueRows && !found; ++i)
            if (s.rows[i].slot == slot && s.rows[i].header &&
                static_cast<DWORD>(s.rows[i].header) == header)
                found = s.rows[i].header;
    }
    if (found) client_callback(d, slot, WOM_DONE, static_cast<DWORD_PTR>(found), 0);
}

void run_chores(Direction d, LONG slot) {
    DWORD chores = 0, limit = 0, header = 0;
    {
        DriverLock lock;
        StreamSlot& st = side(d).slots[slot];
        chores = st.chores;
        limit = st.reset_limit;
        header = st.done_header;
        // Read and cleared under one lock, so a chore set while these run is kept for the next
        // pass. The reset goes first, then the return of rows, and only then new submits.
        st.chores = 0;
    }
    if (chores & kChoreStreamReset) thread_reset(d, slot, limit);
    if (chores & kChoreReturnRows) return_rows(d, slot);
    if (chores & kChoreSubmit) submit_queued(d, false);
    if (chores & kChoreHeaderDone) header_done(d, slot, header);
}

void stream_task(DWORD_PTR instance) {
    // The instance holds the slot in its low byte and the direction above it: 0x103 is slot 3 of
    // the recording side.
    const Direction d = (instance >> 8) ? Direction::In : Direction::Out;
    const LONG slot = static_cast<LONG>(instance & 0xFF);
    LocalStream& ls = local(d, slot);
    ls.thread_id = GetCurrentThreadId();
    SetEvent(ls.done);
    for (;;) {
        // Alertable, so finished requests run piece_done here. The wait also ends after such
        // completions, and the chores below are then looked at without a signal.
        WaitForSingleObjectEx(ls.go, INFINITE, TRUE);
        // Takes commands until none is left, because several signals before the thread wakes leave
        // the event set just once.
        for (;;) {
            Command c;
            {
                std::lock_guard guard(ls.m);
                if (ls.commands.empty()) break;
                c = ls.commands.front();
                ls.commands.pop_front();
            }
            int result = 0;
            if (c.code == kSubmit) result = issue_row(d, slot, c.row);
            if (c.code == kReset) result = thread_reset(d, slot, static_cast<DWORD>(c.row));
            {
                DriverLock lock;
                StreamSlot& st = side(d).slots[slot];
                st.thread_command = 0;
                st.thread_result = static_cast<DWORD>(result);
            }
            if (c.code == kEnd) {
                HANDLE handle = INVALID_HANDLE_VALUE;
                {
                    DriverLock lock;
                    handle = side(d).slots[slot].stream_handle;
                }
                // The waiting pieces go first: each completion during the drain calls
                // issue_waiting, which would otherwise start them while the thread tries to
                // finish.
                drop_waiting(ls, -1);
                drain(ls, handle);
                std::lock_guard guard(ls.end_m);
                ls.ended = true;
                ls.end_cv.notify_all();
                return;
            }
            if (c.answer) {
                std::lock_guard guard(c.answer->m);
                c.answer->result = result;
                c.answer->done = true;
                c.answer->cv.notify_all();
            }
        }
        run_chores(d, slot);
        issue_waiting(d, slot);
    }
}

void push(Direction d, LONG slot, Command c) {
    LocalStream& ls = local(d, slot);
    const DWORD code = static_cast<DWORD>(c.code);
    {
        std::lock_guard guard(ls.m);
        // Queued before the event is set, so the woken thread finds the command.
        ls.commands.push_back(std::move(c));
    }
    {
        DriverLock lock;
        side(d).slots[slot].thread_command = code;
    }
    SetEvent(ls.go);
}

}  // namespace

void return_rows(Direction d, LONG slot) {
    Side s = side(d);
    LocalStream& ls = local(d, slot);
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        DriverLock lock;
        handle = s.slots[slot].stream_handle;
    }
    // No request may still be using a buffer when it goes back to the client, so the waiting
    // pieces are dropped and the running ones drained first. Because of the drain this belongs on
    // the stream's thread.
    drop_waiting(ls, -1);
    drain(ls, handle);
    DriverRecord& r = record();
    DWORD first_data = shared_load(r.last_read_length);
    // One row per round, with the lock released for the callback. Each row leaves the queue before
    // its client hears of it, so no row is returned twice.
    for (;;) {
        RowInfo info;
        {
            DriverLock lock;
            LONG found = kNoSlot;
            for (LONG i = 0; i < kQueueRows && found == kNoSlot; ++i)
                if (s.rows[i].state == kRowReturning && s.rows[i].slot == slot) found = i;
            if (found == kNoSlot) break;
            info = take_row(s, found);
        }
        WAVEHDR* h = header_of(info.header);
        // A header already marked done had its turn, so its block is freed without a second
        // callback.
        if (h && !(h->dwFlags & WHDR_DONE)) {
            mark_done(h);
            if (d == Direction::Out) {
                free_block_of(info);
                client_callback(d, slot, WOM_DONE, reinterpret_cast<DWORD_PTR>(h), 0);
            } else {
                deliver(d, slot, info, first_data);
                // The length of the last read goes to the first row returned; the rows after it
                // come back with 0 recorded bytes.
                first_data = 0;
                free_block_of(info);
            }
        } else {
            free_block_of(info);
        }
    }
    if (d == Direction::In) shared_store(r.last_read_length, DWORD{0});
    finish_reset_if_done(d);
}

bool start_stream_thread(Direction d, LONG slot) {
    LocalStream& ls = local(d, slot);
    if (ls.running) return true;
    // Left true by the last thread on this slot; if it stayed so, the next end would not wait for
    // the new thread.
    ls.ended = false;
    ls.go = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ls.done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = 0;
    const DWORD_PTR instance = (d == Direction::In ? 0x100u : 0u) | static_cast<DWORD_PTR>(slot);
    if (!ls.go || !ls.done || mmTaskCreate(stream_task, &thread, instance) != 0) {
        if (ls.go) CloseHandle(ls.go);
        if (ls.done) CloseHandle(ls.done);
        ls.go = ls.done = 0;
        return false;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    // The new thread signals after storing its identifier, which on_stream_thread compares.
    WaitForSingleObject(ls.done, kThreadWaitMs);
    ls.thread = thread;
    // Set after the handles are in place, because submits, resets and wakes take it as leave to
    // use them.
    ls.running = true;
    DriverLock lock;
    StreamSlot& st = side(d).slots[slot];
    st.go_event = ls.go;
    st.done_event = ls.done;
    st.thread = thread;
    return true;
}

bool end_stream_thread(Direction d, LONG slot) {
    LocalStream& ls = local(d, slot);
    if (!ls.running) return true;
    // A thread cannot wait for its own end, so the call is refused there and must come from
    // another thread.
    if (on_stream_thread(d, slot)) return false;
    push(d, slot, Command{kEnd, kNoSlot, nullptr});
    // A process that ends may no longer offer the platform's waits to the
    // thread that detaches the driver.
    {
        std::unique_lock lock(ls.end_m);
        // When the time runs out the handles stay open and the stream stays running, since the
        // thread may still be using them.
        if (!ls.end_cv.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs),
                                [&] { return ls.ended; }))
            return false;
    }
    CloseHandle(ls.thread);
    CloseHandle(ls.go);
    CloseHandle(ls.done);
    ls.thread = ls.go = ls.done = 0;
    ls.thread_id = 0;
    ls.running = false;
    {
        std::lock_guard guard(ls.m);
        // A command queued behind the end would otherwise be run by the next thread on this slot,
        // for a row of the old stream.
        ls.commands.clear();
    }
    DriverLock lock;
    StreamSlot& st = side(d).slots[slot];
    st.go_event = st.done_event = st.thread = 0;
    return true;
}

int give_submit(Direction d, LONG slot, LONG row, bool wait) {
    LocalStream& ls = local(d, slot);
    if (!ls.running) return 1;
    // Done directly: a command queued here and waited for could not be answered by the thread that
    // waits.
    if (on_stream_thread(d, slot)) return issue_row(d, slot, row);
    std::unique_lock guard(g_submission, std::try_to_lock);
    // A second submitter is turned away at once instead of waiting, and gets 1 like any other
    // failure.
    if (!guard.owns_lock()) return 1;
    // Shared, because a submitter whose wait runs out leaves while the thread may still write the
    // answer. Without an answer, the 0 returned below means queued, not issued.
    auto answer = wait ? std::make_shared<Answer>() : nullptr;
    push(d, slot, Command{kSubmit, row, answer});
    if (!answer) return 0;
    std::unique_lock lock(answer->m);
    if (!answer->cv.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs),
                             [&] { return answer->done; }))
        return 1;
    return answer->result;
}

bool give_reset(Direction d, LONG slot, DWORD limit) {
    LocalStream& ls = local(d, slot);
    if (!ls.running) return false;
    if (on_stream_thread(d, slot)) {
        thread_reset(d, slot, limit);
        return true;
    }
    // The limit passes through the signed row field and is cast back in stream_task, so large
    // values survive. True means the reset was handed over; on another thread it may not have run
    // yet.
    push(d, slot, Command{kReset, static_cast<LONG>(limit), nullptr});
    return true;
}

void wake_stream(Direction d, LONG slot) {
    if (!valid_slot(slot)) return;
    LocalStream& ls = local(d, slot);
    // Sends no command: the woken thread finds its list empty and goes on to its chores and
    // waiting pieces.
    if (ls.running) SetEvent(ls.go);
}

// Picks up chores noted in the shared record, for streams that run in this process.
void wake_streams_with_chores() {
    for (Direction d : {Direction::Out, Direction::In}) {
        Side s = side(d);
        for (LONG i = 0; i < kSlotCount; ++i) {
            const StreamSlot& st = s.slots[i];
            if (shared_load(st.chores) && local(d, i).running && owned_here(st)) wake_stream(d, i);
        }
    }
}

bool on_stream_thread(Direction d, LONG slot) {
    if (!valid_slot(slot)) return false;
    const LocalStream& ls = local(d, slot);
    // An ended stream has the identifier 0 and is not running, so no thread is taken for its own.
    return ls.running && ls.thread_id == GetCurrentThreadId();
}

void run_queued_completions() {
    // Runs the completions already queued for the calling thread and returns without waiting; on a
    // thread that started no requests it finds none of them.
    SleepEx(0, TRUE);
}

}  // namespace mv::wave
