/*
 * Runs the provider's side of the channel to the hidden application: requests go to its window as
 * WM_COPYDATA, events come back through a shared-memory record. A start registers a client and
 * creates three threads: the dispatcher moves events through the ring to the handler, the catch-up
 * reader goes on reading while the handler is busy, and the third runs delayed actions and the
 * one-second tick. A gate keeps the two readers from filling the ring at once. start_mutex_ orders
 * starts and stops. Attach must come first, since without the view the application does not count
 * as ready.
 */
#include "tsp/hidden_link.h"

#include <strings.h>

#include <cstring>

#include "common/command_block.h"
#include "common/hidden_channel.h"
#include "common/security_attributes.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi.h"
#include "platform/window/window.h"
#include "tsp/remote_log.h"
#include "tsp/wide_string.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

constexpr DWORD kThreadStack = 4096;
constexpr DWORD kAliveStepMs = 2;
constexpr DWORD kCatchUpPeriodMs = 10;
constexpr DWORD kPollWithoutEventMs = 10;
constexpr DWORD kTickMs = 1000;

// The hidden window is a window of the hidden application's class.
bool is_hidden_window(HWND window) {
    // The handle comes from shared memory and may outlive its window, so the window's class is
    // compared as well, ignoring case.
    char name[64];
    return window && GetClassName(window, name, sizeof name) > 0 &&
           strcasecmp(name, hidden_channel::kWindowClass) == 0;
}

}  // namespace

HiddenLink::HiddenLink() = default;

HiddenLink::~HiddenLink() {
    Detach();
}

bool HiddenLink::Attach() {
    if (view_) return true;
    security_built_ = win32::build_everyone_security() != 0;
    // When a mapping of this name exists already, the call opens it, so either side may come
    // first.
    mapping_ =
        CreateFileMapping(INVALID_HANDLE_VALUE, win32::everyone_security_attributes(),
                          PAGE_READWRITE, 0, kEventRecordSize, hidden_channel::kPstnRecordName);
    if (mapping_)
        view_ = static_cast<EventRecord*>(
            MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kEventRecordSize));
    if (view_) return true;
    // Releases what was obtained before the failure, such as a mapping whose view could not be
    // made.
    Detach();
    return false;
}

void HiddenLink::Detach() {
    // The threads and the unregistering request use view_, so the link is stopped before the view
    // is unmapped.
    StopHiddenLink();
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (security_built_) win32::free_everyone_security();
    view_ = nullptr;
    mapping_ = 0;
    security_built_ = false;
}

LONG HiddenLink::IsHiddenServerReady() const {
    return view_ ? __atomic_load_n(&view_->ready, __ATOMIC_ACQUIRE) : 0;
}

HWND HiddenLink::HiddenWindow() const {
    return view_ ? __atomic_load_n(&view_->window, __ATOMIC_ACQUIRE) : 0;
}

// Returns a LINEERR code when the data is too long or the window is gone, else the window's own
// answer.
LONG HiddenLink::SendHiddenRequest(DWORD request_class, LONG default_result, DWORD command,
                                   DWORD parameter, const void* data, DWORD length) {
    if (!data) length = 0;
    if (length > kCommandDataSize) return LINEERR_INVALPARAM;
    const HWND window = HiddenWindow();
    // Without a view HiddenWindow gives 0 and the request ends here, so view_ is not null below.
    if (!is_hidden_window(window)) return LINEERR_NODRIVER;
    CommandBlock block = make_command_block(request_class, command, parameter, data, length,
                                            default_result, static_cast<DWORD>(client_.index()));
    view_->size = static_cast<LONG>(kEventRecordSize);
    view_->last_text_code = -1;
    COPYDATASTRUCT copy{};
    copy.dwData = hidden_channel::kKindPstnRequest;
    copy.cbData = sizeof block;
    copy.lpData = &block;
    // Cleared because 0 can also be a real answer: only a 0 together with an invalid-handle error
    // set by this send means that the window has vanished.
    SetLastError(0);
    const LRESULT result =
        SendHiddenMessageT(window, WM_COPYDATA, window, reinterpret_cast<LPARAM>(&copy));
    if (result == 0 && GetLastError() == ERROR_INVALID_WINDOW_HANDLE) return LINEERR_NODRIVER;
    return static_cast<LONG>(result);
}

// On entry length holds the room in data, on return the event's length. An empty record returns 0
// and leaves value, code, parameter and length untouched.
LONG HiddenLink::ReadHiddenEvent(DWORD* value, DWORD* code, DWORD* parameter, void* data,
                                 DWORD* length) {
    const std::size_t capacity = length && data ? *length : 0;
    const ClientEvent e = client_.read(data, capacity);
    if (e.kind == record_kind::kEmpty) return 0;
    if (value) *value = e.value;
    if (code) *code = e.code;
    if (parameter) *parameter = e.parameter;
    if (length) *length = e.length;
    return e.kind;
}

bool HiddenLink::WaitClientEvent(DWORD timeout_ms) {
    if (!client_.attached()) return false;
    return client_.wait(timeout_ms);
}

void HiddenLink::SignalClientEvent() {
    client_.wake();
}

LONG HiddenLink::register_client(DWORD request_class) {
    // Remembered so that register_again_after_restart can tell a new window from the one that
    // knows this client.
    if (request_class == request_class::kRegister) registered_window_ = HiddenWindow();
    return SendHiddenRequest(request_class, 0, 0, 0, kProviderClientName,
                             sizeof kProviderClientName);
}

void HiddenLink::register_again_after_restart() {
    // A hidden application that stopped and started again has a new window;
    // one seen to stop and start has set its ready flag anew.
    const bool restarted = client_.poll_server() == ServerChange::Started;
    const HWND window = HiddenWindow();
    // Either sign is enough: a restart that was seen, or a window other than the registered one.
    // register_client stores the new window, so the next tick does not register for it again.
    if (!IsHiddenServerReady() || !window || (!restarted && window == registered_window_)) return;
    LogLine(u" The hidden application started again: registering");
    register_client(request_class::kRegister);
}

LONG HiddenLink::StartHiddenLink() {
    std::lock_guard lock(start_mutex_);
    return start_locked();
}

// The caller holds start_mutex_. Returns the nonzero ready value, or 0 when the application is not
// ready, no client slot is free or a thread did not start.
LONG HiddenLink::start_locked() {
    if (LinkUp()) return LinkUp();
    // None of the link's threads runs at this point, so both indexes can be set back together.
    ring_.Reset();
    const LONG ready = IsHiddenServerReady();
    if (!ready) return 0;
    if (client_.attach() != 0) {
        LogLine(u"!StartHiddenLink: no free client slot, the link does not start");
        return 0;
    }
    register_client(request_class::kRegister);

    // Set before the threads are created, because their loops test the flag on entry and would end
    // at once.
    readers_running_ = true;
    dispatcher_alive_ = false;
    {
        std::lock_guard gate(gate_mutex_);
        gate_open_ = false;
    }
    DWORD id = 0;
    catch_up_ = CreateThread(nullptr, kThreadStack, catch_up_main, this, 0, &id);
    dispatcher_ =
        catch_up_ ? CreateThread(nullptr, kThreadStack, dispatcher_main, this, 0, &id) : 0;
    delayed_stop_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    delayed_running_ = true;
    // Each step depends on the one before, so a null delayed_ stands for a failure of any of the
    // threads or of the stop event.
    delayed_ = dispatcher_ && delayed_stop_
                   ? CreateThread(nullptr, kThreadStack, delayed_action_main, this, 0, &id)
                   : 0;
    if (!delayed_) {
        LogLine(u"!StartHiddenLink: the link's threads did not start");
        up_ = 1;  // so that the stop undoes what did start
        stop_locked();
        return 0;
    }
    SetThreadPriority(catch_up_, THREAD_PRIORITY_ABOVE_NORMAL);
    SetThreadPriority(dispatcher_, THREAD_PRIORITY_ABOVE_NORMAL);
    while (!dispatcher_alive_.load(std::memory_order_acquire)) Sleep(kAliveStepMs);
    // Set once the dispatcher runs. Until then other threads that call EnsureHiddenLink find the
    // link down and wait for start_mutex_.
    up_ = ready;
    return ready;
}

void HiddenLink::StopHiddenLink() {
    std::lock_guard lock(start_mutex_);
    stop_locked();
}

// The caller holds start_mutex_ and must not be one of the link's threads, as each is waited for
// without a time limit.
void HiddenLink::stop_locked() {
    if (!LinkUp()) return;
    readers_running_ = false;
    {
        // Taking the lock after the flag is lowered means that the catch-up reader is either
        // already asleep, and gets the notification, or still has to test the flag. Without it the
        // wake could fall between its test and its sleep.
        std::lock_guard gate(gate_mutex_);
        gate_open_ = false;
    }
    gate_cv_.notify_all();
    SignalClientEvent();
    for (HANDLE* t : {&dispatcher_, &catch_up_}) {
        if (!*t) continue;
        WaitForSingleObject(*t, INFINITE);
        CloseHandle(*t);
        *t = 0;
    }
    delayed_running_ = false;
    if (delayed_stop_) SetEvent(delayed_stop_);
    if (delayed_) {
        WaitForSingleObject(delayed_, INFINITE);
        CloseHandle(delayed_);
        delayed_ = 0;
    }
    if (delayed_stop_) CloseHandle(delayed_stop_);
    delayed_stop_ = 0;
    // Sent while client_ still has its slot, because the request carries the slot's index.
    register_client(request_class::kUnregister);
    client_.detach();
    // Cleared last: a link thread that calls EnsureHiddenLink during the waits above still sees
    // the link up and does not block on start_mutex_, which the stop holds.
    up_ = 0;
}

LONG HiddenLink::EnsureHiddenLink() {
    // The link's own threads ask this too, while a stop waits for them.
    if (LinkUp()) return 1;
    std::lock_guard lock(start_mutex_);
    // Tested again under the lock, as another thread may have started the link in the meantime.
    return LinkUp() ? 1 : start_locked();
}

// Leaves the link as it was: one that is down is started just to learn the window, then stopped
// again. The result is 0 when the application is not ready.
HWND HiddenLink::GetHiddenWindowForDialog() {
    std::lock_guard lock(start_mutex_);
    if (LinkUp()) return IsHiddenServerReady() ? HiddenWindow() : 0;
    if (!start_locked()) return 0;
    const HWND window = IsHiddenServerReady() ? HiddenWindow() : 0;
    stop_locked();
    return window;
}

// The delayed-action thread calls both handlers without a lock, so they have to be set while it is
// not running.
void HiddenLink::SetDelayedActionHandlers(DelayedActionHandler action, OneSecondTickHandler tick) {
    action_ = std::move(action);
    tick_ = std::move(tick);
}

// Holds one request at a time, with 0 for none: a second one gets false until the dispatcher has
// taken the first. The signal wakes the dispatcher, which calls the completion procedure on its
// own thread.
bool HiddenLink::PostAsyncCompletion(DWORD request_id) {
    DWORD none = 0;
    if (!posted_request_.compare_exchange_strong(none, request_id)) return false;
    SignalClientEvent();
    return true;
}

// False while the delayed-action thread has no event, before it has set itself up or after it has
// ended.
bool HiddenLink::SignalDelayedAction() {
    const HANDLE event = delayed_event_.load(std::memory_order_acquire);
    return event && SetEvent(event);
}

void HiddenLink::ResetDelayedAction() {
    if (const HANDLE event = delayed_event_.load(std::memory_order_acquire)) ResetEvent(event);
}

bool HiddenLink::OnDelayedActionThread() const {
    const DWORD id = delayed_thread_id_.load(std::memory_order_acquire);
    return id != 0 && id == GetCurrentThreadId();
}

DWORD HiddenLink::MsUntilTick() const {
    if (!OnDelayedActionThread()) return kTickMs;
    // Unsigned subtraction stays right when the tick count wraps. 300 ms after the last tick 700
    // remain; after 1200 ms the result is 0 and the tick is due.
    const DWORD elapsed = GetTickCount() - last_tick_;
    return elapsed >= kTickMs ? 0 : kTickMs - elapsed;
}

void HiddenLink::RunTick() {
    if (!OnDelayedActionThread()) return;
    // The next tick is due a second after this one was; after a longer
    // stall (an action that ran for seconds) the ticks are not caught up.
    last_tick_ += kTickMs;
    // With the last tick at 5000, one run at 6020 counts as 6000, so the next is due at 7000 and
    // delays do not add up. One run at 8500 counts as 8500.
    if (GetTickCount() - last_tick_ >= kTickMs) last_tick_ = GetTickCount();
    register_again_after_restart();
    const DWORD tick = tick_number_.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (tick_) tick_(tick);
}

DWORD HiddenLink::dispatcher_main(void* self) {
    static_cast<HiddenLink*>(self)->EventDispatcherThread();
    return 0;
}

DWORD HiddenLink::catch_up_main(void* self) {
    static_cast<HiddenLink*>(self)->EventCatchUpThread();
    return 0;
}

DWORD HiddenLink::delayed_action_main(void* self) {
    static_cast<HiddenLink*>(self)->DelayedActionThread();
    return 0;
}

void HiddenLink::post_pending_completion() {
    // The exchange takes the request and frees the place at once, so another can be posted while
    // the procedure runs. Without a procedure the request is dropped.
    const DWORD request = posted_request_.exchange(0);
    if (!request) return;
    const AsyncCompletionProc proc = completion_.load();
    if (!proc) return;
    proc(request, 0);
    LogLine(u" Posted OK");
}

LONG HiddenLink::read_into_ring() {
    if (ring_.Full()) return 0;  // the event waits in the record
    EventRingEntry& e = ring_.WriteEntry();
    e.length = kEventRingData;
    const LONG kind = ReadHiddenEvent(&e.value, &e.code, &e.parameter, e.data, &e.length);
    // Only a real event is published; after other kinds the entry stays free and the next read
    // fills it again.
    if (kind == record_kind::kEvent) ring_.AdvanceWrite();
    return kind;
}

void HiddenLink::deliver_queued() {
    while (!ring_.Empty()) {
        const EventRingEntry& e = ring_.ReadEntry();
        if (handler_) handler_(e.value, e.code, e.parameter, e.data, e.length);
        // Advanced after the handler returns, because the handler is given the entry's own data,
        // which a reader could otherwise overwrite.
        ring_.AdvanceRead();
    }
}

void HiddenLink::open_gate() {
    {
        std::lock_guard gate(gate_mutex_);
        gate_open_ = true;
    }
    gate_cv_.notify_all();
}

void HiddenLink::close_gate() {
    // Taking the lock waits out a read of the catch-up reader.
    std::lock_guard gate(gate_mutex_);
    gate_open_ = false;
}

void HiddenLink::EventDispatcherThread() {
    dispatcher_alive_.store(true, std::memory_order_release);
    while (readers_running_.load(std::memory_order_acquire)) {
        post_pending_completion();
        if (read_into_ring() == record_kind::kEvent) {
            // While the handler works on one event, the catch-up reader may queue two more; the
            // loop in deliver_queued hands them on in order. The second call is for one queued
            // after that loop found the ring empty but before the gate closed.
            open_gate();
            deliver_queued();
            close_gate();
            deliver_queued();  // what the catch-up reader queued last
        }
        if (!readers_running_.load(std::memory_order_acquire)) break;
        // With no client attached the wait returns false at once, and the sleep keeps the loop
        // from spinning.
        if (!WaitClientEvent()) Sleep(kPollWithoutEventMs);
    }
    dispatcher_alive_.store(false, std::memory_order_release);
}

void HiddenLink::EventCatchUpThread() {
    while (readers_running_.load(std::memory_order_acquire)) {
        {
            std::unique_lock gate(gate_mutex_);
            gate_cv_.wait(gate, [this] {
                return gate_open_ || !readers_running_.load(std::memory_order_acquire);
            });
            if (!readers_running_.load(std::memory_order_acquire)) break;
            read_into_ring();
        }
        // Slept outside the lock, so that the dispatcher can close the gate meanwhile.
        Sleep(kCatchUpPeriodMs);
    }
}

void HiddenLink::DelayedActionThread() {
    const HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    last_tick_ = GetTickCount();
    tick_number_.store(0, std::memory_order_release);
    // Published after the tick time and number are set, since OnDelayedActionThread lets
    // MsUntilTick and RunTick use them from here on.
    delayed_thread_id_.store(GetCurrentThreadId(), std::memory_order_release);
    delayed_event_.store(event, std::memory_order_release);
    while (delayed_running_.load(std::memory_order_acquire)) {
        // The lowest signalled index is reported, so a stop wins over a pending action. If the
        // event could not be created, only the stop is waited for and the ticks go on.
        const HANDLE waits[2] = {delayed_stop_, event};
        // The event is auto-reset: a wake given while the action runs is
        // kept for the next round, so no schedule made meanwhile is lost.
        const DWORD woke = WaitForMultipleObjects(event ? 2 : 1, waits, FALSE, MsUntilTick());
        if (woke == WAIT_OBJECT_0) break;
        if (woke == WAIT_OBJECT_0 + 1) {
            if (action_) action_();
        } else if (woke != WAIT_TIMEOUT) {
            Sleep(MsUntilTick());  // no event to wait on: the tick keeps its pace
        }
        // Tested after an action as well as after a time-out, so that frequent actions do not hold
        // the tick back.
        if (MsUntilTick() == 0) RunTick();
    }
    // Withdrawn before the handle is closed, so a later SignalDelayedAction finds no event and
    // returns false.
    delayed_event_.store(0, std::memory_order_release);
    delayed_thread_id_.store(0, std::memory_order_release);
    if (event) CloseHandle(event);
}

HiddenLink& TheHiddenLink() {
    // Never destroyed: the library's detach takes the link down while the
    // platform is still there.
    static HiddenLink* const link = new HiddenLink;
    return *link;
}

}  // namespace mv::tsp
