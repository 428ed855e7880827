// The telephone set's hook: the hook decision with its prompts and the
// on-hook and off-hook procedures (device events 98 and 99, and the virtual
// hook events 4337 and 4336 of other programs).
#include "common/call_states.h"
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "hidden/dispatcher/event_dispatcher.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/settings/settings.h"

namespace mv::hidden {
namespace {

namespace cc = client_command;
namespace dc = device_command;
namespace de = device_event;

}  // namespace

void EventDispatcher::show_ip_prompt() {
    const Holders h = processor_->holders();
    processor_->show_tip(
        ip_line_prompt(dialling_digits(), processor_->pstn_line_usable(), h.ip_only()));
}

// Shows nothing once the first digit is past, and nothing when both lines or neither have a call,
// since no single prompt would then fit.
void EventDispatcher::show_first_digit_prompt() {
    if (!first_digit_) return;
    const bool pstn = state_->pstn_call_state != call_state::kIdle;
    const bool ip = state_->ip_call_state != call_state::kIdle;
    if (ip && !pstn)
        show_ip_prompt();
    else if (pstn && !ip)
        show_pstn_prompt();
}

void EventDispatcher::show_pstn_prompt() {
    processor_->show_tip(pstn_line_prompt(dialling_digits()));
}

DWORD EventDispatcher::hook_decision(DWORD code) {
    // Only the real hook codes move the handset state. A virtual hook event leaves it alone,
    // because the handset itself has not moved.
    if (code == de::kOffHook) state_->handset_off_hook = true;
    if (code == de::kOnHook) state_->handset_off_hook = false;
    HookInputs in;
    in.owner = processor_->owner();
    in.pstn_idle = state_->pstn_call_state == call_state::kIdle;
    in.ip_idle = state_->ip_call_state == call_state::kIdle;
    in.ip_line_active = processor_->ip_line_active();
    in.use_other_ip_client = read_setting(Setting::UseOtherIpClient) != 0;
    in.holders = processor_->holders();
    const HookDecision d = decide_hook_line(code, in);
    if (d.prompt == HookPrompt::Ip) show_ip_prompt();
    if (d.prompt == HookPrompt::Pstn) show_pstn_prompt();
    // Both records get the event whatever the owner is, with the chosen line as parameter, so
    // every client learns which line the set serves. on_hook and off_hook return before this point
    // while debouncing, so the test matters for other callers.
    if (!processor_->debouncing()) {
        write_pstn(code, d.line);
        write_ip(code, d.line);
    }
    return d.line;
}

void EventDispatcher::on_hook(DWORD code, DWORD) {
    // Cleared before any early return, so the exception for a headset plugged in during a call
    // lasts for one on-hook only.
    headset_in_while_off_hook_ = false;
    if (processor_->debouncing()) {
        hide_log(" *&*&*&*&*&*&* ON_HOOK while debouncing *&*&*&*&*&*&*");
        processor_->note_on_hook_during_debounce();
        state_->handset_off_hook = false;
        return;
    }
    {
        std::lock_guard lock(texts_mutex_);
        // Putting the handset down abandons an IP number that was only partly dialled.
        digits_.clear();
    }
    first_digit_ = false;
    collecting_ = false;
    const Holders h = processor_->holders();
    const bool pstn_idle = state_->pstn_call_state == call_state::kIdle;
    // With only PSTN holders and no call, the handset was merely serving as the computer's
    // telephone. The switching goes back to idle, and neither a hook decision nor a client event
    // follows.
    if (h.pstn_only() && pstn_idle && read_setting(Setting::HandleOffHookFullDuplex)) {
        hide_log(" *&*&*&*&*&*&* ON_HOOK while in FULL-DUPLEX ! *&*&*&*&*&*&*");
        state_->handset_off_hook = false;
        processor_->set_idle_switching(true);
        return;
    }
    // The decision must precede the hang-ups below, because it reads the call states that they are
    // meant to end.
    const DWORD line = hook_decision(code);
    if (h.on_without_clients() || h.ip_clients) {
        const DWORD pstn = state_->pstn_call_state;
        const DWORD ip = state_->ip_call_state;
        // The idle switching is restored directly only when there is no call at all. If both lines
        // are connected, both are hung up.
        if (pstn == call_state::kIdle && ip == call_state::kIdle)
            processor_->set_idle_switching(true);
        if (pstn == call_state::kConnected) processor_->internal_command(cc::kHangUp, 0);
        if (ip == call_state::kConnected) processor_->internal_ip_command(cc::kHangUp);
    }
    // This branch sends no hang-up command; it only brings the PSTN state back to idle and passes
    // the IP state on unchanged.
    if (processor_->default_switching() != dc::kSwitchPhoneIp && h.pstn_only() &&
        state_->pstn_call_state == call_state::kConnected)
        processor_->set_call_states(false, call_state::kIdle, state_->ip_call_state);
    if (!processor_->ip_line_active()) return;
    processor_->stop_tone();
    // Example: an IP call is ringing while the user talks on the PSTN line. On hanging up the
    // decision is not IP and the IP call is still offered, so the set is made to ring for it.
    if (line == hook_line::kIp || state_->ip_call_state != call_state::kOffering) return;
    // The IP call still rings: the set rings again.
    processor_->ring_telephone_set();
    processor_->start_ip_ring_timer();
}

// Plays the tone that was playing again, after the switching cut it.
void EventDispatcher::replay_tone(int which) {
    if (!processor_->tone_playing()) return;
    const LONG t = processor_->current_tone();
    hide_log(" **** Off-Hook(%d) play ;T%ld", which, static_cast<long>(t));
    processor_->play_tone(static_cast<DWORD>(t));
}

void EventDispatcher::off_hook(DWORD code, DWORD) {
    // Loaded even when the debounce check below returns, so pulses and flashes caused by lifting
    // the handset are skipped by pulse_digit and hook_flash.
    processor_->load_pulse_debounce();
    if (processor_->debouncing()) {
        hide_log(" *&*&*&*&*&*&* OFF_HOOK while debouncing *&*&*&*&*&*&*");
        state_->handset_off_hook = true;
        return;
    }
    // Hidden before the hook decision, which may show a line prompt; hiding it later would remove
    // that prompt.
    processor_->hide_tip();
    {
        std::lock_guard lock(texts_mutex_);
        digits_.clear();
    }
    first_digit_ = false;
    collecting_ = false;
    const Holders h = processor_->holders();
    // Unlike its on-hook counterpart, this needs full duplex to be running. The handset then joins
    // the computer's audio, without a hook decision or a client event.
    if (h.pstn_only() && state_->pstn_call_state == call_state::kIdle && full_duplex_ &&
        read_setting(Setting::HandleOffHookFullDuplex)) {
        hide_log(" *&*&*&*&*&*&* OFF_HOOK while in FULL-DUPLEX ! *&*&*&*&*&*&*");
        state_->handset_off_hook = true;
        processor_->send(dc::kSwitchPhoneIp, 0);
        return;
    }
    const DWORD line = hook_decision(code);
    const bool ip_line = processor_->ip_line_active();
    // The other IP client handles the call itself, so the procedure stops here; the decision has
    // already written the hook events.
    if (ip_line && read_setting(Setting::UseOtherIpClient)) {
        hide_log(" *&*&*&*&*&*&* OFF_HOOK while in \"Other\" client ! *&*&*&*&*&*&*");
        return;
    }
    if (ip_line && line == hook_line::kIp) {
        processor_->stop_ringing_telephone_set();
        const DWORD ip = state_->ip_call_state;
        // No IP call yet: the set hears a dial tone and its digits are collected as an IP number,
        // the first of which may still switch lines.
        if (ip == call_state::kIdle) {
            processor_->set_call_states(true, state_->pstn_call_state, call_state::kConnected);
            processor_->play_tone(tone::kDial);
            collecting_ = true;
            first_digit_ = true;
        } else if (ip == call_state::kOffering) {
            processor_->send(dc::kSwitchPhoneIp, 0);
            // With clients present, or with the application not on, only the states change.
            // Otherwise the answer command is issued here.
            if (h.pstn_clients || h.ip_clients || !h.on)
                processor_->set_call_states(true, state_->pstn_call_state, call_state::kConnected);
            else
                processor_->internal_ip_command(cc::kAnswer);
            replay_tone(1);
        } else if (ip == call_state::kConnected) {
            processor_->send(dc::kSwitchPhoneIp, 0);
            replay_tone(2);
        }
    }
    if (h.on_without_clients() || h.ip_clients) {
        const DWORD pstn = state_->pstn_call_state;
        // This block can follow the IP one in the same off-hook. It reads the IP state afresh at
        // the end, since the IP branch may have changed it.
        if (pstn == call_state::kOffering) {
            processor_->send(dc::kSwitchPhoneIpLineCanMute, 0);
            replay_tone(3);
        } else if (pstn == call_state::kConnected) {
            replay_tone(4);
        } else if (state_->ip_call_state == call_state::kIdle) {
            // Only an idle switching is replaced; one already in use is left as it is. The first
            // digit may switch lines, but no IP number is being collected yet.
            if (processor_->current_switching() == dc::kSwitchIdle)
                processor_->send(dc::kSwitchPhoneIpLineCanMute, 0);
            first_digit_ = true;
        }
    }
    // The counterpart of the last PSTN step in on_hook: lifting the handset turns an offered call
    // into a connected one, without an answer command.
    if (processor_->default_switching() != dc::kSwitchPhoneIp && h.pstn_only() &&
        state_->pstn_call_state == call_state::kOffering)
        processor_->set_call_states(false, call_state::kConnected, state_->ip_call_state);
}

}  // namespace mv::hidden
