// The waiting dialog of a busy port (template 110) and the About box
// (templates 116 and 118).
#include <cstdio>
#include <string>

#include "common/device_command_codes.h"
#include "common/os_class.h"
#include "common/system_commands.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/dialog_templates.h"
#include "hidden/ui/dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

using namespace control_id;

// A null window never reaches SetTimer here, so 0 serves as an ordinary timer id; both dialogs use
// it, each for its own window.
constexpr UINT_PTR kTickTimer = 0;
constexpr UINT kWaitingTickMs = 1000;
constexpr UINT kAboutTickMs = 500;
// Counted in waiting ticks of one second: the port is tried at ticks 5, 10, 15, 20 and 25, and
// tick 26 gives up.
constexpr int kRetryEvery = 5;
constexpr int kGiveUpAt = 26;
constexpr int kLogoBitmap = 121;

// Null until WM_INITDIALOG has stored the pointer. Windows sends some messages, such as
// WM_SETFONT, before that one, so both dialog procedures test the result before they use it.
Dialogs* dialogs_of(HWND dialog) {
    return reinterpret_cast<Dialogs*>(GetWindowLongPtr(dialog, DWLP_USER));
}

// Pads the second and third numbers to two digits, so 1, 8, 82 gives "1.08.82". Three 32-bit
// numbers take at most 30 digits, which fits the buffer with the dots and the terminator.
std::string format3(unsigned a, unsigned b, unsigned c) {
    char text[48];
    std::snprintf(text, sizeof text, "%u.%.02u.%.02u", a, b, c);
    return text;
}

}  // namespace

// The device library's version as each system class shows it.
std::string library_version_text(LONG value, int os_class, bool usb) {
    // The results -1 and -2 count as no version and are shown as zeros, not as huge unsigned
    // numbers.
    const DWORD v = value == -1 || value == -2 ? 0 : static_cast<DWORD>(value);
    char text[48];
    // Here the value is one decimal number: 1234 splits into 1, 2 and 34 and is shown as
    // "1.02.34".
    if (usb || os_class == win32::kOsClass95 || os_class == win32::kOsClass98)
        return format3(v / 1000, (v % 1000) / 100, v % 100);
    if (os_class == win32::kOsClassNt)
        std::snprintf(text, sizeof text, "%x.%x.%x.%x", (v >> 24) & 0xFF, (v >> 16) & 0xFF,
                      (v >> 8) & 0xFF, v & 0xFF);
    else
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF,
                      (v >> 8) & 0xFF, v & 0xFF);
    return text;
}

// The firmware from the version word (model and revision) and the build.
std::string firmware_text(DWORD model, DWORD revision, DWORD build) {
    // A zero model with a zero revision means that no version was read, whatever the build says.
    // Otherwise 2, 5 and 7 give "2.05.07".
    if ((model > 255 && revision >= 256) || (model == 0 && revision == 0)) return "Not available";
    return format3(model, revision, build);
}

// Runs the modal dialog and returns what waiting_proc ends it with: 0 once a retry has opened the
// port, -1 when the user stops it or the ticks run out. The object travels as the creation
// parameter because the procedure is a plain callback.
INT_PTR Dialogs::wait_for_port() {
    waiting_ticks_ = 0;
    return DialogBoxParam(instance_, MAKEINTRESOURCE(dialog_id::kWaiting), state_.window,
                          &Dialogs::waiting_proc, reinterpret_cast<LPARAM>(this));
}

INT_PTR Dialogs::waiting_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Stored before the lookup below, so that WM_INITDIALOG itself already finds the object.
    if (msg == WM_INITDIALOG) SetWindowLongPtr(dialog, DWLP_USER, static_cast<LONG_PTR>(lparam));
    Dialogs* self = dialogs_of(dialog);
    if (!self) return FALSE;
    switch (msg) {
        case WM_INITDIALOG:
            // The temporary string lives to the end of this statement, so its c_str() stays valid
            // during the call.
            SetWindowText(dialog, self->model_name_ ? self->model_name_().c_str() : "Mervanto");
            SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            self->waiting_ticks_ = 0;
            SetTimer(dialog, kTickTimer, kWaitingTickMs, nullptr);
            return TRUE;
        case WM_TIMER: {
            if (wparam != kTickTimer) return FALSE;
            const int tick = ++self->waiting_ticks_;
            // Tested before the retry, so the last attempt is the one at tick 25.
            if (tick >= kGiveUpAt) {
                KillTimer(dialog, kTickTimer);
                EndDialog(dialog, -1);
                return TRUE;
            }
            // Only a result of 0 counts as an opened port; any other value keeps the dialog
            // waiting for the next fifth tick.
            if (tick % kRetryEvery == 0 && self->send(wave_command::kOpenCom, 0) == 0) {
                KillTimer(dialog, kTickTimer);
                EndDialog(dialog, 0);
                return TRUE;
            }
            // Odd ticks add one dot to the text read back from the control, so the line grows
            // every two seconds, by at most 13 dots before the dialog gives up.
            if (tick % 2 == 1) {
                char text[256] = {};
                GetDlgItemText(dialog, kWaitingText, text, sizeof text - 1);
                SetDlgItemText(dialog, kWaitingText, (std::string(text) + ".").c_str());
            }
            return TRUE;
        }
        case WM_COMMAND:
            // The stop button and the Escape key or close box (IDCANCEL) end the wait with the
            // same -1 as running out of ticks.
            if (LOWORD(static_cast<DWORD>(wparam)) == kStopWaiting ||
                LOWORD(static_cast<DWORD>(wparam)) == IDCANCEL) {
                KillTimer(dialog, kTickTimer);
                EndDialog(dialog, -1);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// Every About template shares about_proc; init_about copes with their differences by asking
// whether a control exists.
INT_PTR Dialogs::about(int template_id) {
    return DialogBoxParam(instance_, MAKEINTRESOURCE(static_cast<WORD>(template_id)), state_.window,
                          &Dialogs::about_proc, reinterpret_cast<LPARAM>(this));
}

// Fills in what is asked for at once, then starts the timer whose first tick makes about_tick add
// the firmware, serial and part number.
void Dialogs::init_about(HWND dialog) {
    SetWindowText(dialog,
                  ("About " + (model_name_ ? model_name_() : std::string("Mervanto"))).c_str());
    SetDlgItemText(dialog, kAboutHidden, "1.08.82");
    SendDlgItemMessage(dialog, kAboutLogo, BM_SETIMAGE, IMAGE_BITMAP,
                       static_cast<LPARAM>(LoadImage(instance_, MAKEINTRESOURCE(kLogoBitmap),
                                                     IMAGE_BITMAP, 0, 0, 0)));
    // A template without the IP fields has no such control, and the requests are then not made at
    // all.
    if (GetDlgItem(dialog, kAboutIpApp) && ctx_ && ctx_->ip_request) {
        // The minor parts are the two low bytes: 0x0108 gives "1.01.08".
        const DWORD app = static_cast<DWORD>(ctx_->ip_request(ip_command::kVersion, 0));
        SetDlgItemText(dialog, kAboutIpApp, format3(1, (app >> 8) & 0xFF, app & 0xFF).c_str());
        // This version keeps its parts in 16-bit halves instead: 0x00080052 gives "1.08.82".
        const DWORD provider = static_cast<DWORD>(ctx_->ip_request(ip_command::kAboutVersion, 0));
        SetDlgItemText(dialog, kAboutIpProvider,
                       format3(1, (provider >> 16) & 0xFFFF, provider & 0xFFFF).c_str());
    }
    if (ctx_ && ctx_->wave_driver_version)
        SetDlgItemText(dialog, kAboutWave, ctx_->wave_driver_version().c_str());
    // A query that returns -1 or -2 still fills the field, as library_version_text turns both into
    // zeros.
    SetDlgItemText(dialog, kAboutLibrary,
                   library_version_text(send(device_command::kQueryLibraryVersion, 0),
                                        win32::os_version_class_2000(), usb_device())
                       .c_str());
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
    SetTimer(dialog, kTickTimer, kAboutTickMs, nullptr);
}

// The first tick: the firmware, the serial and the part number.
void Dialogs::about_tick(HWND dialog) {
    // Stopping the repeating timer first makes this a one-time step.
    KillTimer(dialog, kTickTimer);
    // The high part of the word is the model and the low byte the revision: 0x0205 gives 2 and 5.
    // Without a version source the word is 0, which firmware_text reports as "Not available".
    const DWORD word = ctx_ && ctx_->version_word ? ctx_->version_word(2) : 0;
    const DWORD build = read_setting(Setting::DeviceBuild);
    SetDlgItemText(dialog, kAboutFirmware, firmware_text(word >> 8, word & 0xFF, build).c_str());
    SetDlgItemText(dialog, kAboutSerial, read_setting_text(Setting::SerialNumber).c_str());
    SetDlgItemText(dialog, kAboutPart, read_setting_text(Setting::PartNumber).c_str());
}

INT_PTR Dialogs::about_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) SetWindowLongPtr(dialog, DWLP_USER, static_cast<LONG_PTR>(lparam));
    Dialogs* self = dialogs_of(dialog);
    if (!self) return FALSE;
    switch (msg) {
        case WM_INITDIALOG:
            self->init_about(dialog);
            return TRUE;
        case WM_TIMER:
            if (wparam == kTickTimer) self->about_tick(dialog);
            return TRUE;
        case WM_DRAWITEM:
            // The logo is the button's bitmap (a resource has no pixels
            // here to copy).
            return TRUE;
        case WM_COMMAND:
            // OK and Cancel both end with -1, so the result does not tell how the box was closed.
            if (LOWORD(static_cast<DWORD>(wparam)) == IDOK ||
                LOWORD(static_cast<DWORD>(wparam)) == IDCANCEL) {
                EndDialog(dialog, -1);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace mv::hidden
