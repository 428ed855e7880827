// The sending state: the rules every device and system command passes
// before the device binding's route carries it (hidden/processor/send_rules.h).
//
// Sending a command:
//  1. While a long command is being sent, a command that is not let through
//     is queued (a short one behind a query) or refused with -1 and the
//     line "!*** Can't send ...". A command from the queue itself answers -1
//     and stays queued.
//  2. Commands 4 and 20 (the telephone set's ringing) are dropped while a
//     headset is in and overrides the set (the processor's override test).
//  3. The command is marked as being sent and logged " Command to Wave:".
//  4. 106 and 26 are converted for older devices and devices without a
//     usable PSTN line; a switching command sets the call states it implies
//     (not while a hang-up releases the line); 199 and 215 keep the dial
//     timing; 4272 and 4273 hold and release the IP streams.
//  5. Without the wave driver's mixer (serial and PC-card models) the
//     answer is -2. 4176 while the device is already held open for a query
//     answers -1.
//  6. The route sends it. A hook or headset status query that got no reply
//     answers the idle status; time-outs of the other queries are logged.
//     A switching command that succeeds becomes the current switching.
//
// Several commands may be in flight at once (the main thread, the service
// thread, the USB reader thread and a command nested in another's callback);
// the one marked most recently is the one "being sent". The queue is
// flushed one entry per service tick: an entry whose answer is -1 stays for
// the next tick, one answered -2 (no wave driver's mixer) is dropped with a
// log line.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "hidden/binding/sending_gate.h"
#include "hidden/processor/async_command_queue.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

struct AppState;
class CallStates;
class DeviceBinding;

class CommandSender : public SendingGate {
  public:
    CommandSender(AppState& state, DeviceBinding& device, CallStates& calls);

    // Whether the PSTN line is usable (the conversions of 26 and 106); unset,
    // it is.
    void set_line_usable(std::function<bool()> line_usable) {
        line_usable_ = std::move(line_usable);
    }
    // Whether a headset overrides the telephone set (ON without clients, or
    // IP clients and "Headset Overrides Telephone Set"); unset, none does.
    void set_headset_overrides(std::function<bool()> overrides) {
        headset_overrides_ = std::move(overrides);
    }

    LONG send(DWORD command, DWORD parameter, bool from_queue = false) override;

    // One entry of the async queue (service thread, every 100 ms).
    void flush_one();

    AsyncCommandQueue& queue() { return queue_; }
    // 4176 was sent for a query and 4177 not yet.
    bool held_open() const;
    // The command being sent, 0 when none.
    DWORD being_sent() const;

  private:
    struct Mark {
        std::uint64_t token;
        DWORD command;
        DWORD parameter;
    };
    class Marking;

    // `deferred` tells the queue that the command was held back, not sent.
    LONG send_checked(DWORD command, DWORD parameter, bool from_queue, bool* deferred);
    void log_refusal(DWORD command, DWORD being_sent);
    LONG checked_result(DWORD command, LONG result);

    AppState& state_;
    DeviceBinding& device_;
    CallStates& calls_;
    std::function<bool()> line_usable_;
    std::function<bool()> headset_overrides_;
    AsyncCommandQueue queue_;

    mutable std::mutex mutex_;  // marks_, next_token_, held_open_
    std::vector<Mark> marks_;
    std::uint64_t next_token_ = 1;
    bool held_open_ = false;
};

}  // namespace mv::hidden
