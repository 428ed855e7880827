/*
 * Decides whether a command may go to the device now, carries it there and keeps the shared
 * AppState in step with the outcome. Direct callers enter through send and queued commands through
 * flush_one; both end in send_checked. The mutex guards the marks, the token counter and the
 * held-open flag, but is released before a command is routed, so other threads and nested commands
 * can get in meanwhile. Some state is set ahead of the route, and the stream hold and the
 * held-open flag are put back if the route fails.
 */
#include "hidden/processor/command_sender.h"

#include <algorithm>

#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "hidden/binding/device_binding.h"
#include "hidden/calls/call_states.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/send_rules.h"
#include "hidden/settings/app_state.h"
#include "hidden/settings/settings.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;
namespace wc = wave_command;
namespace sr = send_rules;

// Commands sent too often to be logged.
constexpr DWORD kQuietCommand = 4311;

// This covers sent commands only. A refused 4274 or 4275 is still logged, while log_refusal leaves
// out kQuietCommand as well.
bool logged(DWORD command) {
    return command != wc::kHeldStreamDone4274 && command != wc::kHeldStreamDone4275 &&
           command != kQuietCommand;
}

}  // namespace

// The mark of one command in flight, taken out again when it is done.
class CommandSender::Marking {
  public:
    Marking(CommandSender& sender, std::uint64_t token) : sender_(sender), token_(token) {}
    // Runs on every way out of send_checked, and must find the mutex free, since it locks it
    // itself. The mark is found by token because the same command may be in flight twice and end
    // in any order: if tokens 5 and 6 both carry it and 5 ends first, 6 must stay.
    ~Marking() {
        std::lock_guard lock(sender_.mutex_);
        auto& marks = sender_.marks_;
        marks.erase(std::remove_if(marks.begin(), marks.end(),
                                   [&](const Mark& m) { return m.token == token_; }),
                    marks.end());
    }
    Marking(const Marking&) = delete;
    Marking& operator=(const Marking&) = delete;

  private:
    CommandSender& sender_;
    std::uint64_t token_;
};

CommandSender::CommandSender(AppState& state, DeviceBinding& device, CallStates& calls)
    : state_(state), device_(device), calls_(calls) {}

bool CommandSender::held_open() const {
    std::lock_guard lock(mutex_);
    return held_open_;
}

DWORD CommandSender::being_sent() const {
    std::lock_guard lock(mutex_);
    return marks_.empty() ? 0 : marks_.back().command;
}

void CommandSender::log_refusal(DWORD command, DWORD sending) {
    if (command == kQuietCommand) return;
    hide_log("!*** Can't send ;C%.04lx - Already sending (this: ;C%.04lx) !!!!! ***",
             static_cast<unsigned long>(command), static_cast<unsigned long>(sending));
}

// A -1 from here can mean held back or failed on the device; only send_checked's deferred tells
// the two apart.
LONG CommandSender::send(DWORD command, DWORD parameter, bool from_queue) {
    return send_checked(command, parameter, from_queue, nullptr);
}

LONG CommandSender::send_checked(DWORD command, DWORD parameter, bool from_queue, bool* deferred) {
    if (deferred) *deferred = false;
    if ((command == dc::kStopRingingSet || command == dc::kStartRingingSet) && state_.headset_in &&
        headset_overrides_ && headset_overrides_()) {
        hide_log(" ***** Ignoring command because headset is IN ! *****");
        // The 0 looks like success, and deferred stays false, so a queued ringing command dropped
        // here also leaves the queue.
        return 0;
    }

    // Held from reading the marks until the new one is added. Otherwise two threads could both
    // find nothing being sent and both be admitted.
    std::unique_lock lock(mutex_);
    const DWORD sending = marks_.empty() ? 0 : marks_.back().command;
    const sr::Admission admission = sr::admit(sending, command);
    // Tested before the switch, or a queued entry that is held back would be added to the queue a
    // second time.
    if (admission != sr::Admission::Send && from_queue) {
        // Still held back: it stays queued.
        if (deferred) *deferred = true;
        return -1;
    }
    switch (admission) {
        case sr::Admission::Queue:
            lock.unlock();
            // Here 0 means queued, not sent. If the queue does not take the command, it is refused
            // like any other.
            if (queue_.add(command, parameter)) return 0;
            log_refusal(command, sending);
            return -1;
        case sr::Admission::Refuse:
            lock.unlock();
            log_refusal(command, sending);
            return -1;
        case sr::Admission::Send:
            break;
    }
    const std::uint64_t token = next_token_++;
    marks_.push_back({token, command, parameter});
    // std::mutex is not recursive, so a nested command on this thread would deadlock if the lock
    // were kept during the route.
    lock.unlock();
    Marking mark(*this, token);

    if (logged(command))
        hide_log(" Command to Wave:;C%.08lx,%.08lx", static_cast<unsigned long>(command),
                 static_cast<unsigned long>(parameter));

    // The mark and the log line keep the command as requested; from here on cmd, which may be
    // converted, is what counts.
    DWORD cmd = command;
    if (cmd == dc::kSwitchPhoneIpLineCanMute || cmd == dc::kSwitchPhoneLineIp) {
        const DWORD model =
            cmd == dc::kSwitchPhoneIpLineCanMute ? read_setting(Setting::DeviceModel) : 0;
        const DWORD revision =
            cmd == dc::kSwitchPhoneIpLineCanMute ? read_setting(Setting::DeviceRevision) : 0;
        const bool usable = !line_usable_ || line_usable_();
        const sr::Conversion c = sr::convert(cmd, model, revision, usable);
        if (c.to_line_ip)
            hide_log(" *** Converting PV_CMD_SW_PHONE_IP_LINE_CAN_MUTE to PHONE_LINE_IP ***");
        if (c.to_phone_ip) hide_log(" *** Converting PHONE_LINE_IP to PHONE_IP ***");
        cmd = c.command;
    }

    // Kept for the failure paths: if 4272 sets the flag from false to true and the route then
    // answers nonzero, it goes back to false.
    const bool streams_held = state_.ip_streams_held;
    if (!state_.hangup_release) {
        // Worked out from the converted command and set before the route, so anything that runs
        // during the route already sees the new call states.
        const sr::CallStateEffect e = sr::call_state_effect(
            cmd, state_.pstn_call_state, state_.ip_call_state, !state_.handset_off_hook);
        if (e.changes) calls_.set(false, e.pstn, e.ip);
        if (cmd == dc::kDtmfDuration) state_.dtmf_duration_ms = parameter;
        // The pause arrives in seconds and is kept in milliseconds, 2 becoming 2000; the DTMF
        // duration above is stored unchanged.
        if (cmd == dc::kPauseDuration) state_.pause_ms = parameter * 1000;
        if (cmd == wc::kHoldIpStreamsOn) state_.ip_streams_held = true;
        if (cmd == wc::kHoldIpStreamsOff) state_.ip_streams_held = false;
    }

    if (!device_.usb_device() && !device_.find_wave_mixer()) {
        state_.ip_streams_held = streams_held;
        return DeviceBinding::kNoRoute;
    }
    if (cmd == wc::kOpenForQuery) {
        // Test and claim happen under one lock, so of two threads opening for a query only one
        // goes on. The claim is withdrawn below if the route fails.
        std::lock_guard held(mutex_);
        if (held_open_) return -1;
        held_open_ = true;
    }

    const LONG result = checked_result(cmd, device_.route(cmd, parameter));

    if (result != 0) {
        state_.ip_streams_held = streams_held;
        if (cmd == wc::kOpenForQuery) {
            std::lock_guard held(mutex_);
            held_open_ = false;
        }
    } else {
        // Records what was really sent: a PHONE_LINE_IP converted to PHONE_IP is remembered as
        // PHONE_IP.
        if (dc::is_switching(cmd)) state_.current_switching = cmd;
        if (cmd == wc::kCloseAfterQuery) {
            std::lock_guard held(mutex_);
            held_open_ = false;
        }
    }
    return result;
}

// A hook or headset status query that got no reply answers the idle status:
// on hook, no headset.
LONG CommandSender::checked_result(DWORD command, LONG result) {
    // Only a reply of 0 is replaced: with the handset on hook it becomes 4, with it off hook it
    // stays 0. A nonzero reply passes through unchanged.
    if (command == dc::kQueryHookStatus && result == 0) {
        result = state_.handset_off_hook ? 0 : 4;
        hide_log("!*** Query for STATUS returns %.08lx !!!", static_cast<unsigned long>(result));
    } else if (command == dc::kQueryHeadsetStatus && result == 0) {
        result = state_.headset_in ? 0 : 24;
        hide_log("!*** Query for STATUS2 returns %.08lx !!!", static_cast<unsigned long>(result));
    } else if (sr::is_timeout(command, result)) {
        hide_log("!*** Query for ;C%.08lx timed-out !!!", static_cast<unsigned long>(command));
    }
    return result;
}

// An entry stays queued only while the command being sent still holds it
// back; once sent it is taken out whatever it answered, so that an answer
// of -1 from the device cannot keep the entries behind it waiting forever.
void CommandSender::flush_one() {
    // The entry stays at the front while it is being sent and is popped only afterwards, so a
    // deferred one keeps its place.
    const std::optional<AsyncCommandQueue::Entry> e = queue_.front();
    if (!e) return;
    bool deferred = false;
    const LONG result = send_checked(e->command, e->parameter, true, &deferred);
    if (deferred) return;
    queue_.pop(result != DeviceBinding::kNoRoute);
}

}  // namespace mv::hidden
