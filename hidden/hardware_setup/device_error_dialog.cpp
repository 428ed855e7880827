// The device error dialog (template 122): why the device was not found, and
// what the user may do: Retry (1026), Configure... (1), Suspend the device
// (which also ends it with 2) or Cancel (2). While the set-up is unattended
// only Retry and Cancel are offered, with the plug-and-play instructions.
#include <cstdio>
#include <string>

#include "hidden/hardware_setup/hardware_setup.h"
#include "hidden/hardware_setup/setup_templates.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/ui_ids.h"
#include "platform/mm/play_sound.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

namespace mv::hidden {
namespace {

using namespace setup_control;

constexpr const char* kUnattendedInstructions =
    "If you have not connected the device yet, please do so now, and acknowledge every step of "
    "the plug & play installation.\nWhen done - click \"Retry\".";

// Codes without a text of their own get the general message with their number in it: -205 gives
// "(code: -205)". The buffer of 160 characters holds that text with the longest 32-bit number.
std::string error_message(LONG code) {
    switch (code) {
        case 0:
            return "Mervanto device not located !\nPlease make sure the device is connected "
                   "properly.";
        case 1:
            return "No selection was made !\nYou must make a selection to work with the device.";
        case -198:
        case -199:
            return "Mervanto device not responding !\nPlease make sure the device is connected "
                   "properly.";
        case -200:
            return "ERROR: Serial port is not FIFO !";
        case -201:
            return "ERROR: Serial port not functioning !";
        case -202:
            return "ERROR: Resource contention - IRQ in use by another device !";
        case -203:
            return "ERROR: Invalid IRQ selected !";
        case -204:
            return "ERROR: Plug & Play information not found !";
        default: {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Mervanto device returned error (code: %d) !\nPlease make sure the "
                          "device is connected properly.",
                          static_cast<int>(code));
            return text;
        }
    }
}

}  // namespace

int HardwareSetup::show_device_error(HWND hide, bool forced, LONG code) {
    if (!forced && read_setting(Setting::ShowWarnings) == 0) return IDCANCEL;
    if (hide) ShowWindow(hide, SW_HIDE);
    // The dialog's one creation parameter is already used for `this`, so the code travels in the
    // member. It must be set before the dialog is created, because open_device_error reads it
    // during WM_INITDIALOG.
    error_code_ = code;
    MessageBeep(MB_ICONHAND);
    const INT_PTR answer =
        DialogBoxParam(instance_, MAKEINTRESOURCE(setup_template::kDeviceError), state_.window,
                       device_error_proc, reinterpret_cast<LPARAM>(this));
    // The window may have been destroyed while the modal loop ran, so it is tested again before it
    // is shown and given the focus.
    if (hide && IsWindow(hide)) {
        ShowWindow(hide, SW_SHOW);
        InvalidateRect(hide, nullptr, TRUE);
        SetFocus(hide);
    }
    // Everything but Retry and Configure becomes IDCANCEL, including the -1 with which
    // DialogBoxParam reports that no dialog could be made. Callers therefore have three answers to
    // handle.
    return answer == kRetry || answer == kErrorConfigure ? static_cast<int>(answer) : IDCANCEL;
}

// WM_INITDIALOG stores the object in DWLP_USER, and later commands fetch it from there. The FALSE
// it returns tells the dialog manager not to set the focus, which open_device_error has already
// done.
INT_PTR HardwareSetup::device_error_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        auto* self = reinterpret_cast<HardwareSetup*>(lparam);
        self->open_device_error(dialog, self->state_.detection_mode);
        return FALSE;
    }
    if (msg != WM_COMMAND) return FALSE;
    auto* self = reinterpret_cast<HardwareSetup*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (LOWORD(wparam)) {
        case kRetry:
            EndDialog(dialog, kRetry);
            return TRUE;
        case kErrorConfigure:
            EndDialog(dialog, kErrorConfigure);
            return TRUE;
        case kSuspend:
            // The pointer is null if a command arrives before WM_INITDIALOG has stored it; the
            // dialog is then still closed, but nothing is suspended.
            if (self) {
                // Posted and not sent, so the dialog can close without waiting for the command to
                // be carried out. The dialog then ends as Cancel, and the caller does not learn
                // that Suspend was chosen.
                PostMessage(self->state_.window, WM_COMMAND, menu_id::kSuspendDevice, 0);
                if (self->ctx_.refresh_tray) self->ctx_.refresh_tray();
            }
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

// Fills the dialog from error_code_ and the mode. The template holds both icons in advance, and
// one of the two is shown.
void HardwareSetup::open_device_error(HWND dialog, bool unattended) {
    SetWindowText(dialog, "Mervanto");
    SetDlgItemText(dialog, kMessage, error_message(error_code_).c_str());
    SendDlgItemMessage(
        dialog, kErrorIcon, STM_SETICON,
        static_cast<WPARAM>(LoadIcon(instance_, MAKEINTRESOURCE(kErrorIconResource))), 0);
    SendDlgItemMessage(
        dialog, kInformationIcon, STM_SETICON,
        static_cast<WPARAM>(LoadIcon(instance_, MAKEINTRESOURCE(kInformationIconResource))), 0);
    // Code 1 means that the user chose nothing, which is no device failure, so it gets the
    // information icon. Code -200 gets the error icon when attended and the information icon when
    // unattended.
    const bool information = error_code_ == 1 || unattended;
    ShowWindow(GetDlgItem(dialog, kErrorIcon), information ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(dialog, kInformationIcon), information ? SW_SHOW : SW_HIDE);
    if (unattended) {
        // Disabling the buttons is what enforces the rule: device_error_proc does not look at the
        // mode and would act on either command if it came.
        EnableWindow(GetDlgItem(dialog, kErrorConfigure), FALSE);
        EnableWindow(GetDlgItem(dialog, kSuspend), FALSE);
        SetDlgItemText(dialog, kInstructions, kUnattendedInstructions);
    }
    // SWP_NOMOVE and SWP_NOSIZE make the four zeros meaningless; only the place in the window
    // order changes.
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
    SetFocus(dialog);
}

}  // namespace mv::hidden
