// What the tray, the status tip, the call dialog and the settings dialogs
// need of the rest of the hidden application: the device's use as the
// command processor knows it and the few actions they start. The
// application fills it once; a hook left empty answers false / does
// nothing.
#pragma once

#include <functional>
#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

struct UiContext {
    // The device's use.
    std::function<bool()> open_or_on;  // open by a client or turned ON
    std::function<bool()> turned_on;   // ON
    std::function<bool()> busy;        // an open or close is carried out
    std::function<bool()> ip_line_active;
    std::function<bool()> hanging_up;  // a client's hang-up is carried out
    std::function<bool()> headset_overrides;
    std::function<bool()> pstn_line_usable;
    // A device or wave command with the rules of the command path.
    std::function<LONG(DWORD command, DWORD parameter)> send;
    // An internal request of the PSTN line or of the IP line (4242 take,
    // 4243 drop).
    std::function<LONG(DWORD command)> internal_pstn;
    std::function<LONG(DWORD command)> internal_ip;
    // Hold switching with the calls given (the call dialog's 1072-1074).
    std::function<void(bool pstn_call, bool ip_call)> hold_switching;
    // What a newly shown tray icon starts: the wave driver learns the hidden
    // window, the COM port is published and the audio settings applied.
    std::function<void()> tray_added;
    // The caller texts the dispatcher keeps for the call dialog.
    std::function<std::string()> pstn_caller_text;
    std::function<std::string()> ip_caller_text;
    // The wave-out device of the USB device (its name), empty when none.
    std::function<std::string()> usb_wave_out_name;

    // ---- What the dialogs use --------------------------------------------
    // Applies the audio values to the device (and saves them).
    std::function<void(bool save)> apply_audio;
    // The capability word read from the device afresh (mode 2).
    std::function<DWORD()> read_capabilities;
    // Revision + 256 * model (the version word), with fresh values for mode 2.
    std::function<DWORD(int mode)> version_word;
    // The USB library's thresholds and ring editor; -1 when not loaded.
    std::function<LONG(LONG kind, LONG value)> set_threshold;
    std::function<LONG(HWND owner)> distinctive_ring_dialog;
    // The IP-telephony configuration, waited for (kind 0 or 1).
    std::function<LRESULT(DWORD kind)> ip_configure;
    // A request to the IP-telephony application (-1 when it is missing).
    std::function<LRESULT(DWORD command, DWORD parameter)> ip_request;
    // "Default Handler is IP" read again and the idle switching set.
    std::function<void()> reread_default_handler;
    // The wave driver's version text.
    std::function<std::string()> wave_driver_version;
    // The driver service around the hardware set-up (NT family): stop it
    // (false when it cannot be stopped) and start it again.
    std::function<bool()> stop_driver_service;
    std::function<void()> restart_driver_service;
    // Publishes the COM port of the state (written and sent when changed).
    std::function<void()> publish_com_port;
    // The hardware set-up dialog (126 in detection mode, else 112): 0 when a
    // location was set, -1 when it was cancelled.
    std::function<LRESULT()> hardware_setup;
};

inline bool ask(const std::function<bool()>& f) {
    return f && f();
}

}  // namespace mv::hidden
