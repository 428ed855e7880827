// The tray icon's popup menu (menu resource 106, its first submenu): the
// items the device's state greys, checks and adds, worked out from one
// record of that state so that every rule can be looked at alone.
#pragma once

#include <string>

#include "platform/core/win_types.h"
#include "platform/ui/menu.h"

namespace mv::hidden {

inline constexpr int kTrayMenuResource = 106;

struct TrayMenuState {
    bool enabled = true;    // not suspended
    bool disabled = false;  // suspended by the user ("Disable Device")
    bool busy = false;
    bool open = false;  // open or ON
    bool on = false;
    bool countdown = false;  // the auto-start countdown runs
    bool usb = false;
    bool family8 = false;
    bool ip_app_installed = false;
    bool test_wizard_exists = false;
    bool clients_hold = false;
    bool calls_idle = true;  // both calls
    bool ip_line_active = false;
    bool resume_allowed = true;
    bool auto_start = false;  // "Auto-Start device" is 1
    bool use_other_ip_client = false;
    std::string single_interface;  // machine "SingleInterface"
    std::string resolve_all_as;    // user "ResolveALLAs"
    std::string resolve_pc2pc_as;  // user "ResolvePC2PCAs"
};

// Registers menu 106 of the module (once a process).
void register_tray_menu(HINSTANCE instance);

// Greys, checks and inserts the items of the popup for the state.
void prepare_tray_menu(HMENU popup, const TrayMenuState& s);

// A text of a setting or a client as a menu shows it: '&' is doubled, so
// it is shown and not taken for a mnemonic, and at most 99 characters.
std::string menu_text_of(const std::string& value);

}  // namespace mv::hidden
