// Standby, resume and log-off at the hidden window.
#include "common/system_commands.h"
#include "hidden/app/hidden_app.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"

namespace mv::hidden {

// The query already does the work of the standby, and the suspend message takes the decision again
// from the device use at that time. If the standby is then refused elsewhere,
// PBT_APMQUERYSUSPENDFAILED brings the device back through standby_resume(). Messages not listed
// go to DefWindowProc.
LRESULT HiddenApp::on_power(HWND window, WPARAM event, LPARAM lparam) {
    switch (event) {
        case PBT_APMQUERYSUSPEND:
        case PBT_APMSUSPEND: {
            hide_log(event == PBT_APMQUERYSUSPEND ? "!QUERY SUSPEND..." : "!SUSPEND...");
            const StandbyDecision d =
                decide_standby(device_use(), read_setting(Setting::StandbyWhenDeviceOn) != 0,
                               read_setting(Setting::StandbyWhenQuindrelOn) != 0);
            switch (d.action) {
                case StandbyAction::None:
                    break;
                case StandbyAction::TurnOff:
                    // Playing sounds are stopped before the device is turned off or its port
                    // closed. The flag set at the end of each branch is cleared again by the
                    // matching branch of standby_resume().
                    wav_.stop_all();
                    on_command(window, menu_id::kTurnOff);
                    state_.turned_off_for_standby = true;
                    break;
                case StandbyAction::CloseDevice:
                    wav_.stop_all();
                    device_->send(wave_command::kCloseCom, 0);
                    tray_.refresh();
                    dialogs_.refresh_volume_dialog();
                    state_.closed_for_standby = true;
                    break;
            }
            // The text is passed as an argument and not as the format, so a percent sign in it is
            // printed as it stands.
            hide_log("%s", d.log_text);
            return d.allowed ? 1 : BROADCAST_QUERY_DENY;
        }
        case PBT_APMQUERYSUSPENDFAILED:
        case PBT_APMRESUMESUSPEND:
            hide_log(event == PBT_APMQUERYSUSPENDFAILED ? "!QUERY SUSPEND FAILED"
                                                        : "!RESUME SUSPEND");
            standby_resume();
            return 1;
        // Acknowledged without any work; the device is brought back at PBT_APMRESUMESUSPEND.
        case PBT_APMRESUMECRITICAL:
        case PBT_APMBATTERYLOW:
        case PBT_APMPOWERSTATUSCHANGE:
        case PBT_APMOEMEVENT:
        case PBT_APMRESUMEAUTOMATIC:
            return 1;
        default:
            return DefWindowProc(window, WM_POWERBROADCAST, event, lparam);
    }
}

// Undoes what on_power() did, after a real standby as well as after a refused query.
void HiddenApp::standby_resume() {
    switch (decide_resume(device_use())) {
        case ResumeAction::ReloadAutoStart:
            state_.turned_off_for_standby = false;
            // The device is not turned on here: the countdown is reloaded from the setting first,
            // and only then is the automatic start requested.
            state_.auto_start_countdown = read_setting(Setting::AutoStartTimeout);
            hide_log(" *** Loaded Auto-Activation timer (resume) ! ***");
            tray_.refresh();
            state_.auto_start_requested = true;
            hide_log("!Quindrel RESUMED !");
            break;
        case ResumeAction::ReopenDevice:
            state_.closed_for_standby = false;
            device_->send(wave_command::kOpenCom, 0);
            tray_.refresh();
            dialogs_.refresh_volume_dialog();
            hide_log("!TAPI RESUMED !");
            break;
        case ResumeAction::None:
            hide_log("!RESUMED !");
            break;
    }
}

LRESULT HiddenApp::on_query_end_session(HWND window, WPARAM wparam, LPARAM lparam) {
    // lparam is a set of bits, so it is masked and not compared. A shutdown or restart without the
    // log-off bit gets the default answer and is not judged here.
    if (!(lparam & ENDSESSION_LOGOFF))
        return DefWindowProc(window, WM_QUERYENDSESSION, wparam, lparam);
    hide_log("!*** Got WM_QUERYENDSESSION for log-off ***");
    const LogOffDecision d =
        decide_log_off(device_use(), read_setting(Setting::LogOffWhenDeviceOn) != 0,
                       read_setting(Setting::LogOffWhenQuindrelOn) != 0);
    if (d.refuse) {
        hide_log("%s", d.log_text);
        // Answering 0 to WM_QUERYENDSESSION refuses the log-off.
        return 0;
    }
    return DefWindowProc(window, WM_QUERYENDSESSION, wparam, lparam);
}

void HiddenApp::on_end_session(HWND, WPARAM ending, LPARAM lparam) {
    // A zero wParam means that the session goes on after all, for example because another program
    // refused, so nothing may be torn down then.
    if (!ending || !(lparam & ENDSESSION_LOGOFF)) return;
    // Both steps run inside this call because Windows may end the process at any time once the
    // message has been answered.
    on_close();
    clean_up();
}

}  // namespace mv::hidden
