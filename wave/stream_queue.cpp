/*
 * Keeps, for each direction, the stream slots and the ring of buffer rows that the processes share
 * in one driver record, and moves buffers through it. append_row enters a row as queued,
 * submit_row hands it to the stream thread of its process, a reset turns rows to returning, and
 * advance_read takes freed rows off the front. Slots and rows change under DriverLock, which is
 * released before a stream thread is told or the client is called. Work on another process's slot
 * is left as a bit in that slot's chores.
 */
#include "wave/stream_queue.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/mm/mmddk.h"

#include <cstring>

#include "platform/memory/memory.h"
#include "wave/device_link.h"
#include "wave/driver_state.h"
#include "wave/stream_io.h"
#include "wave/trace.h"
#include "wave/waits.h"

namespace mv::wave {
namespace {

// Slot 0 is a valid slot, so a row that was merely zeroed would still match it in the searches by
// slot.
void clear_row(QueueRow& row) {
    std::memset(&row, 0, sizeof row);
    row.slot = kNoSlot;
}

void free_slot(StreamSlot& s) {
    std::memset(&s, 0, sizeof s);
    s.stream_handle = INVALID_HANDLE_VALUE;
}

LONG next(LONG i) {
    return (i + 1) % kQueueRows;
}

// Moves the read index over rows that are free; an empty queue starts at 0
// again. The caller holds the lock.
void advance_read(Side& s) {
    QueueIndexes& q = *s.index;
    // A row freed in the middle still counts until the rows before it are free too. With read 126,
    // count 3, rows 126 and 127 free and row 0 queued, read wraps to 0 and count drops to 1.
    while (q.count > 0 && s.rows[q.read].state == kRowFree) {
        q.read = next(q.read);
        --q.count;
    }
    if (q.count == 0) q.read = q.write = q.submit = 0;
}

// Rows of a slot whose process ended: their memory went with it.
void drop_rows_of(Side& s, LONG slot) {
    for (int i = 0; i < kQueueRows; ++i)
        if (s.rows[i].slot == slot) clear_row(s.rows[i]);
}

bool slot_dead(const StreamSlot& slot) {
    return slot.in_use && !owner_running(slot);
}

// The caller holds the lock and runs advance_read afterwards, since the rows cleared here may lie
// at the read index. The memory handles in those rows are dropped, not freed.
void forget_slot(Side& s, LONG slot) {
    DriverRecord& r = record();
    drop_rows_of(s, slot);
    free_slot(s.slots[slot]);
    if (*s.held_slot == slot) *s.held_slot = kNoSlot;
    LONG& fdx = s.direction == Direction::Out ? r.fdx_playback_slot : r.fdx_recording_slot;
    if (fdx == slot) r.fdx_playback_slot = r.fdx_recording_slot = kNoSlot;
}

bool any_open_locked(const Side& s) {
    for (int i = 0; i < kSlotCount; ++i)
        if (s.slots[i].in_use) return true;
    return false;
}

}  // namespace

// The pointers lead into the shared record, so a Side may be built and kept without the lock, but
// slots and rows reached through it need the lock.
Side side(Direction d) {
    DriverRecord& r = record();
    if (d == Direction::Out)
        return {d, r.wave_out, r.out_queue, &r.out_index, &r.out_markers, &r.held_playback_slot};
    return {d, r.wave_in, r.in_queue, &r.in_index, &r.in_markers, &r.held_recording_slot};
}

const char* arrow(Direction d) {
    return d == Direction::Out ? "|-->" : "|<--";
}

bool valid_slot(LONG slot) {
    return slot >= 0 && slot < kSlotCount;
}

bool valid_row(LONG row) {
    return row >= 0 && row < kQueueRows;
}

// The process id alone is not enough, because Windows reuses ids; the start value tells a new
// process from an ended one with the same id.
bool owned_here(const StreamSlot& slot) {
    return slot.in_use && slot.owner_pid == own_pid() && slot.owner_start == own_start();
}

bool owner_running(const StreamSlot& slot) {
    return process_running(slot.owner_pid, slot.owner_start);
}

void reinitialise_side(Direction d) {
    Side s = side(d);
    DriverLock lock;
    for (int i = 0; i < kSlotCount; ++i) free_slot(s.slots[i]);
    for (int i = 0; i < kQueueRows; ++i) clear_row(s.rows[i]);
    *s.index = QueueIndexes{};
    s.markers->any_open = 0;
}

void reclaim_dead_slots(Direction d) {
    Side s = side(d);
    DriverLock lock;
    bool any = false;
    for (int i = 0; i < kSlotCount; ++i) {
        if (!slot_dead(s.slots[i])) continue;
        forget_slot(s, i);
        any = true;
    }
    // The read index and the any_open marker can only be out of date when a slot was really taken
    // back.
    if (!any) return;
    advance_read(s);
    if (!any_open_locked(s)) s.markers->any_open = 0;
}

bool any_slot_in_use(Direction d) {
    Side s = side(d);
    DriverLock lock;
    return any_open_locked(s);
}

// The slot is found, not reserved: the lock is gone on return and in_use is still clear.
LONG first_free_slot(Direction d) {
    Side s = side(d);
    DriverLock lock;
    for (int i = 0; i < kSlotCount; ++i)
        if (!s.slots[i].in_use) return i;
    return kNoSlot;
}

bool slot_has_rows(Direction d, LONG slot) {
    Side s = side(d);
    DriverLock lock;
    for (int i = 0; i < kQueueRows; ++i)
        if (s.rows[i].slot == slot && s.rows[i].state != kRowFree) return true;
    return false;
}

LONG queued_count(Direction d) {
    Side s = side(d);
    DriverLock lock;
    return s.index->count;
}

LONG append_row(Direction d, LONG slot, HANDLE memory, Address data, DWORD length, Address header) {
    Side s = side(d);
    DriverLock lock;
    QueueIndexes& q = *s.index;
    // One row always stays unused, so a full queue never has write equal to read. With read 5 and
    // 127 rows, write is (5 + 127) % 128 = 4; one more would make it 5, and the walk in
    // submit_queued would take the queue for empty.
    if (q.count >= kQueueLimit) return -1;
    const LONG at = q.write;
    QueueRow& row = s.rows[at];
    row.slot = slot;
    row.memory = memory;
    row.data = data;
    row.length = length;
    row.header = header;
    row.state = kRowQueued;
    // Serials follow the order of queueing across both directions; a reset compares them with its
    // limit to tell older rows from newer ones.
    row.serial = ++record().row_serial;
    q.write = next(q.write);
    ++q.count;
    return at;
}

int submit_row(Direction d, LONG row, bool wait) {
    if (!valid_row(row)) return 1;
    Side s = side(d);
    LONG slot = kNoSlot;
    {
        DriverLock lock;
        if (s.markers->reset_state != kIdle) return 1;
        QueueRow& r = s.rows[row];
        if (r.state != kRowQueued || !valid_slot(r.slot)) return 1;
        slot = r.slot;
        StreamSlot& owner = s.slots[slot];
        if (!owned_here(owner)) {
            // The owner submits its own rows.
            owner.chores |= kChoreSubmit;
            return 1;
        }
        // Claims the row before the lock is released, so another walk that meets it no longer sees
        // it as queued and cannot submit it twice.
        r.state = kRowSubmitting;
    }
    const int result = give_submit(d, slot, row, wait);
    if (result != 0) {
        DriverLock lock;
        // Only a row still in the submitting state goes back to queued. A reset may have turned it
        // to returning in the meantime, and that state must stand.
        if (s.rows[row].state == kRowSubmitting) s.rows[row].state = kRowQueued;
    }
    return result;
}

bool submit_queued(Direction d, bool wait, bool first_only) {
    Side s = side(d);
    LONG at = 0, end = 0;
    {
        // The range is fixed here, so rows appended during the walk are not visited. Each row's
        // state is checked again under the lock, as it may have changed since.
        DriverLock lock;
        at = s.index->read;
        end = s.index->write;
    }
    for (; at != end; at = next(at)) {
        bool own = false;
        {
            DriverLock lock;
            const QueueRow& row = s.rows[at];
            if (row.state != kRowQueued || !valid_slot(row.slot)) continue;
            StreamSlot& owner = s.slots[row.slot];
            own = owned_here(owner);
            if (!own) {
                if (owner_running(owner)) owner.chores |= kChoreSubmit;
                continue;
            }
        }
        if (submit_row(d, at, wait) != 0) return false;
        if (first_only) return true;
    }
    return true;
}

// Example: if the last serial given out is 5, the limit is 6; row 5 is taken by the reset, and the
// next row, with serial 6, stays.
DWORD reset_limit_now(Direction) {
    DriverLock lock;
    return record().row_serial + 1;
}

// Works in two steps: under the lock, rows are marked returning and their slots get the chore;
// after it, the owners give the buffers back. The reset stays open until finish_reset_if_done
// finds no returning row, which may be after this function has returned.
void full_reset(Direction d, DWORD limit) {
    Side s = side(d);
    bool wake[kSlotCount] = {};
    {
        DriverLock lock;
        s.markers->reset_state = 0;
        for (int i = 0; i < kQueueRows; ++i) {
            QueueRow& row = s.rows[i];
            if (row.state == kRowFree) continue;
            // Rows queued after the reset was asked for stay (serials wrap).
            if (limit && static_cast<LONG>(row.serial - limit) >= 0) continue;
            // Nobody is left to return such a row, and as returning it would keep the reset from
            // ever ending.
            if (!valid_slot(row.slot) || !owner_running(s.slots[row.slot]) ||
                !s.slots[row.slot].in_use) {
                clear_row(row);
                continue;
            }
            row.state = kRowReturning;
            s.slots[row.slot].chores |= kChoreReturnRows;
            wake[row.slot] = true;
        }
        for (int i = 0; i < kSlotCount; ++i) s.slots[i].position = 0;
        advance_read(s);
    }
    for (LONG i = 0; i < kSlotCount; ++i) {
        if (!wake[i]) continue;
        // When the caller is already the slot's stream thread, it returns the rows itself instead
        // of waking itself for later.
        if (on_stream_thread(d, i))
            return_rows(d, i);
        else
            wake_stream(d, i);
    }
    // Needed when no row had to be returned, since then no owner would come along to end the
    // reset.
    finish_reset_if_done(d);
}

void finish_reset_if_done(Direction d) {
    Side s = side(d);
    bool submit_for[kSlotCount] = {};
    {
        DriverLock lock;
        if (s.markers->reset_state == kIdle) return;
        for (int i = 0; i < kQueueRows; ++i)
            if (s.rows[i].state == kRowReturning) return;
        advance_read(s);
        s.markers->reset_state = kIdle;
        // Buffers queued while the reset ran go now.
        for (int i = 0; i < kQueueRows; ++i) {
            const QueueRow& row = s.rows[i];
            if (row.state == kRowQueued && valid_slot(row.slot)) {
                // submit_row refuses rows while a reset runs, so without this chore they would
                // wait for some later submission.
                s.slots[row.slot].chores |= kChoreSubmit;
                submit_for[row.slot] = true;
            }
        }
    }
    for (LONG i = 0; i < kSlotCount; ++i)
        if (submit_for[i]) wake_stream(d, i);
}

int stream_reset(Direction d, LONG slot) {
    if (!valid_slot(slot)) return 1;
    DriverRecord& r = record();
    if (device_is_open()) {
        if (d == Direction::Out)
            set_playback_volume(shared_load(r.playback_volume_current));
        else
            set_recording_volume(shared_load(r.recording_volume_current));
    }
    run_queued_completions();
    Side s = side(d);
    bool here = false;
    // Taken before the request is handed over, so buffers queued from here on survive however late
    // the owner's thread carries out the reset.
    const DWORD limit = reset_limit_now(d);
    {
        DriverLock lock;
        StreamSlot& st = s.slots[slot];
        if (!st.in_use || !owner_running(st)) return 1;
        here = owned_here(st);
        if (!here) {
            st.reset_limit = limit;
            st.chores |= kChoreStreamReset;
        }
    }
    if (here) return give_reset(d, slot, limit) ? 0 : 1;
    // For a slot of another process, 0 means the request was recorded, not that the reset has been
    // done.
    return 0;
}

MMRESULT reset_guard(Direction d, UINT message) {
    Side s = side(d);
    if (shared_load(s.markers->reset_state) == kIdle) return MMSYSERR_NOERROR;
    if (open_close_wait(1, &s.markers->reset_state) == 0) return MMSYSERR_NOERROR;
    trace("!%s $#$#$#$ Waiting for RESET TIMEOUT !!! (%x)...", arrow(d), message);
    // The wait ran out, so a reset without limit is forced. It may still be unfinished at the next
    // check if rows are out with their owners, and the caller then gets the error.
    full_reset(d);
    if (shared_load(s.markers->reset_state) == kIdle) return MMSYSERR_NOERROR;
    trace("!%s $#$#$#$ Tried RESET again - failed ! (%x)", arrow(d), message);
    return MMSYSERR_ERROR;
}

void client_callback(Direction d, LONG slot, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    if (!valid_slot(slot)) return;
    Side s = side(d);
    DWORD_PTR callback = 0, instance = 0;
    DWORD type = 0;
    HANDLE wave = 0;
    {
        DriverLock lock;
        const StreamSlot& st = s.slots[slot];
        if (!owned_here(st)) return;
        // The CALLBACK_ type of the open flags sits in the high word, and shifted down it is the
        // DCB_ value DriverCallback expects: CALLBACK_FUNCTION, 0x00030000, becomes 3. Type 0 is
        // CALLBACK_NULL, with nobody to tell.
        type = (st.open_flags >> 16) & 7;
        callback = static_cast<DWORD_PTR>(st.callback);
        instance = static_cast<DWORD_PTR>(st.instance);
        wave = st.wave;
    }
    if (type == 0 || callback == 0) return;
    // Called with copies and without the lock, because a function callback runs client code right
    // here.
    DriverCallback(callback, type, wave, message, instance, param1, param2);
}

void release_own_streams() {
    for (Direction d : {Direction::Out, Direction::In}) {
        Side s = side(d);
        for (LONG i = 0; i < kSlotCount; ++i) {
            bool own = false;
            {
                DriverLock lock;
                own = owned_here(s.slots[i]);
            }
            if (!own) continue;
            // The thread works on the slot's rows, so it is ended before they are freed, and
            // outside the lock because this waits for it.
            end_stream_thread(d, i);
            DriverLock lock;
            for (int k = 0; k < kQueueRows; ++k) {
                QueueRow& row = s.rows[k];
                if (row.slot != i) continue;
                // The memory belongs to this process and is freed here; it must happen before
                // forget_slot, which clears the slot's rows and with them the handles.
                if (row.memory) GlobalFree(row.memory);
                clear_row(row);
            }
            forget_slot(s, i);
            advance_read(s);
            if (!any_open_locked(s)) s.markers->any_open = 0;
        }
    }
}

}  // namespace mv::wave
