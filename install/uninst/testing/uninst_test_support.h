// What the uninstaller's tests share: files and registry values of the
// session as an installation leaves them, and the user's part in the
// dialogs and message boxes (through the automation interface).
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::uninst::testing {

inline constexpr int kGuardMs = 60000;  // only a failure guard

// An empty file (or one with `text`), made or replaced.
void put(const std::string& path, const std::string& text = {});
bool exists(const std::string& path);
// A file of the system folder.
std::string system_file(const std::string& name);

void set_string(HKEY root, const std::string& key_path, const std::string& name,
                const std::string& text);
void set_dword(HKEY root, const std::string& key_path, const std::string& name, DWORD value);
bool key_exists(HKEY root, const std::string& key_path);
// With `dword` the value is read as a DWORD.
bool value_exists(HKEY root, const std::string& key_path, const std::string& name,
                  DWORD* dword = nullptr);

// The next message box of the uninstaller, which must say `text` (a part of
// it); 0 when none came.
HWND next_box(const std::string& text);
// Clicks the box's button and waits until it has gone.
void reply(HWND box, int id);
void answer(const std::string& text, int id);

// A check box of a dialog: ticked, and whether it is enabled and visible.
struct BoxState {
    bool found = false;
    bool ticked = false;
    bool enabled = false;
    bool visible = false;
};
BoxState control_state(HWND dialog, int id);
void click(HWND dialog, int id);

}  // namespace mv::uninst::testing
