// Hardware detection and configuration: where the device is (a COM port,
// the PC card or the USB device) and how the user tells it or lets it be
// searched.
//
// - The set-up dialog (templates 112 and, while unattended, 126): the list
//   of candidate locations filled by OS class, Auto-Detect with its prompts
//   and the accept question, OK, Cancel, the manual configuration box and
//   Configure (setup_dialog.cpp, auto_detect.cpp). The device port is
//   suspended while it is open. It ends with 0 when a location was set and
//   -1 when it was cancelled or the port could not be suspended.
// - The manual configuration dialog (template 127, Windows 95 and 98 only):
//   port address and IRQ, the IRQs offered as PvDrv finds them free
//   (manual_configuration_dialog.cpp).
// - The device error dialog (template 122, device_error_dialog.cpp).
// - The presence checks of the PC card (PvDrv) and of the USB device
//   (KdxUSB), and the USB probe that reads the device's properties
//   (device_checks.cpp).
// - The first-run configuration (this file's .cpp).
//
// Every change of location goes through the Com-Port publication of the
// command processor (stored, and announced on the command channel when it
// changed). The unattended flag of the set-up is the state's detection mode.
//
// Everything runs on the hidden window's thread inside modal dialog loops;
// a search blocks that thread. The PvDrv and KdxUSB initialisations last
// only as long as one check, probe or manual configuration dialog.
#pragma once

#include <functional>
#include <string>

#include "hidden/binding/device_libraries.h"
#include "hidden/hardware_setup/probe_record.h"
#include "hidden/settings/app_state.h"
#include "platform/core/win_types.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"

namespace mv::hidden {

// What the set-up needs of the rest of the application; a hook left empty
// does nothing (and answers failure).
struct SetupContext {
    // The device libraries as bound at start (null: none).
    const PvDrvLibrary* pvdrv = nullptr;
    const UsbLibrary* usb = nullptr;
    // Stores the state's Com-Port and announces it when it changed.
    std::function<void()> publish_com_port;
    // Suspends the device port for the set-up (1 when it is free, else 0:
    // the user was told why) and gives it back.
    std::function<int()> suspend_port;
    std::function<void()> resume_port;
    // The version query: revision + 256 * model, 0 when the device did not
    // answer (mode 2 asks the device afresh through the current location).
    std::function<DWORD(int mode)> version_word;
    // "Handle USB" is set and the system is not NT4.
    std::function<bool()> usb_handling;
    // The tray icon is shown; it is redrawn after Suspend.
    std::function<bool()> tray_shown;
    std::function<void()> refresh_tray;
    // The dialog selector (3: detection, then the set-up dialog).
    std::function<LRESULT(DWORD selector)> open_dialog;
    // The COM-port probe: 1 when a device answers on the port (96 the USB
    // probe, 0 the PC card, which is not probed).
    std::function<LONG(LONG port)> check_com;
};

class HardwareSetup {
  public:
    explicit HardwareSetup(AppState& state) : state_(state) {}

    // The hooks and the module of the templates (registers them).
    void set_context(SetupContext ctx, HINSTANCE instance);

    // The set-up dialog, 126 while unattended (detection mode) else 112,
    // owned by the hidden window: 0 when a location was set, -1 when
    // cancelled or when the port could not be suspended.
    LRESULT run_setup_dialog();

    // The device error dialog for `code`, with `hide` (none: 0) hidden
    // meanwhile: 1026 Retry, 1 Configure..., 2 Cancel or Suspend. Without
    // `forced` and with "Show Warnings" 0 it answers 2 and shows nothing.
    int show_device_error(HWND hide, bool forced, LONG code);

    // Opens the USB device through KdxUSB and reads its capabilities, model,
    // revision and build into the user's settings: 1 when it opened and
    // answered, else 0.
    LONG probe_usb_device();

    // The COM-port probe through the context's hook; 0 without one.
    LONG check_com(LONG port);

    // Only when the tray icon is shown and the Com-Port is 99: registers the
    // kernel driver on the NT family, and with `run_detection` runs the
    // detection (selector 3) and the version query.
    void first_run_configuration(bool run_detection);

    // The dialog procedures (the creation parameter is the HardwareSetup).
    static INT_PTR setup_proc(HWND, UINT, WPARAM, LPARAM);
    static INT_PTR manual_proc(HWND, UINT, WPARAM, LPARAM);
    static INT_PTR device_error_proc(HWND, UINT, WPARAM, LPARAM);

    // The probe callback of every PvInitialize here (event-callback shape;
    // the user value is the ProbeRecord).
    static LONG probe_callback(LONG code, LONG parameter, LONG_PTR user, const void* data,
                               LONG extra, LONG reserved);

  private:
    // The set-up dialog.
    INT_PTR on_setup_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
    void open_setup(HWND dialog);
    void apply_control_rules(HWND dialog);
    void fill_list(HWND dialog);
    void scan_serial_enumeration(HWND list);
    void check_pc_card_entry(HWND dialog, bool reset);
    void check_usb_entry(HWND dialog, bool reset);
    void select_entry_at_open(HWND list);
    void set_prompt(HWND dialog, const std::string& text);
    void prompt_by_os(HWND dialog);
    void draw_entry(const DRAWITEMSTRUCT* dis);
    void on_ok(HWND dialog);
    void on_cancel(HWND dialog);
    void on_manual_box(HWND dialog);
    void on_configure(HWND dialog);
    void auto_detect(HWND dialog);
    bool accept_location(HWND dialog, const std::string& description);
    void set_com_port(DWORD port);
    void location_set(HWND dialog);
    DWORD manual_state() const;
    std::string entry_text(HWND list, int index) const;

    // The manual configuration dialog.
    INT_PTR on_manual_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
    void open_manual(HWND dialog);
    bool validate_manual(HWND dialog, bool save);

    // The device error dialog.
    void open_device_error(HWND dialog, bool unattended);

    // PvDrv or KdxUSB initialised with the probe callback: true when it
    // answered 0.
    bool initialise(PvInitializeFn initialize);

    AppState& state_;
    SetupContext ctx_;
    HINSTANCE instance_ = 0;
    ProbeRecord probe_;

    // Values at open, which Cancel puts back.
    DWORD com_port_at_open_ = 99;
    DWORD manual_at_open_ = 99;
    DWORD address_at_open_ = 0;
    DWORD irq_at_open_ = 0;
    bool searching_ = false;
    bool location_set_ = false;  // the dialog ended with 0
    bool pc_card_shown_ = false;
    bool usb_shown_ = false;
    bool pvdrv_ready_ = false;
    bool applying_rules_ = false;
    // The device error dialog's code.
    LONG error_code_ = 0;
};

}  // namespace mv::hidden
