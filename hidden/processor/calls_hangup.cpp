// Calls on both lines: the IP call, answer and hang-up through the
// IP-telephony application, the PSTN call, answer and hang-up on the
// device, and the dial string that a PSTN call dials.
#include <cstring>

#include "common/call_states.h"
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "hidden/dispatcher/event_dispatcher.h"
#include "hidden/ip_app/ip_app_interface.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/settings/settings.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;
namespace wc = wave_command;

constexpr DWORD kIpCallFailed = 256;
constexpr DWORD kWaitBeforeDialMs = 500;
constexpr DWORD kWaitBeforeAnswerMs = 100;
constexpr DWORD kWaitAfterStopDetectionMs = 100;
constexpr DWORD kErrorTipMs = 4000;

// A first T, t, P or p of an IP number (tone or pulse) is not part of it.
std::string without_dial_mode(std::string number) {
    // "T123" becomes "123"; a second such letter would stay.
    if (!number.empty() && std::strchr("TtPp", number.front())) number.erase(0, 1);
    return number;
}

}  // namespace

// The line the processor dials on: command 140, its waits, the dialling flag
// and the device's events.
class CommandProcessor::Line : public DialLine {
  public:
    explicit Line(CommandProcessor& p) : p_(p) {}
    void dial(DWORD subcode) override { p_.send(dc::kDial, subcode); }
    void wait(DWORD ms) override { p_.wait(ms); }
    // Reads the processor's own flag, not a copy, so a stop_dial_string() made while a string is
    // being dialled shows up here.
    bool dialling() const override { return p_.dialling_; }
    void set_dialling(bool on) override { p_.dialling_ = on; }
    DWORD last_event() const override { return p_.dispatcher_ ? p_.dispatcher_->last_code() : 0; }
    void forget_last_event() override {
        if (p_.dispatcher_) p_.dispatcher_->forget_last_code();
    }
    void no_dial_tone(bool timeout_came) override {
        // When the device's time-out event has not come, one is written in its place before the
        // line is hung up.
        if (!timeout_came) p_.write_pstn_event(device_event::kDetectionTimeout, 0);
        p_.hang_up_device(false);
    }

  private:
    CommandProcessor& p_;
};

DWORD CommandProcessor::dial_string(const std::string& text, bool end_analysis) {
    Line line(*this);
    return interpret_dial_string(text, end_analysis, dial_timing(), line);
}

LRESULT CommandProcessor::ip_call(const ProcessorRequest& r) {
    prepare_ip_line();
    set_call_states(true, state_.pstn_call_state, call_state::kConnected);
    const std::string shown = r.text();
    if (r.internal) show_tip("Calling '" + shown + "' on IP line...");
    // The tips show the number as it was given, while the application gets it without its leading
    // tone or pulse letter.
    const LRESULT answer = ip_app_.request_text(ip_command::kCall, without_dial_mode(shown));
    if (answer == 0) {
        play_tone(tone::kConnecting);
        return 0;
    }
    hide_log("!**** MakeCall err=%.08lx", static_cast<unsigned long>(answer));
    // With the handset off the hook the error tip stays until it is hidden; otherwise it goes
    // after 4000 ms.
    if (r.internal)
        show_tip("Error calling '" + shown + "' on IP line...",
                 state_.handset_off_hook ? kTipPersistent : kErrorTipMs);
    stop_tone();
    play_tone(tone::kReorder);
    return kIpCallFailed;
}

// The IP call counts as connected only after the application has answered 0. A refusal sets the IP
// state to idle and returns 256 whatever the code was; the PSTN state is passed through unchanged
// in both cases.
LRESULT CommandProcessor::ip_answer() {
    stop_ringing_telephone_set();
    prepare_ip_line();
    const LRESULT answer = ip_app_.request(ip_command::kAnswer, 0);
    hide_tip();
    if (answer != 0) {
        set_call_states(true, state_.pstn_call_state, call_state::kIdle);
        return kIpCallFailed;
    }
    set_call_states(true, state_.pstn_call_state, call_state::kConnected);
    return 0;
}

LRESULT CommandProcessor::ip_hang_up(const ProcessorRequest& r) {
    stop_ringing_telephone_set();
    const DWORD ip = state_.ip_call_state;
    if (ip == call_state::kIdle) return 0;
    // The parameter is 1 for a call that is still offering, else 0. The byte count includes the
    // zero that set_data() puts after the data, so 5 bytes go out as 6; without data, null and 0
    // are passed.
    const LRESULT answer =
        ip_app_.request(ip_command::kHangUp, ip == call_state::kOffering ? 1 : 0,
                        r.length ? r.data : nullptr, r.length ? r.length + 1 : 0);
    // When the request fails, the switching and the call states stay as they were and the code
    // goes back to the caller.
    if (answer != 0) {
        hide_log("!**** CMD_HANGUP to NetVeil returned %.08lx", static_cast<unsigned long>(answer));
        return answer;
    }
    // A PSTN call that is still connected needs the hold switching here; the idle switching is for
    // when no such call is left.
    if (state_.pstn_call_state == call_state::kConnected)
        hold_switching(true, true);
    else
        set_idle_switching();
    set_call_states(true, state_.pstn_call_state, call_state::kIdle);
    return 0;
}

LRESULT CommandProcessor::pstn_call(const std::string& number) {
    if (state_.ip_call_state == call_state::kIdle)
        send(dc::kSwitchPhoneIpLineCanMute, 0);
    else
        hold_switching(true, false);
    // The switching command comes first and gets 500 ms before the first digit is dialled. The
    // result is whatever the dial string's interpretation returns.
    wait(kWaitBeforeDialMs);
    return dial_string(number, true);
}

// Chooses the switching as pstn_call() does, but waits 100 ms instead of 500 before the device
// commands that answer the call.
void CommandProcessor::pstn_answer() {
    if (state_.ip_call_state == call_state::kIdle)
        send(dc::kSwitchPhoneIpLineCanMute, 0);
    else
        hold_switching(true, false);
    wait(kWaitBeforeAnswerMs);
    send(dc::kRingCallerIdMask, dc::kDialHookFlash);
    send(dc::kDial, dc::kDialDetectAfterDialing);
}

// Stops detection first, then takes one of three ways: a connected IP call keeps the device and
// the telephone set moves to it; a closed TAPI application may leave the call with the telephone
// set; otherwise the line is released and put into idle switching.
void CommandProcessor::hang_up_device(bool tapi_app_closed) {
    hide_log(" **** HangUpDevice(%s) ****", tapi_app_closed ? "TAPI app closed" : "Normal");
    send(dc::kDial, dc::kDialStopDetection);
    wait(kWaitAfterStopDetectionMs);
    if (state_.ip_call_state == call_state::kConnected) {
        send(dc::kSwitchPhoneIp, 0);
        if (state_.ip_streams_held) send(wc::kHoldIpStreamsOff, 0);
        return;
    }
    // Derived from the switching in force now, so it is read before set_idle_switching() can
    // change that. With 0 there is no release command, no wait and no debounce.
    const DWORD release = dc::release_switching(state_.current_switching);
    const Holders h = holders();
    if (tapi_app_closed && state_.handset_off_hook && !h.on && h.pstn_only()) {
        // The user is still on the telephone set: the call stays there.
        hide_log(" **** Hang-Up Call - keep call alive ! ****");
        set_idle_switching(true);
        return;
    }
    if (release) {
        // The flag covers just the sending of the release command; it is cleared again before the
        // wait.
        state_.hangup_release = true;
        send(release, 0);
        state_.hangup_release = false;
        // Blocks the calling thread for the hang-up period, which has separate settings for
        // handset off and on the hook, so the line stays released that long before idle switching
        // is set.
        wait(read_setting(state_.handset_off_hook ? Setting::HangupPeriodOffHook
                                                  : Setting::HangupPeriodOnHook));
        set_idle_switching();
        // Must come after set_idle_switching(): the idle switching is skipped while the debounce
        // runs.
        start_debounce();
    } else {
        set_idle_switching();
    }
}

}  // namespace mv::hidden
