// WM_USER+2 at the hidden window: device events from the wave driver, the
// suspend and resume of the device's port, the wave driver's volume requests
// and the relayed requests.
#include <cstring>

#include "common/dtmf_digits.h"
#include "common/system_commands.h"
#include "common/wm_user2_codes.h"
#include "hidden/app/hidden_app.h"
#include "hidden/log/hide_log.h"

namespace mv::hidden {
namespace {

// None gives 0, which the asking side cannot tell from a volume, gain or mute that really is 0.
DWORD audio_value(const AudioValues& a, AudioValue which) {
    switch (which) {
        case AudioValue::WaveOutVolume:
            return a.wave_out_volume;
        case AudioValue::WaveInGain:
            return a.wave_in_gain;
        case AudioValue::WaveOutMute:
            return a.wave_out_mute;
        case AudioValue::WaveInMute:
            return a.wave_in_mute;
        case AudioValue::None:
            break;
    }
    return 0;
}

}  // namespace

// A pending IP event is taken from the shared buffer, since the message itself carries no data.
// Any other code is folded first and then looked up with user2_entry(), whose action decides
// between answering here, keeping the request and dispatching the event.
LRESULT HiddenApp::on_user2(HWND window, WPARAM wparam, LPARAM lparam) {
    const DWORD raw_code = static_cast<DWORD>(wparam);
    const DWORD raw_parameter = static_cast<DWORD>(lparam);
    if (raw_code == wm_user2::kIpEventPending) {
        EventData event;
        {
            std::lock_guard lock(state_.buffers_mutex);
            // on_copydata() has room for one event. If two arrive before the first message is
            // handled, the second replaces the first; the first message then takes it, and the
            // second message finds nothing and answers 0.
            if (!state_.ip_event_stored) return 0;
            event = state_.ip_event;
            state_.ip_event_stored = false;
        }
        // Dispatched from the copy with the mutex released, so a new event can be stored while
        // this one is being worked on.
        dispatcher_.dispatch_ip(event);
        return 1;
    }
    const FoldedEvent e = fold_digit_event(raw_code, raw_parameter);
    if (user2_code_logged(e.code))
        hide_log(" PSTN Event: ;E%.08lx,%.08lx", static_cast<unsigned long>(e.code),
                 static_cast<unsigned long>(e.parameter));
    const User2Entry entry = user2_entry(e.code);
    switch (entry.action) {
        case User2Action::IpEventPending:  // taken above
        case User2Action::Ignore:
            return 0;
        case User2Action::TrayModel:
            tray_.refresh_for_model(e.parameter);
            return 0;
        case User2Action::HiddenHandle:
            device_->send(wave_command::kHiddenHandle, window);
            // The first-run configuration follows only if this very call added the icon, so a
            // repeated message does not start it again while the icon is shown.
            if (!tray_.shown() && tray_.add(window)) hardware_.first_run_configuration(true);
            return 0;
        case User2Action::OpenDialog:
            return dialogs_.open(e.parameter);
        case User2Action::Suspend: {
            LRESULT result = 0;
            suspend(e.parameter, result);
            return result;
        }
        case User2Action::Resume:
            resume();
            return 0;
        case User2Action::Relay:
            // The request is only kept here, with its parameter; nothing is sent to the device.
            state_.relayed.keep(entry.command, e.parameter);
            return 0;
        case User2Action::GetValue:
            return static_cast<LRESULT>(audio_value(state_.audio, entry.value));
        case User2Action::SetValue:
            if (state_.com_port == 96) return 0;  // the USB device's mixer has them
            return processor_.internal_command(entry.command, e.parameter);
        case User2Action::Dispatch:
            dispatcher_.dispatch(e.code, e.parameter);
            return 0;
    }
    return 0;
}

// The result is 1 only when the driver refuses the suspend; nothing in the state has changed then.
// If the device is suspended already, just resume_allowed is updated: true for a suspend by the
// user, false for any other.
void HiddenApp::suspend(DWORD parameter, LRESULT& result) {
    const bool by_user = parameter == wm_user2::kSuspendByUser;
    if (state_.device_enabled) {
        if (device_->send(wave_command::kSuspendCom, state_.com_port) != 0) {
            result = 1;
            return;
        }
        // The driver has to agree before the device is marked as disabled and the USB library is
        // unloaded.
        state_.device_enabled = false;
        state_.resume_allowed = by_user;
        device_->unload_usb_library();
        tray_.refresh();
    } else {
        state_.resume_allowed = by_user;
    }
    result = 0;
}

void HiddenApp::resume() {
    // A device that the user has disabled stays suspended whoever asks, and one that is already
    // enabled is not resumed twice. resume_allowed is set in all cases.
    if (!state_.device_enabled && !state_.disable_device) {
        device_->send(wave_command::kResumeCom, state_.com_port);
        state_.device_enabled = true;
        if (usb_allowed()) device_->load_usb_library();
        tray_.refresh();
    }
    state_.resume_allowed = true;
}

}  // namespace mv::hidden
