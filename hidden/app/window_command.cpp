// WM_COMMAND at the hidden window: the tray menu and the dialogs' menus.
#include <string>

#include "common/browser.h"
#include "common/device_event_codes.h"
#include "common/dtmf_digits.h"
#include "common/hidden_channel.h"
#include "common/program_paths.h"
#include "common/system_commands.h"
#include "common/tapi_stubs.h"
#include "common/wm_user2_codes.h"
#include "hidden/app/hidden_app.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "platform/ui/message_box.h"

namespace mv::hidden {
namespace {

// How long the simulated lines-switching digit is held.
constexpr DWORD kSimulatedDigitMs = 200;

constexpr const char* kTestWizardWarning =
    "WARNING: Must turn device OFF to run Test-Wizard.\n\nDo you want to continue ?";
constexpr const char* kInUse =
    "Sorry - you can not change this option while the device is in use.\n\nPlease terminate "
    "all applications using the Mervanto device,\nand make sure it is turned OFF, then try "
    "again.";

}  // namespace

// Unknown ids and handled ones alike answer 1; kIpConfiguration is the exception and passes on
// what configure() returns. Besides the menus, on_power() calls this directly with kTurnOff, so a
// standby turns the device off by the same path as the menu.
LRESULT HiddenApp::on_command(HWND window, WPARAM id) {
    switch (id) {
        case menu_id::kHardwareConfiguration:
            dialogs_.open(wm_user2::kDialogSetup);
            break;
        case menu_id::kAbout:
            // Which of the two dialogs opens depends on whether a window of that class exists at
            // this moment, so the choice can differ from one opening to the next.
            dialogs_.about(FindWindow(hidden_channel::kIpAppWindowClass, nullptr) ? 116 : 118);
            break;
        case menu_id::kHelp: {
            const std::string page = read_setting_text(pstn_line_usable() ? Setting::DesktopHelpUrl
                                                                          : Setting::PcmciaHelpUrl);
            hide_log(" Help: %s", win32::help_command_line(page).c_str());
            if (!win32::open_help_page(page)) hide_log("!*** Could not open the help page ***");
            break;
        }
        case menu_id::kVolume:
            dialogs_.open(wm_user2::kDialogVolume);
            break;
        case menu_id::kSuspendDevice: {
            // Refused in both directions: while the device is open or on, the option can be
            // neither set nor cleared.
            if (processor_.open_or_on()) {
                dialogs_.message_box(kInUse, MB_OK);
                break;
            }
            // A toggle: 0 becomes 1, and any other stored value becomes 0.
            const DWORD disable = state_.disable_device ? 0 : 1;
            if (disable) dialogs_.close_volume_dialog();
            // The flag must be stored before the message is posted, because resume() does nothing
            // for the port while disable_device is still set. PostMessage returns at once, so the
            // suspend or resume itself runs later, from on_user2().
            state_.disable_device = disable;
            write_setting(Setting::DisableDevice, disable);
            PostMessage(window, wm_user2::kMessage,
                        disable ? wm_user2::kSuspend : wm_user2::kResume, wm_user2::kSuspendByUser);
            break;
        }
        case menu_id::kIpConfiguration:
            return ip_app_->configure(1, pstn_line_usable(), true);
        case menu_id::kDialingProperties: {
            const LONG rc = win32::show_dialing_properties();
            // Zero means success. The cast through DWORD keeps the code at 32 bits, so a negative
            // result such as -1 is logged as ffffffff.
            if (rc != 0)
                hide_log("!*** lineTranslateDialog failed (%.08lx) ***",
                         static_cast<unsigned long>(static_cast<DWORD>(rc)));
            break;
        }
        case menu_id::kActivateAtStartup:
            // Only a value of exactly 1 is switched off; 0 or any other number becomes 1.
            state_.auto_start_device = state_.auto_start_device == 1 ? 0 : 1;
            write_setting(Setting::AutoStartDevice, state_.auto_start_device);
            break;
        case menu_id::kTurnOn:
            processor_.turn_on();
            break;
        case menu_id::kTurnOff:
            processor_.turn_off();
            break;
        case menu_id::kTestWizard:
            start_test_wizard();
            break;
        case menu_id::kSwitchToIp:
            // The digit toggles between the lines, so it is sent only when the PSTN side has a
            // call and the IP side is idle. With both idle or both in a call the menu item does
            // nothing. kSwitchToPstn tests the mirror image.
            if (state_.pstn_call_state != call_state::kIdle &&
                state_.ip_call_state == call_state::kIdle)
                simulate_line_switch_digit();
            break;
        case menu_id::kSwitchToPstn:
            if (state_.pstn_call_state == call_state::kIdle &&
                state_.ip_call_state != call_state::kIdle)
                simulate_line_switch_digit();
            break;
        case menu_id::kPcToPcDialler:
            ip_app_->request(ip_command::kStartDialler, 0);
            break;
        case menu_id::kPcToPhoneDialler:
            ip_app_->request(ip_command::kStartDialler, 1);
            break;
        default:
            break;
    }
    return 1;
}

// The lines-switching digit as the telephone set would key it: the
// dispatcher reads the same character back from the value.
void HiddenApp::simulate_line_switch_digit() {
    // Only the first character of the setting counts: "12" gives '1', and an empty setting gives
    // '#'.
    const std::string digit = read_setting_text(Setting::LinesSwitchingDigit);
    const DWORD value = event_digit_value(digit.empty() ? '#' : digit.front());
    // Key down, a hold of 200 ms, then key up, in that order and with the same value, so that the
    // end event matches the digit that was started.
    dispatcher_.dispatch(device_event::kDtmf, value);
    processor_.wait(kSimulatedDigitMs);
    dispatcher_.dispatch(device_event::kDtmfEnd, value);
}

// With the device turned on and no clients counted on either line, the user is asked first.
// Answering no leaves the device on and starts nothing; answering yes turns it off before the
// wizard is launched.
void HiddenApp::start_test_wizard() {
    const bool held = state_.pstn_clients > 0 || state_.ip_clients > 0;
    if (processor_.turned_on() && !held) {
        if (!dialogs_.ask_yes_no(kTestWizardWarning)) return;
        processor_.turn_off();
    }
    if (!win32::run_test_wizard()) hide_log("!*** Could not start the test wizard ***");
}

}  // namespace mv::hidden
