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
};

inline bool ask(const std::function<bool()>& f) {
    return f && f();
}

}  // namespace mv::hidden
