// What the uninstaller keeps for the whole run: the remembered install path
// (of the deferred run), the start-menu group, the main window that owns the
// message boxes, and the INF names that the device search found. One set a
// process; the uninstaller has one thread.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::uninst {

inline constexpr const char* kDefaultInstallPath = "c:\\Program Files\\Mervanto";
inline constexpr const char* kDefaultStartMenuGroup = "Mervanto";
inline constexpr const char* kCaption = "Mervanto Uninstall:";
inline constexpr const char* kMachineKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
inline constexpr const char* kInstallPathValue = "Install Path";
// Paths hold at most this many characters.
inline constexpr size_t kMaxPathChars = 259;

struct UninstState {
    std::string remembered_install_path = kDefaultInstallPath;
    std::string start_menu_group = kDefaultStartMenuGroup;
    HWND main_window = 0;
    std::string card_inf;    // the PC card's installed INF ("oem<n>.inf"), or empty
    std::string serial_inf;  // the serial model's
};

UninstState& state();

// A message box of the uninstaller: topmost and brought to the foreground,
// captioned "Mervanto Uninstall:".
int show_message(HWND owner, const std::string& text, UINT type);

// Shows a progress text in a status control (nothing without one).
void show_status(HWND status, const std::string& text);

// The install path as the registry holds it ("Install Path" of the hidden
// application's machine key), the default when it cannot be read.
std::string registry_install_path();

// A string value of up to `max_bytes` bytes (REG_SZ or REG_EXPAND_SZ), or
// empty. `key_opened` tells whether the key could be opened.
std::string read_registry_string(HKEY root, const std::string& key_path, const char* value,
                                 DWORD max_bytes, bool* key_opened = nullptr);

// Windows paths compared and tested ignoring case.
bool same_path(const std::string& a, const std::string& b);
// True when `path` is `folder` or lies below it.
bool path_within(const std::string& path, const std::string& folder);

}  // namespace mv::uninst
