/*
 * Takes a reported pair of line states, stores what changed in the shared AppState and runs the
 * consequences. set() compares each reported state with the stored one and passes a change to
 * set_pstn() or set_ip(), PSTN first, then looks at the call-waiting tone. Both handlers receive
 * the whole reported pair, so each picks the owner from what was reported for the other line, not
 * from what is stored for it.
 */
#include "hidden/calls/call_states.h"

#include "common/call_states.h"
#include "common/system_commands.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/app_state.h"
#include "hidden/ui/dialogs.h"
#include "hidden/ui/tray_icon.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

namespace cc = client_command;

// The hidden window's timers that belong to a call state.
constexpr UINT_PTR kRingTimeoutTimer = 2;
constexpr UINT_PTR kIpRingTimer = 3;
constexpr UINT_PTR kRepeatToneTimer = 5;

void stop_timer(HWND window, UINT_PTR id) {
    if (window) KillTimer(window, id);
}

}  // namespace

CallStates::CallStates(AppState& state, TrayIcon& tray, Dialogs& dialogs)
    : state_(state), tray_(tray), dialogs_(dialogs) {}

// The object stays the caller's and must outlive its use here. The pointer is never null, so the
// handlers call through it unchecked.
void CallStates::set_effects(CallStateEffects* effects) {
    effects_ = effects ? effects : &defaults_;
}

void CallStates::set_activity(std::function<bool()> open_or_on,
                              std::function<bool()> ip_line_active) {
    open_or_on_ = std::move(open_or_on);
    ip_line_active_ = std::move(ip_line_active);
}

void CallStates::set(bool set_switching, DWORD pstn, DWORD ip) {
    if (!open_or_on_ || !open_or_on_()) return;
    // The order decides the owner when both lines change at once: from idle to 256 on both,
    // set_pstn() writes 1 and set_ip() then writes 2. When both go idle together, each handler
    // closes the dialog and may set the idle switching, so those effects can run twice.
    if (pstn != state_.pstn_call_state) set_pstn(set_switching, pstn, ip);
    if (ip != state_.ip_call_state && ip_line_active_ && ip_line_active_())
        set_ip(set_switching, pstn, ip);
    // Runs even if neither state changed.
    stop_call_waiting_tone();
}

void CallStates::set_pstn(bool set_switching, DWORD pstn, DWORD ip) {
    hide_log(" **** PSTN CallState=;S%d", static_cast<int>(pstn));
    dialogs_.refresh_volume_dialog();
    // Must come before the new state is stored: this still reads the old one, and since set()
    // calls only on a change, an old "offering" means the ringing has just ended.
    if (state_.pstn_call_state == call_state::kOffering) {
        stop_timer(state_.window, kRingTimeoutTimer);
        state_.ring_timeout_left = 0;
        effects_->stop_ringer_sound();
    }
    state_.pstn_call_state = pstn;
    if (pstn == call_state::kConnected) {
        state_.owner = cc::kOwnerPstn;
    } else if (pstn == call_state::kOffering) {
        // A ring during an IP call leaves the owner as it was.
        if (ip == call_state::kIdle) state_.owner = cc::kOwnerPstn;
    } else if (pstn == call_state::kIdle) {
        if (ip == call_state::kIdle) {
            effects_->close_call_dialog();
            if (set_switching)
                effects_->set_idle_switching();
            else
                hide_log(" *** Skipping SetIdleSwitching to prevent two clicks ***");
            state_.owner = cc::kOwnerNone;
        } else {
            // Any IP state but idle lands here, so an IP call that is still offering also becomes
            // the owner.
            if (!effects_->headset_overrides()) effects_->close_call_dialog();
            state_.owner = cc::kOwnerIp;
        }
    }
    tray_.refresh();
    effects_->refresh_call_dialog();
}

void CallStates::set_ip(bool set_switching, DWORD pstn, DWORD ip) {
    hide_log(" **** IP CallState=;S%d", static_cast<int>(ip));
    dialogs_.refresh_volume_dialog();
    if (state_.ip_call_state == call_state::kOffering) stop_timer(state_.window, kIpRingTimer);
    state_.ip_call_state = ip;
    if (ip == call_state::kConnected) {
        state_.owner = cc::kOwnerIp;
    } else if (ip == call_state::kOffering) {
        if (pstn == call_state::kIdle) state_.owner = cc::kOwnerIp;
    } else if (ip == call_state::kIdle) {
        if (pstn == call_state::kIdle) {
            effects_->close_call_dialog();
            if (set_switching)
                effects_->set_idle_switching();
            else
                hide_log(" *** Skipping(2) SetIdleSwitching to prevent two clicks ***");
            state_.owner = cc::kOwnerNone;
        } else {
            if (!effects_->headset_overrides()) effects_->close_call_dialog();
            // The PSTN call goes back on the telephone set.
            if (set_switching) effects_->hold_switching(true, true);
            state_.owner = cc::kOwnerPstn;
        }
    }
    tray_.refresh();
    effects_->refresh_call_dialog();
}

void CallStates::stop_call_waiting_tone() {
    // Other repeating tones are left alone. The -1 stored below fails this test, so a stopped tone
    // is not stopped twice.
    if (state_.repeat_tone != static_cast<LONG>(tone::kCallWaiting)) return;
    if (state_.pstn_call_state == call_state::kOffering ||
        state_.ip_call_state == call_state::kOffering)
        return;
    stop_timer(state_.window, kRepeatToneTimer);
    state_.repeat_count = 0;
    state_.repeat_tone = -1;
    hide_log(" Stopped call-waiting tone (call state changed)...");
}

}  // namespace mv::hidden
