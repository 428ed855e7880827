/*
 * Keeps asynchronous requests queued at a driver back end and passes their results to the client's
 * callbacks from three threads, one each for events, reads and writes. OpenPort must come first:
 * it opens the device, queues the event requests and starts the threads; Open then opens the port
 * itself. Read and Write occupy a slot, whose event wakes the matching thread when the request
 * ends. ClosePort undoes this in reverse, and Unwind clears up a port that was only partly set up.
 * The slot tables and the event requests have their own locks, and no callback runs while one of
 * these is held.
 */
#include "devapi/lumo_port.h"

#include <algorithm>

#include "devapi/port_errors.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/tick_clock.h"

namespace mv::pvdrv {
namespace {

HANDLE new_event() {
    // Manual reset, not signalled. The stop event has to release all three threads, where an
    // auto-reset event would release one, and a completion has to stay signalled until its thread
    // has looked at the request and reset it.
    return CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

// A record whose request is at the driver: it has an event and has not
// completed.
bool pending(const OVERLAPPED& ov) {
    return ov.hEvent != 0 && !HasOverlappedIoCompleted(&ov);
}

// DTMF folding: 0x40-0x4F become 0x40 with the digit, 0x50-0x5E 0x50 with
// 0-14; the DTMF end 0x5F and everything else stay as they are.
void fold(BYTE* code, BYTE* parameter) {
    // For example 0x47 becomes code 0x40 with parameter 7, replacing the parameter that came with
    // it.
    BYTE high = *code >> 4;
    if ((high == 4 || high == 5) && *code != 0x5F) {
        *parameter = *code & 0x0F;
        *code = *code & 0xF0;
    }
}

}  // namespace

// The locks live as long as the object, not just while the port is open, so reopening does not
// create them again.
LumoPort::LumoPort(std::unique_ptr<PortDriver> back_end) : back_end_(std::move(back_end)) {
    InitializeCriticalSection(&read_lock_);
    InitializeCriticalSection(&write_lock_);
    InitializeCriticalSection(&event_lock_);
}

// ClosePort simply returns an error code for a port that is not ready, so this also covers one
// never opened. Exceptions are caught because one leaving a destructor would end the program.
LumoPort::~LumoPort() {
    try {
        ClosePort();
    } catch (const XPvError&) {
        // The library's unload decides what to do before it gets here
        // (Unwind); nothing more can be done now.
    }
    back_end_.reset();
    DeleteCriticalSection(&event_lock_);
    DeleteCriticalSection(&write_lock_);
    DeleteCriticalSection(&read_lock_);
}

// Once the device is open, a throw or PV_ERR_FAILED leaves the device, events and started threads
// in place with ready_ still false. ClosePort then refuses to act, and Unwind is the way to clear
// them.
LONG LumoPort::OpenPort(PvEventCallback event_callback, LONG_PTR event_user,
                        PvIoCallback read_callback, LONG_PTR read_user, PvIoCallback write_callback,
                        LONG_PTR write_user) {
    if (ready()) return PV_ERR_ALREADY_INITIALISED;
    LONG r = back_end_->OpenDevice();
    if (r != PV_OK) return r;
    event_callback_ = event_callback;
    event_user_ = event_user;
    read_callback_ = read_callback;
    read_user_ = read_user;
    write_callback_ = write_callback;
    write_user_ = write_user;

    // Events come before threads, because each thread copies the handles into its own wait array
    // when it starts.
    stop_ = new_event();
    if (!stop_) throw XComm("LumoPort::OpenPort - CreateEvent failed");
    for (int i = 0; i < kSlots; ++i) {
        read_slots_[i] = Slot{};
        write_slots_[i] = Slot{};
        read_slots_[i].overlapped.hEvent = new_event();
        write_slots_[i].overlapped.hEvent = new_event();
        if (!read_slots_[i].overlapped.hEvent || !write_slots_[i].overlapped.hEvent)
            throw XComm("LumoPort::OpenPort - CreateEvent failed");
    }
    for (EventRequest& e : events_) {
        e.idle = false;
        e.overlapped = OVERLAPPED{};
        e.overlapped.hEvent = new_event();
        if (!e.overlapped.hEvent) throw XComm("LumoPort::OpenPort - CreateEvent failed");
        // Queued before the threads exist and before Open, so that the driver already has buffers
        // for the first events.
        if (Queue(e, false) != PV_OK) throw XComm("LumoPort::OpenPort - LUMO_EVENT failed");
    }
    for (EventRequest& e : long_events_) {
        e.idle = false;
        e.overlapped = OVERLAPPED{};
        e.overlapped.hEvent = new_event();
        if (!e.overlapped.hEvent) throw XComm("LumoPort::OpenPort - CreateEvent failed");
        if (Queue(e, true) != PV_OK) throw XComm("LumoPort::OpenPort - LUMO_LONG_EVENT failed");
    }

    LPTHREAD_START_ROUTINE bodies[3] = {EventThread, ReadThread, WriteThread};
    bool all = true;
    for (int i = 0; i < 3; ++i) {
        threads_[i] = CreateThread(nullptr, 0, bodies[i], this, 0, &thread_ids_[i]);
        // A failed creation leaves a null handle, which StopThreads skips; the loop goes on so
        // that all three entries are set.
        if (!threads_[i]) {
            all = false;
            continue;
        }
        SetThreadPriority(threads_[i], THREAD_PRIORITY_TIME_CRITICAL);
    }
    if (!all) return PV_ERR_FAILED;
    closed_but_device_ = false;
    // Stored last and with release order, so that a thread that sees the flag through an acquire
    // load also sees the callbacks and events set above.
    ready_.store(true, std::memory_order_release);
    return PV_OK;
}

// Must not be called from a callback: it waits for all three threads, and the calling one could
// not end.
LONG LumoPort::ClosePort() {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    // A retry after the device's close failed: only that is left to do.
    if (closed_but_device_) return FinishClose(true);
    // The result is dropped, since PV_ERR_NOT_OPEN only means that the port was closed earlier.
    Close();
    if (!SetEvent(stop_)) throw XComm("LumoPort::ClosePort - SetEvent failed");
    if (threads_[0] && threads_[1] && threads_[2]) {
        DWORD w = WaitForMultipleObjects(3, threads_, TRUE, kStopWaitMs);
        if (w == WAIT_TIMEOUT || w == WAIT_FAILED)
            throw XComm("LumoPort::ClosePort - Wait for threads to close timed out");
        for (HANDLE& t : threads_) {
            CloseHandle(t);
            t = 0;
        }
    }
    if (!ResetEvent(stop_)) throw XComm("LumoPort::ClosePort - ResetEvent failed");
    // What the driver still holds (a request the event thread queued again
    // while the device closed, or one never cancelled because the device was
    // not open) must end before its record and buffer go.
    QuiesceRequests(kStopWaitMs);
    bool closed = CloseEvents();
    // Set before the device is closed: if that fails, the next ClosePort goes straight to
    // FinishClose and does not touch threads and events that are already gone.
    closed_but_device_ = true;
    return FinishClose(closed);
}

// When the device does not close, ready_ stays true so that ClosePort can be called again.
// Callbacks are cleared only after the close has succeeded.
LONG LumoPort::FinishClose(bool events_closed) {
    if (back_end_->CloseDevice() != PV_OK) return PV_ERR_DEVICE;
    closed_but_device_ = false;
    event_callback_ = nullptr;
    read_callback_ = write_callback_ = nullptr;
    event_user_ = read_user_ = write_user_ = 0;
    ready_.store(false, std::memory_order_release);
    return events_closed ? PV_OK : PV_ERR_FAILED;
}

// Takes down whatever exists, whichever step of the setup failed. False means that a request may
// still be at the driver or a thread may still be running, so the object must then be kept alive.
bool LumoPort::Unwind() {
    bool safe = QuiesceRequests(kStopWaitMs);
    // StopThreads stands on the left of && so that it runs even when the requests did not end in
    // time.
    safe = StopThreads(kStopWaitMs) && safe;
    CloseEvents();
    if (back_end_->device() != INVALID_HANDLE_VALUE) back_end_->CloseDevice();
    device_open_.store(false, std::memory_order_release);
    ready_.store(false, std::memory_order_release);
    closed_but_device_ = false;
    return safe;
}

// The time limit applies to each thread in turn, so the whole call can take up to three times
// `ms`.
bool LumoPort::StopThreads(DWORD ms) {
    bool any = false;
    for (HANDLE t : threads_) any = any || t;
    if (!any) return true;
    bool ended = true;
    if (stop_) SetEvent(stop_);
    for (HANDLE& t : threads_) {
        if (!t) continue;
        if (WaitForSingleObject(t, ms) != WAIT_OBJECT_0) {
            ended = false;
            continue;  // still running: its handle stays, the engine with it
        }
        CloseHandle(t);
        t = 0;
    }
    // Reset only when all have ended; a slow thread still has to find the event signalled.
    if (ended && stop_) ResetEvent(stop_);
    return ended;
}

// Event requests have no busy flag, so their record alone decides. A slot counts only while busy,
// as a free one may hold the record of an earlier request.
bool LumoPort::AnyRequestPending() {
    for (const EventRequest& e : events_)
        if (pending(e.overlapped)) return true;
    for (const EventRequest& e : long_events_)
        if (pending(e.overlapped)) return true;
    for (const Slot& s : read_slots_)
        if (s.busy && pending(s.overlapped)) return true;
    for (const Slot& s : write_slots_)
        if (s.busy && pending(s.overlapped)) return true;
    return false;
}

bool LumoPort::QuiesceRequests(DWORD ms) {
    // The virtual device never completes what it throws away, and closing
    // its handle forgets whatever is still pending: nothing of it comes back.
    if (back_end_->Kind() == PortDriver::BackEndKind::VirtualDevice) return true;
    if (back_end_->device() == INVALID_HANDLE_VALUE || !AnyRequestPending()) return true;
    // The full reset makes the driver cancel what it holds; the loop then polls until the records
    // show completion.
    back_end_->SoftwareReset(true);
    DWORD start = GetTickCount();
    while (AnyRequestPending()) {
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, or 32 ms.
        if (GetTickCount() - start >= ms) return false;
        Sleep(1);
    }
    return true;
}

// A handle that fails to close makes the result false but does not stop the sweep. Each handle is
// zeroed, so a second call skips it.
bool LumoPort::CloseEvents() {
    bool ok = true;
    auto close = [&ok](HANDLE& h) {
        if (!h) return;
        if (!CloseHandle(h)) ok = false;
        h = 0;
    };
    for (Slot& s : read_slots_) {
        close(s.overlapped.hEvent);
        s.busy = 0;
    }
    for (Slot& s : write_slots_) {
        close(s.overlapped.hEvent);
        s.busy = 0;
    }
    for (EventRequest& e : events_) close(e.overlapped.hEvent);
    for (EventRequest& e : long_events_) close(e.overlapped.hEvent);
    close(stop_);
    return ok;
}

// The driver fills the request's own buffer, so neither buffer nor record may be touched until the
// request completes.
LONG LumoPort::Queue(EventRequest& request, bool long_event) {
    return long_event
               ? back_end_->QueueLongEvent(request.buffer, kLongEventSize, &request.overlapped)
               : back_end_->QueueEvent(request.buffer, kEventSize, &request.overlapped);
}

// The caller holds event_lock_, since the event thread changes `idle` too. A request the back end
// refuses stays idle and is tried again on the next call.
void LumoPort::QueueIdleEventRequests() {
    for (EventRequest& e : events_)
        if (e.idle && Queue(e, false) == PV_OK) e.idle = false;
    for (EventRequest& e : long_events_)
        if (e.idle && Queue(e, true) == PV_OK) e.idle = false;
}

LONG LumoPort::Open(LONG open_value) {
    if (device_open()) return PV_ERR_ALREADY_OPEN;
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    // The requests the event thread served while the device was closed (a
    // close cancels them all) go back to the driver before the port opens,
    // so that the device's first event finds them; those it serves later it
    // queues itself once the device counts as open.
    EnterCriticalSection(&event_lock_);
    QueueIdleEventRequests();
    LeaveCriticalSection(&event_lock_);
    LONG r = back_end_->OpenPort(open_value);
    if (r != PV_OK) {
        // A failed open may have got partway, so it is closed again; the caller receives the error
        // of the open, not of this close.
        back_end_->ClosePort();
        return r;
    }
    EnterCriticalSection(&event_lock_);
    // The flag changes under event_lock_, where the event thread also reads it to choose between
    // queueing and marking idle. A request marked idle just before this point is caught by the
    // second sweep, and after it the thread queues its own, so none is left out.
    device_open_.store(true, std::memory_order_release);
    QueueIdleEventRequests();
    LeaveCriticalSection(&event_lock_);
    return PV_OK;
}

LONG LumoPort::Close() {
    if (!device_open()) return PV_ERR_NOT_OPEN;
    LONG r = back_end_->ClosePort();
    // The port still counts as open here, so the caller can try again.
    if (r != PV_OK) return r;
    EnterCriticalSection(&event_lock_);
    device_open_.store(false, std::memory_order_release);
    LeaveCriticalSection(&event_lock_);
    // The flag is already false, so the event thread marks the requests cancelled by this reset as
    // idle and does not queue them again.
    if (back_end_->SoftwareReset(true) != PV_OK) return PV_ERR_FAILED;
    // The client may free its buffers and callback state once the close
    // returns: the cancelled reads and writes come back before it does.
    AwaitReturnedBuffers(kStopWaitMs);
    return PV_OK;
}

bool LumoPort::AnySlotOut() {
    bool out = false;
    EnterCriticalSection(&read_lock_);
    for (const Slot& s : read_slots_) out = out || s.busy;
    LeaveCriticalSection(&read_lock_);
    EnterCriticalSection(&write_lock_);
    for (const Slot& s : write_slots_) out = out || s.busy;
    LeaveCriticalSection(&write_lock_);
    // Read after the slots on purpose: ServeSlots raises this counter before it frees a slot, so a
    // slot seen as free while its callback is still running is counted here.
    return out || delivering_.load(std::memory_order_acquire) > 0;
}

bool LumoPort::AwaitReturnedBuffers(DWORD ms) {
    // The virtual device forgets what it cancels; its buffers come back by
    // a software reset's flush only.
    if (back_end_->Kind() == PortDriver::BackEndKind::VirtualDevice) return true;
    DWORD self = GetCurrentThreadId();
    for (int i = 0; i < 3; ++i)
        if (threads_[i] && thread_ids_[i] == self)
            return false;  // a callback closing: it cannot wait for itself
    DWORD start = GetTickCount();
    while (AnySlotOut()) {
        if (GetTickCount() - start >= ms) return false;
        Sleep(1);
    }
    return true;
}

// Only the low byte of each argument reaches the back end: 0x141 is sent as 0x41. A command that
// succeeds also holds the caller for about a millisecond.
LONG LumoPort::DoCommand(LONG command, LONG parameter) {
    if (!device_open()) return PV_ERR_NOT_OPEN;
    LONG r = back_end_->Command(static_cast<BYTE>(command), static_cast<BYTE>(parameter));
    if (r != PV_OK) return r;
    Sleep(1);
    return PV_OK;
}

// Takes the first free slot, or returns PV_ERR_NO_SLOT at once when all are busy; it does not wait
// for one.
LONG LumoPort::Submit(Slot* slots, CRITICAL_SECTION* lock, bool write, LONG tag, DWORD length,
                      void* buffer) {
    EnterCriticalSection(lock);
    int n = 0;
    while (n < kSlots && slots[n].busy) ++n;
    if (n == kSlots) {
        LeaveCriticalSection(lock);
        return PV_ERR_NO_SLOT;
    }
    Slot& s = slots[n];
    // Filled in before the back end is called, because the request can complete before that call
    // returns. The lock is held throughout, so the serving thread cannot look at the slot until
    // the outcome is known.
    s.busy = 1;
    s.tag = tag;
    s.buffer = buffer;
    LONG r = write ? back_end_->Write(buffer, length, &s.overlapped)
                   : back_end_->Read(buffer, length, &s.overlapped);
    // Only a refused request frees its slot here; an accepted one is freed by the serving thread
    // or by a flush.
    if (r != PV_OK) s.busy = 0;
    LeaveCriticalSection(lock);
    return r;
}

LONG LumoPort::Read(LONG tag, DWORD length, void* buffer) {
    return Submit(read_slots_, &read_lock_, false, tag, length, buffer);
}

LONG LumoPort::Write(LONG tag, DWORD length, void* buffer) {
    return Submit(write_slots_, &write_lock_, true, tag, length, buffer);
}

LONG LumoPort::SoftwareReset() {
    if (!device_open()) return PV_ERR_NOT_OPEN;
    if (back_end_->SoftwareReset(false) != PV_OK) return PV_ERR_FAILED;
    // This back end does not complete the requests it cancels, so the slots are emptied here and
    // the client gets its buffers back on the calling thread, with length 0.
    if (back_end_->Kind() == PortDriver::BackEndKind::VirtualDevice) {
        FlushSlots(1);
        FlushSlots(2);
    }
    return PV_OK;
}

LONG LumoPort::HardwareReset() {
    if (!device_open()) return PV_ERR_NOT_OPEN;
    return back_end_->HardwareReset();
}

// This and the calls below it ask for ready_ only, so they can be used between OpenPort and Open.
LONG LumoPort::SetVolume(LONG direction, LONG level) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    return back_end_->SetVolume(direction, level);
}

LONG LumoPort::GetVolume(LONG direction, LONG* level) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    // A local value keeps the caller's variable untouched when the call fails.
    LONG value = 0;
    LONG r = back_end_->GetVolume(direction, &value);
    if (r == PV_OK && level) *level = value;
    return r;
}

LONG LumoPort::SetFlow(LONG direction, LONG on) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    return back_end_->SetFlow(direction, on);
}

LONG LumoPort::GetVersion(LONG* version) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    LONG value = 0;
    LONG r = back_end_->GetVersion(&value);
    if (r == PV_OK && version) *version = value;
    return r;
}

LONG LumoPort::CheckIrq(LONG irq) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    return back_end_->CheckIrq(irq);
}

LONG LumoPort::GetDevType(LONG query) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    return back_end_->GetDevType(query);
}

LONG LumoPort::DriverCallback(LONG* result) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    return back_end_->DriverCallback(result);
}

// Each busy slot is claimed under the lock and reported after leaving it. Clearing `busy` there
// ensures that either this flush or the serving thread reports a request, not both, and the
// callback is free to submit a new one, even into the same slot.
void LumoPort::FlushTable(Slot* slots, CRITICAL_SECTION* lock, PvIoCallback callback, LONG_PTR user,
                          LONG message) {
    for (int i = 0; i < kSlots; ++i) {
        bool had = false;
        LONG tag = 0;
        void* buffer = nullptr;
        EnterCriticalSection(lock);
        if (slots[i].busy) {
            slots[i].busy = 0;
            ResetEvent(slots[i].overlapped.hEvent);
            tag = slots[i].tag;
            buffer = slots[i].buffer;
            had = true;
        }
        LeaveCriticalSection(lock);
        if (had && callback) callback(message, tag, user, buffer, 0, 0);
    }
}

// Kind 1 flushes the reads and 2 the writes; any other value does nothing.
void LumoPort::FlushSlots(int kind) {
    if (kind == 1)
        FlushTable(read_slots_, &read_lock_, read_callback_, read_user_, PV_MSG_READ_DONE);
    else if (kind == 2)
        FlushTable(write_slots_, &write_lock_, write_callback_, write_user_, PV_MSG_WRITE_DONE);
}

// The completion threads.

DWORD LumoPort::EventThread(LPVOID engine) {
    static_cast<LumoPort*>(engine)->ServeEvents();
    return 0;
}

DWORD LumoPort::ReadThread(LPVOID engine) {
    auto* self = static_cast<LumoPort*>(engine);
    // Callback and user value are passed by address, so each completion uses what the members hold
    // at that moment.
    self->ServeSlots(self->read_slots_, &self->read_lock_, &self->read_callback_, &self->read_user_,
                     PV_MSG_READ_DONE);
    return 0;
}

DWORD LumoPort::WriteThread(LPVOID engine) {
    auto* self = static_cast<LumoPort*>(engine);
    self->ServeSlots(self->write_slots_, &self->write_lock_, &self->write_callback_,
                     &self->write_user_, PV_MSG_WRITE_DONE);
    return 0;
}

void LumoPort::ServeEvents() {
    HANDLE handles[1 + kEventRequests + kLongEventRequests];
    // The wait reports the lowest signalled index, so with the stop event first a stop wins over
    // waiting completions.
    handles[0] = stop_;
    for (int i = 0; i < kEventRequests; ++i) handles[1 + i] = events_[i].overlapped.hEvent;
    for (int i = 0; i < kLongEventRequests; ++i)
        handles[1 + kEventRequests + i] = long_events_[i].overlapped.hEvent;
    const DWORD count = sizeof handles / sizeof handles[0];
    for (;;) {
        DWORD w = WaitForMultipleObjects(count, handles, FALSE, kThreadWaitMs);
        if (w == WAIT_OBJECT_0) return;
        if (w == WAIT_FAILED) Sleep(1);
        // A timeout or failure code lies above the handle range and starts the next round; the
        // sleep above keeps a failing wait from spinning.
        if (w <= WAIT_OBJECT_0 || w >= WAIT_OBJECT_0 + count) continue;
        // Index 0 is the first event request, and index kEventRequests is the first long one.
        int index = static_cast<int>(w - WAIT_OBJECT_0) - 1;
        if (index < kEventRequests)
            ServeEventRequest(index, false);
        else
            ServeEventRequest(index - kEventRequests, true);
    }
}

void LumoPort::ServeEventRequest(int index, bool long_event) {
    EventRequest& e = long_event ? long_events_[index] : events_[index];
    EnterCriticalSection(&event_lock_);
    bool unfinished = e.idle || pending(e.overlapped);
    LeaveCriticalSection(&event_lock_);
    if (unfinished) {
        // Signalled before its end is stored: the next pass serves it.
        Sleep(0);
        return;
    }

    // An event the driver delivered is the client's, also one that came
    // while the device counted as closed (the reset event of an open that
    // has not returned yet); a cancelled request has none.
    DWORD bytes = 0;
    // Does not wait, as the request has already ended. A cancelled one gives false, so no callback
    // is made, but the request is still recycled below.
    bool ok = GetOverlappedResult(back_end_->device(), &e.overlapped, &bytes, FALSE);
    if (ok && event_callback_) {
        if (long_event) {
            // A long event whose request returned nothing has no code.
            if (bytes > 0) {
                // The first byte is the code and the rest is data, so 3 returned bytes give length
                // 2, starting at buffer + 1. The cap keeps the length within the buffer.
                DWORD length = std::min<DWORD>(bytes, kLongEventSize) - 1;
                event_callback_(e.buffer[0], static_cast<LONG>(length), event_user_, e.buffer + 1,
                                0, 0);
            }
        } else if (bytes > 0) {
            BYTE code = e.buffer[0];
            // An event of a single byte gets parameter 0, not what an earlier event left in the
            // buffer.
            BYTE parameter = bytes >= 2 ? e.buffer[1] : 0;
            fold(&code, &parameter);
            event_callback_(code, parameter, event_user_, nullptr, 0, 0);
        }
    }

    // Closed: not queued again here; Open does that.
    EnterCriticalSection(&event_lock_);
    // The reset comes before queueing, as the new request signals the same event and a later reset
    // could erase a quick completion. Both follow the callback, which reads from the buffer being
    // reused.
    if (ResetEvent(e.overlapped.hEvent)) {
        if (device_open())
            Queue(e, long_event);
        else
            e.idle = true;
    }
    LeaveCriticalSection(&event_lock_);
}

void LumoPort::ServeSlots(Slot* slots, CRITICAL_SECTION* lock, PvIoCallback* callback,
                          LONG_PTR* user, LONG message) {
    HANDLE handles[1 + kSlots];
    handles[0] = stop_;
    for (int i = 0; i < kSlots; ++i) handles[1 + i] = slots[i].overlapped.hEvent;
    for (;;) {
        DWORD w = WaitForMultipleObjects(1 + kSlots, handles, FALSE, kThreadWaitMs);
        if (w == WAIT_OBJECT_0) return;
        if (w == WAIT_FAILED) Sleep(1);
        if (w <= WAIT_OBJECT_0 || w >= WAIT_OBJECT_0 + 1 + kSlots) continue;
        Slot& s = slots[w - WAIT_OBJECT_0 - 1];
        EnterCriticalSection(lock);
        // A signalled event is only a hint: a flush may have emptied the slot between the wait and
        // the lock.
        if (!s.busy || !HasOverlappedIoCompleted(&s.overlapped)) {
            // Returned already (a flush), or not finished: nothing to tell.
            if (!s.busy) ResetEvent(s.overlapped.hEvent);
            LeaveCriticalSection(lock);
            if (s.busy) Sleep(0);
            continue;
        }
        // Copied while the lock is held, because once `busy` is cleared and the lock released,
        // Submit may refill the slot.
        LONG tag = s.tag;
        void* buffer = s.buffer;
        delivering_.fetch_add(1, std::memory_order_acq_rel);
        s.busy = 0;
        DWORD bytes = 0;
        // A failed or cancelled request is still reported, with 0 bytes, so that the client gets
        // its buffer back.
        if (!GetOverlappedResult(back_end_->device(), &s.overlapped, &bytes, FALSE)) bytes = 0;
        // Done under the lock, before the slot can be reused; later it could wipe out the signal
        // of the next request.
        ResetEvent(s.overlapped.hEvent);
        LeaveCriticalSection(lock);
        if (*callback) (*callback)(message, tag, *user, buffer, static_cast<LONG>(bytes), 0);
        // Lowered only after the callback has returned, so that a Close on another thread also
        // waits for the callback itself.
        delivering_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

}  // namespace mv::pvdrv
