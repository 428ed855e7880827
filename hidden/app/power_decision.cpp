/*
 * Turns a snapshot of the device's use and two settings into verdicts for standby, resume and
 * log-off. The functions touch neither the device nor the flags, so the caller carries out the
 * returned action and keeps the standby marks that decide_resume reads later.
 */
#include "hidden/app/power_decision.h"

namespace mv::hidden {
namespace {

// Turned on by the user with no client holding it open.
bool only_turned_on(const DeviceUse& u) {
    return u.turned_on && !u.clients_hold;
}

}  // namespace

StandbyDecision decide_standby(const DeviceUse& u, bool when_device_on, bool when_quindrel_on) {
    if (!u.open && !u.turned_on) return {true, StandbyAction::None, "!(Was off) SUSPENDED !"};
    if (only_turned_on(u)) {
        if (when_quindrel_on) return {true, StandbyAction::TurnOff, "!Quindrel SUSPENDED !"};
        return {false, StandbyAction::None, "!Can not suspend - Quindrel open... !"};
    }
    // Must come before the setting is tested: a device already closed for standby would otherwise
    // get a second CloseDevice, or a refusal when the setting is off.
    if (u.closed_for_standby) return {true, StandbyAction::None, "!(Was off) SUSPENDED !"};
    if (when_device_on) return {true, StandbyAction::CloseDevice, "!Device SUSPENDED !"};
    return {false, StandbyAction::None, "!Can not suspend - someone using... !"};
}

ResumeAction decide_resume(const DeviceUse& u) {
    if (u.turned_off_for_standby) return ResumeAction::ReloadAutoStart;
    if (u.closed_for_standby) return ResumeAction::ReopenDevice;
    return ResumeAction::None;
}

LogOffDecision decide_log_off(const DeviceUse& u, bool when_device_on, bool when_quindrel_on) {
    if (!u.open && !u.turned_on) return {false, nullptr};
    const bool standby = u.closed_for_standby || u.turned_off_for_standby;
    // An open device that was not turned on counts as in use even with clients_hold false.
    const bool in_use = u.clients_hold || (u.open && !u.turned_on);
    if (in_use) {
        if (!standby && !when_device_on) return {true, "!Can not log-off - someone using... !"};
        return {false, nullptr};
    }
    if (!when_quindrel_on) return {true, "!Can not log-off - Quindrel open... !"};
    return {false, nullptr};
}

}  // namespace mv::hidden
