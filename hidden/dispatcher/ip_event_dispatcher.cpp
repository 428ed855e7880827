// The events of the IP-telephony application: the progress of an IP call
// toward the telephone set (tones, tips, call states) and the IP record for
// the IP clients.
#include <cstring>

#include "common/call_states.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "common/system_events.h"
#include "hidden/calls/caller_id_display.h"
#include "hidden/dispatcher/event_dispatcher.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/services/wav_player.h"
#include "hidden/settings/settings.h"

namespace mv::hidden {
namespace {

namespace cc = client_command;
namespace dc = device_command;
namespace ie = ip_event;

constexpr DWORD kShortTipMs = 4000;

// The IP event's data as text, bounded by its length.
std::string event_text(const EventData& e) {
    // The scan ends at the first zero byte, at the event's length or at the end of the data field,
    // so text without a terminator is not read past either bound. With length 5 and the bytes
    // "ab", 0, "cd" the result is "ab".
    std::size_t n = 0;
    while (n < e.length && n < sizeof e.data && e.data[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(e.data), n);
}

// "IP call failed (reason) !" with the event's text, or "IP call failed !".
std::string with_reason(const char* what, const EventData& e) {
    const std::string reason = event_text(e);
    return reason.empty() ? std::string(what) + " !" : std::string(what) + " (" + reason + ") !";
}

}  // namespace

// The event goes to one handler, which drives tones, tips and call states, and then to the IP
// clients. Code and parameter are local copies because ip_withdrawn and ip_cancelled change what
// the clients are told, while the handlers still read the original event.
void EventDispatcher::dispatch_ip(const EventData& event) {
    hide_log(" Dispatch IP ;E%.08lx,%.08lx", static_cast<unsigned long>(event.code),
             static_cast<unsigned long>(event.parameter));
    // These are kept before the linked() check, so an event that arrives unlinked is still counted
    // and remembered.
    last_code_ = event.code;
    last_parameter_ = event.parameter;
    ++count_;
    if (!linked()) return;
    DWORD code = event.code;
    DWORD parameter = event.parameter;
    switch (code) {
        case ie::kConnecting:
            processor_->set_call_states(true, state_->pstn_call_state, call_state::kConnected);
            // A dial tone still playing gives way to the connecting tone. Without one, a nonzero
            // parameter silences playback and tone, and a zero parameter leaves the sound as it
            // is.
            if (processor_->tone_playing() && processor_->current_tone() == LONG(tone::kDial)) {
                processor_->play_tone(tone::kConnecting);
            } else if (parameter) {
                wav_->stop_playback();
                processor_->stop_tone();
            }
            processor_->show_tip("Establishing connection...");
            break;
        case ie::kCallFailed:
            ip_call_failed(event);
            break;
        case ie::kAnswered:
            ip_answered();
            break;
        case ie::kInProgress:
            ip_in_progress(event);
            break;
        case ie::kIncomingCall:
            // A dropped call returns here, so the clients get no record of it.
            if (!ip_incoming_call()) return;
            break;
        case ie::kCallerId: {
            hide_log("%s", caller_id_log_line(event.data, event.length).c_str());
            {
                // The lock covers only the text, which ip_incoming_call clears under the same
                // mutex; the client write happens after it is released.
                std::lock_guard lock(texts_mutex_);
                ip_caller_text_ = format_caller_id(event.data, event.length);
            }
            // This event carries its data to the clients, so it is written here and returns; the
            // write after the switch would send it a second time without the data.
            write_ip(code, parameter, event.data, event.length);
            return;
        }
        case ie::kCapabilitiesChanged:
            state_->default_handler_is_ip = read_setting(Setting::DefaultHandlerIsIp);
            // The new default takes effect on the switching only while both lines are idle, so a
            // call in progress keeps its path. The clients are not told of this event.
            if (state_->pstn_call_state == call_state::kIdle &&
                state_->ip_call_state == call_state::kIdle)
                processor_->set_idle_switching();
            return;
        case ie::kWithdrawn:
            ip_withdrawn(code, parameter);
            break;
        case ie::kRejected:
            ip_rejected(event);
            break;
        case ie::kCancelled:
            ip_cancelled(event, parameter, false);
            break;
        case ie::kError:
            ip_cancelled(event, parameter, true);
            break;
        default:
            // A code with no case of its own only hides the tip, and still reaches the clients.
            processor_->hide_tip();
            break;
    }
    write_ip(code, parameter);
}

void EventDispatcher::ip_call_failed(const EventData& e) {
    const bool on_hook = !state_->handset_off_hook;
    // The handset and IP states are read first because the decisions below depend on the state
    // before the failure; set_call_states makes the line idle only at the end.
    const DWORD ip = state_->ip_call_state;
    // The busy tone needs all four: parameter 0, the telephone set switched to IP, the handset off
    // hook and an IP call that was not idle. Otherwise sound is stopped.
    if (e.parameter || processor_->current_switching() != dc::kSwitchPhoneIp || on_hook ||
        ip == call_state::kIdle) {
        wav_->stop_playback();
        processor_->stop_tone();
    } else {
        processor_->play_tone(tone::kBusy);
    }
    // With the handset up the user gets the reason as a tip. With it down no tip is shown, but a
    // connected call with an IP user present is hung up by command.
    if (!on_hook)
        processor_->show_tip(with_reason("IP call failed", e));
    else if (ip == call_state::kConnected && processor_->holders().ip_user_present())
        processor_->internal_ip_command(cc::kHangUp);
    processor_->set_call_states(true, state_->pstn_call_state, call_state::kIdle);
}

void EventDispatcher::ip_answered() {
    processor_->hide_tip();
    // The ringing is tested before the state becomes connected below; after that change the
    // offering state would be lost and the set would go on ringing.
    if (state_->ip_call_state == call_state::kOffering) processor_->stop_ringing_telephone_set();
    processor_->stop_tone();
    processor_->prepare_ip_line();
    processor_->set_call_states(true, state_->pstn_call_state, call_state::kConnected);
    // The pick-up hint is needed only when no call dialog was shown and the handset is still down.
    if (processor_->show_call_dialog() || state_->handset_off_hook) return;
    if (processor_->headset_overrides())
        processor_->show_tip("Call answered !", kShortTipMs, true);
    else
        processor_->show_tip("Call answered, pickup the handset to talk...", kTipPersistent, true);
}

void EventDispatcher::ip_in_progress(const EventData& e) {
    // Unlike the failure and rejection handlers, this one looks at neither the handset nor the
    // call state before it plays the ringback tone.
    if (e.parameter || processor_->current_switching() != dc::kSwitchPhoneIp) {
        wav_->stop_playback();
        processor_->stop_tone();
    } else {
        processor_->play_tone(tone::kRingback);
    }
    const std::string reason = event_text(e);
    processor_->show_tip(reason.empty() ? "Call in progress..."
                                        : "Call in progress (" + reason + ") ...");
}

// False when the event is dropped.
bool EventDispatcher::ip_incoming_call() {
    // While an IP call is connected, a second one is refused before any state, text or ringing
    // changes.
    if (state_->ip_call_state == call_state::kConnected) return false;
    {
        std::lock_guard lock(texts_mutex_);
        // The previous caller's text goes now, so it cannot stand for this call; a later caller ID
        // event fills it again.
        ip_caller_text_.clear();
    }
    // A PSTN call is already ringing, so the IP state and ring timer stay untouched, yet true lets
    // the clients hear of the call.
    if (state_->pstn_call_state == call_state::kOffering) return true;
    processor_->start_ip_ring_timer();
    processor_->set_call_states(true, state_->pstn_call_state, call_state::kOffering);
    // The set rings only when the PSTN line is idle; during a PSTN call just the tone is stopped.
    if (state_->pstn_call_state == call_state::kIdle)
        processor_->ring_telephone_set();
    else
        processor_->stop_tone();
    return true;
}

void EventDispatcher::ip_withdrawn(DWORD& code, DWORD& parameter) {
    processor_->hide_tip();
    processor_->stop_tone();
    // A call still ringing is passed on as withdrawn. In any other state the code is rewritten, so
    // a connected call that is withdrawn reaches the clients as kCallFailed with parameter 0.
    if (state_->ip_call_state == call_state::kOffering) {
        processor_->set_call_states(true, state_->pstn_call_state, call_state::kIdle);
        processor_->stop_ringing_telephone_set();
    } else {
        processor_->set_call_states(true, state_->pstn_call_state, call_state::kIdle);
        code = ie::kCallFailed;
    }
    parameter = 0;
}

void EventDispatcher::ip_rejected(const EventData& e) {
    const bool on_hook = !state_->handset_off_hook;
    // The reorder tone follows the same four conditions as the busy tone in ip_call_failed, and
    // the call state is likewise set to idle only after this test has read it.
    if (e.parameter || processor_->current_switching() != dc::kSwitchPhoneIp || on_hook ||
        state_->ip_call_state == call_state::kIdle)
        processor_->stop_tone();
    else
        processor_->play_tone(tone::kReorder);
    if (on_hook)
        processor_->hide_tip();
    else
        processor_->show_tip(with_reason("IP call rejected", e));
    processor_->set_call_states(true, state_->pstn_call_state, call_state::kIdle);
}

// 4338 (cancelled) and 4339 (error).
void EventDispatcher::ip_cancelled(const EventData& e, DWORD& parameter, bool error) {
    processor_->hide_tip();
    // A call that was only ringing ends quietly: no tone or reason tip, and the clients see
    // parameter 0. The other paths leave the parameter as it came.
    if (state_->ip_call_state == call_state::kOffering) {
        processor_->set_call_states(true, state_->pstn_call_state, call_state::kIdle);
        processor_->stop_ringing_telephone_set();
        parameter = 0;
        return;
    }
    const bool off_hook = state_->handset_off_hook;
    if (e.parameter == 0 && processor_->current_switching() == dc::kSwitchPhoneIp && off_hook &&
        state_->ip_call_state != call_state::kIdle)
        processor_->play_tone(tone::kReorder);
    else
        processor_->stop_tone();
    // Off hook, an error tip stays up while a cancel tip lasts 4000 ms. On hook, a cancel shows
    // nothing, and an error hangs up a connected call.
    if (off_hook) {
        processor_->show_tip(with_reason(error ? "IP call error" : "IP call canceled", e),
                             error ? kTipPersistent : kShortTipMs);
    } else if (error) {
        processor_->hide_tip();
        if (state_->ip_call_state == call_state::kConnected)
            processor_->internal_ip_command(cc::kHangUp);
    }
    // This comes last because the tone choice and the hang-up above both test the old IP state.
    processor_->set_call_states(true, state_->pstn_call_state, call_state::kIdle);
}

}  // namespace mv::hidden
