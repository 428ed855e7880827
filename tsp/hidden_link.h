// The provider's link to the hidden application: everything the provider
// asks of the device goes as a command block to the hidden window, and
// everything the device reports comes back through the event record
// "PvHideEventsSharedMemory".
//
// Per process (the provider's library entry): Attach maps the record
// (a record made new is zero) and Detach stops the link and unmaps it. The
// link itself comes up with StartHiddenLink, at the provider's
// initialisation or on first need: it claims a client slot of the record
// and the client's named event "PvHideEvent%.08lx" (common/event_client.h;
// with no free slot the link does not start and says so in the log),
// registers with the hidden window (class 1, "PvTsp32") and runs three
// threads:
//  - the event dispatcher (above normal priority) completes a request
//    posted for it, reads the record into the ring of 40 events, hands the
//    device events (kind 2) to the device event handler in arrival order and
//    then waits for the client event without a time-out;
//  - the catch-up reader (above normal) reads the record while the
//    dispatcher is in the handler, every 10 ms, so events that arrive
//    meanwhile queue in the ring behind the one being handled. It passes a
//    gate between two reads (never inside one); a full ring leaves the event
//    in the record rather than overwrite an undelivered one;
//  - the delayed-action thread (normal priority) runs the delayed action
//    when it is signalled and the one-second tick whenever a second has
//    passed since the last tick (unsigned elapsed time, so a signal that
//    comes often never holds the tick back, and the clock's wrap is none).
//    A wait inside a delayed action runs the ticks that fall due meanwhile
//    (RunTick), so the countdowns go on. With each tick it also looks at the
//    record: a hidden application that stopped and started again (its ready
//    flag went to 0 and back, or it has a new window) gets a new
//    registration.
// StopHiddenLink stops the threads, unregisters (class 2) and frees the
// slot, so a process that only shows a dialog holds none.
//
// Requests (SendHiddenRequest) are synchronous: the sending thread waits
// until the hidden window has handled the block. They go only to a window of
// the class "PvTspHiddenWindow" named in the record; without one they are
// not sent and answer LINEERR_NODRIVER.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "common/event_client.h"
#include "common/event_record.h"
#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "tsp/event_ring.h"

namespace mv::tsp {

// TAPI's completion procedure: (request ID, result).
using AsyncCompletionProc = ASYNC_COMPLETION;
// The device event handler: (value, event code, parameter, data, length).
using DeviceEventProc = std::function<void(DWORD value, DWORD code, DWORD parameter,
                                           const std::uint8_t* data, DWORD length)>;
using DelayedActionHandler = std::function<void()>;
using OneSecondTickHandler = std::function<void(DWORD tick)>;

// The name a provider registers with, sent with its terminator.
inline constexpr char kProviderClientName[] = "PvTsp32";

class HiddenLink {
  public:
    HiddenLink();
    ~HiddenLink();
    HiddenLink(const HiddenLink&) = delete;
    HiddenLink& operator=(const HiddenLink&) = delete;

    // The process's share of the record: false when it cannot be made or
    // mapped (the provider does not load then).
    bool Attach();
    void Detach();

    // The record's ready flag; 0 when it is not mapped.
    LONG IsHiddenServerReady() const;
    // The hidden window the record names now; 0 when none.
    HWND HiddenWindow() const;

    // Builds the 540-byte block (class with the pending bit, the client
    // index last), writes 604 and -1 into the record's size and last-text
    // fields and sends it. Answers the hidden window's result;
    // LINEERR_NODRIVER when there is no hidden window (or it went away),
    // LINEERR_INVALPARAM for more than 512 bytes of data (nothing is sent).
    LONG SendHiddenRequest(DWORD request_class, LONG default_result, DWORD command, DWORD parameter,
                           const void* data, DWORD length);

    // Reads the record once: its kind (0: nothing for this client), with the
    // data cut to the capacity that `length` holds on entry.
    LONG ReadHiddenEvent(DWORD* value, DWORD* code, DWORD* parameter, void* data, DWORD* length);
    // The client event: a wait (without time-out unless given) that resets
    // it; false when the link holds no event (the caller then polls).
    bool WaitClientEvent(DWORD timeout_ms = 0xFFFFFFFFu);
    void SignalClientEvent();

    // Answers the ready value (0: the link is not up: no hidden application,
    // or no free client slot).
    LONG StartHiddenLink();
    void StopHiddenLink();
    // 1 when the link is up, else what starting it answers.
    LONG EnsureHiddenLink();
    // The hidden window for a configuration dialog: when the link is down it
    // is started for the question and stopped again.
    HWND GetHiddenWindowForDialog();

    LONG LinkUp() const { return up_.load(std::memory_order_acquire); }
    // The client index, -1 while the link is down.
    LONG ClientIndex() const { return client_.index(); }

    // What the link calls; set while the link is down.
    void SetDeviceEventHandler(DeviceEventProc handler) { handler_ = std::move(handler); }
    void SetDelayedActionHandlers(DelayedActionHandler action, OneSecondTickHandler tick);
    // The completion procedure may change at any time (shutdown clears it).
    void SetCompletionProc(AsyncCompletionProc proc) { completion_.store(proc); }

    // A request that the dispatcher completes with success; false when one
    // is waiting already.
    bool PostAsyncCompletion(DWORD request_id);
    // Wakes the delayed-action thread to run the delayed action; false when
    // it is not running.
    bool SignalDelayedAction();
    // Takes back a wake that has not run yet.
    void ResetDelayedAction();

    // The delayed-action thread's one-second tick. Only that thread ticks:
    // elsewhere MsUntilTick answers a whole second and RunTick does nothing.
    bool OnDelayedActionThread() const;
    // Milliseconds until the next tick is due; 0 when it is due now.
    DWORD MsUntilTick() const;
    // Runs the tick that is due (the tick number moves on by one).
    void RunTick();
    // The ticks run since the thread started.
    DWORD TickNumber() const { return tick_number_.load(std::memory_order_acquire); }

  private:
    static DWORD dispatcher_main(void* self);
    static DWORD catch_up_main(void* self);
    static DWORD delayed_action_main(void* self);
    void EventDispatcherThread();
    void EventCatchUpThread();
    void DelayedActionThread();

    LONG start_locked();
    void stop_locked();
    LONG register_client(DWORD request_class);
    void register_again_after_restart();
    // Reads the record into the ring's write entry; the kind read.
    LONG read_into_ring();
    void deliver_queued();
    void post_pending_completion();
    void open_gate();
    void close_gate();

    // The process's view of the record.
    HANDLE mapping_ = 0;
    EventRecord* view_ = nullptr;
    bool security_built_ = false;

    EventClient client_{EventChannel::Pstn};
    EventRing ring_;
    std::mutex start_mutex_;
    std::atomic<LONG> up_{0};
    std::atomic<HWND> registered_window_{0};

    std::atomic<bool> readers_running_{false};
    std::atomic<bool> dispatcher_alive_{false};
    std::atomic<bool> delayed_running_{false};
    HANDLE dispatcher_ = 0;
    HANDLE catch_up_ = 0;
    HANDLE delayed_ = 0;
    HANDLE delayed_stop_ = 0;
    std::atomic<HANDLE> delayed_event_{0};
    std::atomic<DWORD> delayed_thread_id_{0};
    DWORD last_tick_ = 0;  // the delayed-action thread's alone
    std::atomic<DWORD> tick_number_{0};

    std::mutex gate_mutex_;
    std::condition_variable gate_cv_;
    bool gate_open_ = false;

    DeviceEventProc handler_;
    DelayedActionHandler action_;
    OneSecondTickHandler tick_;
    std::atomic<AsyncCompletionProc> completion_{nullptr};
    std::atomic<DWORD> posted_request_{0};
};

// The link of this process.
HiddenLink& TheHiddenLink();

}  // namespace mv::tsp
