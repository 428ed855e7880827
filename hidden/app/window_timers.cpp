// WM_TIMER at the hidden window.
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/device_replies.h"
#include "common/system_commands.h"
#include "common/system_events.h"
#include "hidden/app/hidden_app.h"
#include "hidden/log/hide_log.h"

namespace mv::hidden {

// A Windows timer keeps firing until it is killed, so a case that is finished has to call
// KillTimer itself or leave that to its handler.
LRESULT HiddenApp::on_timer(HWND window, UINT_PTR id) {
    switch (id) {
        case timer_id::kTrayRetry:
            // If the icon cannot be added, the timer is left running and the next tick tries
            // again. On success it is killed before the first-run configuration starts, so that
            // the icon is not added a second time.
            if (tray_.add(window)) {
                KillTimer(window, timer_id::kTrayRetry);
                hardware_.first_run_configuration(true);
            }
            break;
        case timer_id::kRingTimeout:
            ring_timeout_tick(window);
            break;
        case timer_id::kIpRing:
            // One ring event goes out per tick while the IP call is still offered. The timer is
            // not stopped when the call changes state; the first tick afterwards notices and kills
            // it.
            if (state_.ip_call_state == call_state::kOffering)
                event_server_.write_ip_event(device_event::kRing, 0);
            else
                KillTimer(window, timer_id::kIpRing);
            break;
        case timer_id::kTrayClick:
            tray_.on_click_timer();
            break;
        case timer_id::kRepeatTone:
            processor_.repeat_tone_tick();
            break;
        case timer_id::kHideTip:
        case timer_id::kBlinkTip:
            tray_.on_tip_timer(static_cast<UINT>(id));
            break;
        case timer_id::kDebounceEnd:
            debounce_end(window);
            break;
        case timer_id::kAutoRepeat:
            audio_.auto_repeat_step(false);
            break;
        default:
            break;
    }
    return 0;
}

// Timer 2: the PSTN ring time-out. The count is reloaded from "Incoming
// Rings Timeout" at every ring.
void HiddenApp::ring_timeout_tick(HWND window) {
    // A count of 3 goes to 2 and 1 on the first two ticks and runs out on the third. A count that
    // is already 0 is not lowered further and runs out at once.
    if (state_.ring_timeout_left > 0) --state_.ring_timeout_left;
    if (state_.ring_timeout_left > 0) return;
    KillTimer(window, timer_id::kRingTimeout);
    // A call that has left the offering state in the meantime keeps its state; otherwise the PSTN
    // side goes idle and the IP state is passed back unchanged.
    if (state_.pstn_call_state == call_state::kOffering) {
        tray_.hide_tip();
        call_states_.set(true, call_state::kIdle, state_.ip_call_state);
    }
}

// Timer 8: the end of the open debounce. The hook and headset state are read
// and the events missed while it ran are made up.
void HiddenApp::debounce_end(HWND window) {
    KillTimer(window, timer_id::kDebounceEnd);
    processor_.stop_debounce();
    hide_log(" Checking for handset status...");
    const DWORD hook = static_cast<DWORD>(device_->send(device_command::kQueryHookStatus, 0));
    const bool off_hook = !hook_status_on_hook(hook);
    // Two cases need the on-hook event: the handset was off and is now on, or it was put down at
    // some time during the debounce. If it was put down and lifted again, off_hook is true and
    // both events go out, on-hook first.
    if ((state_.handset_off_hook && !off_hook) || processor_.on_hook_during_debounce()) {
        hide_log(" *&*&* Send EVENT_ON_HOOK *&*&*");
        dispatcher_.dispatch(device_event::kOnHook, 0);
    }
    // Stored only after the comparison above, which needs the state from before the debounce.
    state_.handset_off_hook = off_hook;
    if (off_hook) {
        hide_log(" *&*&* Send EVENT_OFF_HOOK *&*&*");
        // The parameter names the line the handset is now on: the PSTN if it is usable, otherwise
        // IP.
        event_server_.write_pstn_event(device_event::kOffHook, pstn_line_usable()
                                                                   ? system_event::kLinePstn
                                                                   : system_event::kLineIp);
        call_states_.set(true, call_state::kConnected, state_.ip_call_state);
        tray_.show_tip("In PSTN call");
    }
    processor_.run_deferred_idle_switching();
    // The device is asked only when the headset is not yet marked as in.
    if (!state_.headset_in) {
        hide_log(" Checking for headset status...");
        const DWORD headset =
            static_cast<DWORD>(device_->send(device_command::kQueryHeadsetStatus, 0));
        if (!headset_status_absent(headset)) {
            dispatcher_.mark_headset_in();
            hide_log(" *&*&* Send EVENT_HEADSET1_IN *&*&*");
            event_server_.write_pstn_event(device_event::kHeadset1In, 0);
        }
    }
    if (state_.headset_in && processor_.headset_overrides()) {
        tray_.show_tip("Headset plugged in...");
        device_->send(device_command::kAudioToHeadset, 0);
    }
    // Sent at the end of each debounce, whether or not the headset state has changed.
    ip_app_->request(ip_command::kHeadsetState, state_.headset_in ? 1 : 0);
}

}  // namespace mv::hidden
