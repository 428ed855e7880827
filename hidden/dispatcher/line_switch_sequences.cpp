// Moving the telephone set between the lines during a call: the clients of
// the line it leaves see it go on hook, those of the line it joins see it
// go off hook.
#include "common/call_states.h"
#include "common/device_command_codes.h"
#include "common/system_events.h"
#include "hidden/dispatcher/event_dispatcher.h"
#include "hidden/processor/command_processor.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;
namespace se = system_event;

constexpr DWORD kStepMs = 160;
constexpr DWORD kToneStopMs = 70;
constexpr DWORD kBeforeDialMs = 700;

}  // namespace

void EventDispatcher::switch_to_ip_line() {
    write_pstn(se::kVirtualOnHook, se::kLinePstn);
    processor_->wait(kStepMs);
    processor_->set_call_states(false, call_state::kIdle, call_state::kConnected);
    processor_->send(dc::kSwitchPhoneIp, 0);
    processor_->wait(kStepMs);
    write_ip(se::kVirtualOffHook, se::kLineIp);
    processor_->wait(kStepMs);
    show_ip_prompt();
}

void EventDispatcher::switch_to_pstn_line(const std::string& number) {
    processor_->stop_tone();
    processor_->wait(kToneStopMs);
    write_ip(se::kVirtualOnHook, se::kLineIp);
    processor_->wait(kStepMs);
    processor_->set_call_states(false, call_state::kIdle, call_state::kIdle);
    processor_->send(dc::kSwitchPhoneIpLineCanMute, 0);
    processor_->wait(kStepMs);
    if (state_->pstn_clients > 0) {
        write_pstn(se::kVirtualOffHook, se::kLinePstn);
    } else if (!number.empty()) {
        processor_->wait(kBeforeDialMs);
        processor_->dial_string(number, true);
    }
    processor_->wait(kStepMs);
    show_pstn_prompt();
}

}  // namespace mv::hidden
