// The settings and information dialogs and the message boxes of the hidden
// application.
//
// One selector opens them on request of the tray menu, of clients (command
// 4099) and of the command-line verbs: 1 the set-up dialog, 2 the volume
// dialog (not for USB devices), 3 detection and then the set-up dialog, 9997
// the TAPI driver configuration, 9998 and 9999 the IP-telephony
// configuration. A dialog of a kind that is open already is brought to the
// front instead of being opened twice. The set-up and the TAPI driver
// configuration need write access to the machine key; without it the user
// is told and the answer is 0.
//
// The hardware set-up dialog itself (its templates 126 and 112 and their
// procedure) belongs to the hardware configuration, reached through the
// context; the set-up answers its result (0 a location was set, -1
// cancelled), or 0 when it was not opened.
//
// Everything runs on the main thread; the volume dialog's handles are kept
// so that other code (the processor, the call states) can refresh it.
#pragma once

#include <functional>
#include <string>

#include "hidden/settings/app_state.h"
#include "hidden/ui/call_dialog.h"
#include "hidden/ui/ui_context.h"
#include "platform/core/win_types.h"
#include "platform/ui/dialog.h"

namespace mv::hidden {

namespace dialog_id {
inline constexpr int kSetup = 112;
inline constexpr int kSetupDetection = 126;
inline constexpr int kVolumeIp = 113;
inline constexpr int kVolume = 120;
inline constexpr int kVolumeLineAlways = 124;
inline constexpr int kWaiting = 110;
inline constexpr int kAboutIp = 116;
inline constexpr int kAbout = 118;
inline constexpr int kTapiConfiguration = 157;
inline constexpr int kVolumeMenu = 117;
inline constexpr int kVolumeIpMenu = 125;
}  // namespace dialog_id

inline constexpr DWORD kDialogTapiConfiguration = 9997;
inline constexpr DWORD kDialogIpConfiguration0 = 9998;
inline constexpr DWORD kDialogIpConfiguration1 = 9999;

class Dialogs {
  public:
    explicit Dialogs(AppState& state) : state_(state), call_(state) {}

    // The application's hooks, the module of the templates and the model's
    // name (captions). Registers the templates and menus.
    void set_context(const UiContext* ctx, HINSTANCE instance,
                     std::function<std::string()> model_name);

    LRESULT open(DWORD selector);
    // The About box (template 116 or 118): -1 when it ends.
    INT_PTR about(int template_id);
    // The waiting dialog of a busy port: 0 once 4160 opened it, -1 when the
    // user stopped waiting or 26 s passed.
    INT_PTR wait_for_port();

    // The volume dialog's controls follow the device state.
    void refresh_volume_dialog() { refresh_volume_controls(false); }
    void close_volume_dialog();
    bool volume_dialog_open() const { return volume_ != 0; }
    HWND volume_dialog() const { return volume_; }

    // Entering and leaving the hardware set-up: 1 when the port is free for
    // it, else 0 (the user was told why).
    int enter_hardware_setup();
    void leave_hardware_setup();

    // The auto-start question (only while "Auto-Start device" is 99).
    void auto_start_question();

    // The call dialog.
    CallDialog& call_dialog() { return call_; }

    // A warning box titled "Mervanto".
    void warning(const std::string& text);
    // A message box titled "Mervanto" of the type given; the button chosen.
    int message_box(const std::string& text, UINT type);
    // A yes/no question; true for yes.
    bool ask_yes_no(const std::string& text);
    void information(const std::string& text);

    // The dialog procedures (a dialog's Dialogs is its creation parameter).
    static INT_PTR volume_proc(HWND, UINT, WPARAM, LPARAM);
    static INT_PTR tapi_configuration_proc(HWND, UINT, WPARAM, LPARAM);
    static INT_PTR waiting_proc(HWND, UINT, WPARAM, LPARAM);
    static INT_PTR about_proc(HWND, UINT, WPARAM, LPARAM);

  private:
    LRESULT setup_dialog(bool detection);
    LRESULT volume_dialog_open_or_front();
    LRESULT tapi_configuration();
    bool machine_key_writable() const;
    void privileges_message();
    bool ip_app_installed() const;
    bool family8() const;
    bool usb_device() const { return state_.com_port == 96; }

    // The volume dialog.
    INT_PTR on_volume_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
    void init_volume(HWND dialog);
    void update_volume_menu(HWND dialog);
    void refresh_volume_controls(bool line_check);
    void on_volume_slider(HWND slider);
    void on_volume_command(HWND dialog, int id);
    void toggle_line_box(HWND dialog);
    void set_echo_checks(HWND dialog);
    void close_volume(HWND dialog);

    // The TAPI driver configuration.
    INT_PTR on_tapi_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
    void init_tapi(HWND dialog);
    void apply_tapi(HWND dialog);

    // The About box.
    void init_about(HWND dialog);
    void about_tick(HWND dialog);

    bool on(const std::function<bool()>& f) const { return f && f(); }
    LONG send(DWORD command, DWORD parameter) const;

    AppState& state_;
    const UiContext* ctx_ = nullptr;
    HINSTANCE instance_ = 0;
    std::function<std::string()> model_name_;
    CallDialog call_;

    bool setup_open_ = false;
    bool tapi_open_ = false;
    HWND tapi_ = 0;
    // The volume dialog and its controls; the opening flag is set until
    // its first capability read has finished.
    HWND volume_ = 0;
    HWND wave_out_slider_ = 0, wave_in_slider_ = 0, wave_out_mute_ = 0, wave_in_mute_ = 0;
    bool volume_opening_ = false;
    int volume_template_ = 0;
    // The waiting dialog's tick count.
    int waiting_ticks_ = 0;
};

}  // namespace mv::hidden
