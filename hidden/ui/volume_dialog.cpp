// The volume and gain dialog (templates 113, 120 and 124).
#include "common/device_caps.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/audio_levels.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/dialog_templates.h"
#include "hidden/ui/dialogs.h"
#include "hidden/ui/ui_ids.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

using namespace control_id;

// WM_TIMER is matched against this id, so any further timer on the dialog needs a different one.
constexpr UINT_PTR kCapabilityTimer = 0;
constexpr UINT kCapabilityTimerMs = 100;
// Zero-based position in the menu bar as GetSubMenu counts it, so this is the fourth entry;
// reordering the menus in a template breaks the match in WM_INITMENUPOPUP.
constexpr int kEchoSubmenu = 3;
// Tested only in a nonzero capability word: 0x3 disables the kTelephoneSetOnly box, while 0x4 or 0
// leaves it to the other conditions.
constexpr DWORD kCapsHasLine = 0x4;

constexpr const char* kEchoWarning =
    "This change may affect the device operation,\n\nAre you sure you want to change ?";
constexpr const char* kInUse =
    "Sorry - you can not change this option while the device is in use.\n\nPlease terminate "
    "all applications using the Mervanto device,\nand make sure it is turned OFF, then try "
    "again.";
constexpr const char* kLineWarning =
    "WARNING:\nThis change may affect the use of your telephone set for PSTN (Analog) calls "
    "!\n\n(Calls might be disconnected when a sound is played through the device.\n Examples: "
    "An incoming mail beep, Windows system event sounds, etc.)\n\nAre you sure you want to "
    "change ?";

// Null until WM_INITDIALOG has stored the pointer, so callers must check the result.
Dialogs* dialogs_of(HWND dialog) {
    return reinterpret_cast<Dialogs*>(GetWindowLongPtr(dialog, DWLP_USER));
}

void foreground(HWND dialog) {
    SetForegroundWindow(dialog);
    SetFocus(dialog);
}

}  // namespace

// Runs the dialog modally, so the call that opens it returns only after the dialog has ended. A
// call made meanwhile brings the open dialog forward and returns 0. The template is chosen by
// priority: family8 beats an installed IP application, which beats the PstnLineAlwaysConnected
// setting.
LRESULT Dialogs::volume_dialog_open_or_front() {
    if (volume_) {
        foreground(volume_);
        return 0;
    }
    int tmpl = dialog_id::kVolume;
    if (family8())
        tmpl = dialog_id::kVolumeLineAlways;
    else if (ip_app_installed())
        tmpl = dialog_id::kVolumeIp;
    else if (read_setting(Setting::PstnLineAlwaysConnected))
        tmpl = dialog_id::kVolumeLineAlways;
    volume_template_ = tmpl;
    return DialogBoxParam(instance_, MAKEINTRESOURCE(static_cast<WORD>(tmpl)), state_.window,
                          &Dialogs::volume_proc, reinterpret_cast<LPARAM>(this));
}

// Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; no pointer is stored by
// then, so they get FALSE and the default handling.
INT_PTR Dialogs::volume_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) SetWindowLongPtr(dialog, DWLP_USER, static_cast<LONG_PTR>(lparam));
    Dialogs* self = dialogs_of(dialog);
    return self ? self->on_volume_message(dialog, msg, wparam, lparam) : FALSE;
}

INT_PTR Dialogs::on_volume_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Done ahead of every message, so the greying follows the device's use without a separate
    // notification.
    update_volume_menu(dialog);
    switch (msg) {
        case WM_INITDIALOG:
            init_volume(dialog);
            return TRUE;
        case WM_TIMER:
            if (wparam != kCapabilityTimer) return FALSE;
            // SetTimer repeats until killed; removing the timer at its first tick makes this a
            // one-time step.
            KillTimer(dialog, kCapabilityTimer);
            if (ctx_ && ctx_->read_capabilities) ctx_->read_capabilities();
            // Must be cleared before the refresh, because refresh_volume_controls keeps the ON
            // switch disabled while it is set.
            volume_opening_ = false;
            refresh_volume_controls(true);
            foreground(dialog);
            return TRUE;
        // A nonzero high word in lparam marks the window's system menu; that one and the other
        // submenus skip the device query.
        case WM_INITMENUPOPUP:
            // The echo submenu: the device tells whether echo cancelling is on.
            if (HIWORD(static_cast<DWORD>(lparam)) == 0 &&
                static_cast<HMENU>(wparam) == GetSubMenu(GetMenu(dialog), kEchoSubmenu) &&
                on(ctx_ ? ctx_->open_or_on : nullptr)) {
                // A zero low byte in the answer keeps the stored state. Otherwise bit 0 decides: 3
                // gives on, 2 gives off, and the result is both shown and saved.
                const DWORD echo = static_cast<DWORD>(send(24, 0));
                if (echo & 0xFF) {
                    state_.audio.echo_canceling = echo & 1;
                    set_echo_checks(dialog);
                    if (ctx_ && ctx_->apply_audio) ctx_->apply_audio(true);
                }
            }
            return TRUE;
        // For a trackbar lparam is the control's handle, which is how on_volume_slider tells the
        // two sliders apart.
        case WM_HSCROLL:
        case WM_VSCROLL:
            on_volume_slider(static_cast<HWND>(lparam));
            return TRUE;
        case WM_COMMAND:
            on_volume_command(dialog, LOWORD(static_cast<DWORD>(wparam)));
            return TRUE;
        case WM_CLOSE:
            close_volume(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

// Hardware configuration needs the device closed as well as available; the other three entries are
// greyed only when the device is disabled or an open or close is under way.
void Dialogs::update_volume_menu(HWND dialog) {
    const HMENU menu = GetMenu(dialog);
    if (!menu) return;
    const bool out =
        !state_.device_enabled || state_.disable_device || on(ctx_ ? ctx_->busy : nullptr);
    const bool open = on(ctx_ ? ctx_->open_or_on : nullptr);
    auto grey = [&](WPARAM id, bool g) {
        EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (g ? MF_GRAYED : MF_ENABLED));
    };
    grey(menu_id::kHardwareConfiguration, out || open);
    grey(menu_id::kIpConfiguration, out);
    grey(menu_id::kAbout, out);
    grey(menu_id::kHelp, out);
}

// The two entries work as a pair, with exactly one checked, and follow the state rather than the
// last click.
void Dialogs::set_echo_checks(HWND dialog) {
    const HMENU menu = GetMenu(dialog);
    const bool echo = state_.audio.echo_canceling != 0;
    CheckMenuItem(menu, kEchoOff, MF_BYCOMMAND | (echo ? MF_UNCHECKED : MF_CHECKED));
    CheckMenuItem(menu, kEchoOn, MF_BYCOMMAND | (echo ? MF_CHECKED : MF_UNCHECKED));
}

void Dialogs::init_volume(HWND dialog) {
    SetWindowText(dialog, model_name_ ? model_name_().c_str() : "Mervanto");
    // Has to be set before the refresh below, which returns at once while volume_ is empty.
    volume_ = dialog;
    wave_out_slider_ = GetDlgItem(dialog, kWaveOutSlider);
    wave_in_slider_ = GetDlgItem(dialog, kWaveInSlider);
    wave_out_mute_ = GetDlgItem(dialog, kWaveOutMute);
    wave_in_mute_ = GetDlgItem(dialog, kWaveInMute);
    for (HWND slider : {wave_out_slider_, wave_in_slider_}) {
        // The low word is the minimum and the high word the maximum, giving positions 0 to 32 on
        // the scale that value_to_level and level_to_value work with.
        SendMessage(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 32));
        SendMessage(slider, TBM_SETPAGESIZE, 0, 2);
    }
    // Setting a position by message sends no scroll notification, so filling in the sliders does
    // not apply the audio values.
    SendMessage(wave_out_slider_, TBM_SETPOS, TRUE,
                static_cast<LPARAM>(value_to_level(state_.audio.wave_out_volume)));
    SendMessage(wave_in_slider_, TBM_SETPOS, TRUE,
                static_cast<LPARAM>(value_to_level(state_.audio.wave_in_gain)));
    CheckDlgButton(dialog, kWaveOutMute, state_.audio.wave_out_mute ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kWaveInMute, state_.audio.wave_in_mute ? BST_CHECKED : BST_UNCHECKED);
    set_echo_checks(dialog);
    CheckDlgButton(dialog, kTelephoneSetOnly,
                   state_.pstn_line_exists == 0 ? BST_CHECKED : BST_UNCHECKED);
    // Holds the ON switch disabled until the timer has fired and the capabilities have been read.
    volume_opening_ = true;
    refresh_volume_controls(false);
    RECT work{}, r{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog, &r);
    // Puts the dialog in the lower right corner of the work area, clear of the taskbar. With a
    // work area ending at 1024 by 740 and a dialog of 300 by 200, the corner goes to 724, 540.
    SetWindowPos(dialog, 0, work.right - (r.right - r.left), work.bottom - (r.bottom - r.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    // WM_INITDIALOG runs before the dialog is shown, so the capability read is left to the timer
    // and does not delay its appearance.
    SetTimer(dialog, kCapabilityTimer, kCapabilityTimerMs, nullptr);
    foreground(dialog);
}

// Can be called at any time, since it does nothing without an open dialog. With line_check it does
// more than redraw: it may change the line switching and the default handler, and it takes the
// stored capabilities into account.
void Dialogs::refresh_volume_controls(bool line_check) {
    const HWND dialog = volume_;
    if (!dialog) return;
    const bool open = on(ctx_ ? ctx_->open_or_on : nullptr);
    const bool calls_idle =
        state_.pstn_call_state == call_state::kIdle && state_.ip_call_state == call_state::kIdle;
    // Controls are looked up each time and may be absent, because the templates differ.
    if (const HWND on_switch = GetDlgItem(dialog, kOnSwitch)) {
        // The device can be switched by hand only when it is available, no PSTN client or call
        // uses it and no automatic start is counting down.
        const bool usable = state_.device_enabled && !state_.disable_device &&
                            !on(ctx_ ? ctx_->busy : nullptr) && !volume_opening_ &&
                            state_.pstn_clients == 0 && !family8() && calls_idle &&
                            state_.auto_start_countdown == 0;
        EnableWindow(on_switch, usable);
        CheckDlgButton(dialog, kOnSwitch,
                       on(ctx_ ? ctx_->turned_on : nullptr) ? BST_CHECKED : BST_UNCHECKED);
    }
    if (const HWND on_bitmap = GetDlgItem(dialog, kLineBitmapOn))
        ShowWindow(on_bitmap, open ? SW_SHOW : SW_HIDE);
    if (const HWND off_bitmap = GetDlgItem(dialog, kLineBitmapOff))
        ShowWindow(off_bitmap, open ? SW_HIDE : SW_SHOW);
    const HWND box = GetDlgItem(dialog, kTelephoneSetOnly);
    // Without the box the line check below is skipped too, including its changes to the state.
    if (!box) return;
    bool enabled = !open;
    if (line_check) {
        // Without a usable PSTN line, waves may switch the line and IP becomes the default
        // handler. The handler choice is written to the settings, while the audio values are
        // applied unsaved.
        if (!on(ctx_ ? ctx_->pstn_line_usable : nullptr)) {
            state_.audio.wave_can_switch_line = 1;
            if (ctx_ && ctx_->apply_audio) ctx_->apply_audio(false);
            state_.default_handler_is_ip = 1;
            write_setting(Setting::DefaultHandlerIsIp, 1);
        }
        // Zero counts as not known and does not disable the box; toggle_line_box stores zero for
        // that reason.
        const DWORD caps = read_setting(Setting::DeviceCapabilities);
        if (caps != 0 && !(caps & kCapsHasLine)) enabled = false;
    }
    EnableWindow(box, enabled);
    CheckDlgButton(dialog, kTelephoneSetOnly,
                   state_.pstn_line_exists == 0 ? BST_CHECKED : BST_UNCHECKED);
}

void Dialogs::on_volume_slider(HWND slider) {
    const DWORD level = static_cast<DWORD>(SendMessage(slider, TBM_GETPOS, 0, 0));
    std::atomic<DWORD>* value = slider == wave_out_slider_  ? &state_.audio.wave_out_volume
                                : slider == wave_in_slider_ ? &state_.audio.wave_in_gain
                                                            : nullptr;
    // The comparison is made in slider levels, so a stored value lying between two levels is not
    // rounded merely because the dialog is closed.
    if (!value || value_to_level(*value) == level) return;
    *value = level_to_value(level);
    // Applied without saving, as a drag brings many of these calls; close_volume does the saving.
    if (ctx_ && ctx_->apply_audio) ctx_->apply_audio(false);
}

void Dialogs::on_volume_command(HWND dialog, int id) {
    switch (id) {
        case kWaveOutMute:
        case kWaveInMute:
            (id == kWaveOutMute ? state_.audio.wave_out_mute : state_.audio.wave_in_mute) =
                IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
            if (ctx_ && ctx_->apply_audio) ctx_->apply_audio(true);
            break;
        case kOnSwitch:
            // Disabled while the command runs so that a second click cannot start another switch;
            // the refresh below enables it again if the conditions allow.
            EnableWindow(GetDlgItem(dialog, kOnSwitch), FALSE);
            // Sent rather than posted: the hidden window has handled the command when this
            // returns, so the refresh shows the device's actual state even if switching failed.
            SendMessage(state_.window, WM_COMMAND,
                        on(ctx_ ? ctx_->turned_on : nullptr) ? menu_id::kTurnOff : menu_id::kTurnOn,
                        0);
            refresh_volume_controls(false);
            foreground(dialog);
            break;
        case kEchoOff:
            // Only turning echo cancelling off asks first, with No as the default button; choosing
            // the entry already in force does nothing.
            if (state_.audio.echo_canceling &&
                MessageBox(dialog, kEchoWarning, "Mervanto",
                           MB_YESNO | MB_DEFBUTTON2 | MB_ICONINFORMATION) == IDYES) {
                state_.audio.echo_canceling = 0;
                set_echo_checks(dialog);
                if (ctx_ && ctx_->apply_audio) ctx_->apply_audio(true);
            }
            break;
        case kEchoOn:
            if (!state_.audio.echo_canceling) {
                state_.audio.echo_canceling = 1;
                set_echo_checks(dialog);
                if (ctx_ && ctx_->apply_audio) ctx_->apply_audio(true);
            }
            break;
        case kTelephoneSetOnly:
            toggle_line_box(dialog);
            break;
        case static_cast<int>(menu_id::kIpConfiguration):
            // The configuration is waited for, so the default handler is read again only after the
            // user's changes.
            if (ctx_ && ctx_->ip_configure) ctx_->ip_configure(1);
            if (ctx_ && ctx_->reread_default_handler) ctx_->reread_default_handler();
            foreground(dialog);
            break;
        case static_cast<int>(menu_id::kHelp):
        case static_cast<int>(menu_id::kAbout):
        case static_cast<int>(menu_id::kHardwareConfiguration):
            // The hidden window's own commands do these.
            PostMessage(state_.window, WM_COMMAND, static_cast<WPARAM>(id), 0);
            break;
        // Cancel acts like OK: changes take effect as they are made, and nothing is rolled back.
        case IDOK:
        case IDCANCEL:
            close_volume(dialog);
            break;
        default:
            break;
    }
}

// Switches between a connected PSTN line and a telephone set only. Each refusal puts the check
// mark back to the state held on entry, since the click may already have changed it.
void Dialogs::toggle_line_box(HWND dialog) {
    const UINT shown = state_.pstn_line_exists == 0 ? BST_CHECKED : BST_UNCHECKED;
    if (on(ctx_ ? ctx_->open_or_on : nullptr)) {
        MessageBox(dialog, kInUse, "Mervanto", MB_OK);
        CheckDlgButton(dialog, kTelephoneSetOnly, shown);
        return;
    }
    if (state_.pstn_line_exists == 1) {
        if (MessageBox(dialog, kLineWarning, "Mervanto",
                       MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDYES) {
            CheckDlgButton(dialog, kTelephoneSetOnly, shown);
            return;
        }
        state_.pstn_line_exists = 0;
        write_setting(Setting::PstnLineExists, 0);
        // Drops the stored capability word, so the refresh at the end does not disable the box on
        // account of an old reading.
        write_setting(Setting::DeviceCapabilities, 0);
        state_.audio.wave_can_switch_line = 1;
        if (ctx_ && ctx_->apply_audio) ctx_->apply_audio(true);
        // With no line left, calls go to IP by default; the opposite branch does not set this
        // back.
        state_.default_handler_is_ip = 1;
        write_setting(Setting::DefaultHandlerIsIp, 1);
    } else {
        if (MessageBox(dialog, kEchoWarning, "Mervanto",
                       MB_YESNO | MB_DEFBUTTON2 | MB_ICONINFORMATION) != IDYES) {
            CheckDlgButton(dialog, kTelephoneSetOnly, shown);
            return;
        }
        state_.pstn_line_exists = 1;
        write_setting(Setting::PstnLineExists, 1);
        write_setting(Setting::DeviceCapabilities, 0);
        // Takes the user's stored choice back in place of the 1 forced while there was no line.
        state_.audio.wave_can_switch_line = read_setting(Setting::WaveCanSwitchLine);
        if (ctx_ && ctx_->apply_audio) ctx_->apply_audio(false);
    }
    CheckDlgButton(dialog, kTelephoneSetOnly,
                   state_.pstn_line_exists == 0 ? BST_CHECKED : BST_UNCHECKED);
    refresh_volume_controls(true);
}

// Reads the final slider positions while the handles are still set, then saves everything in one
// go. Clearing volume_ afterwards lets the next open request create a new dialog.
void Dialogs::close_volume(HWND dialog) {
    on_volume_slider(wave_out_slider_);
    on_volume_slider(wave_in_slider_);
    if (ctx_ && ctx_->apply_audio) ctx_->apply_audio(true);
    EndDialog(dialog, IDOK);
    volume_ = 0;
    wave_out_slider_ = wave_in_slider_ = wave_out_mute_ = wave_in_mute_ = 0;
}

void Dialogs::close_volume_dialog() {
    if (volume_) close_volume(volume_);
}

}  // namespace mv::hidden
