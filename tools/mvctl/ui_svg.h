// Windows and the tray drawn as a person would see them, as SVG: the
// window's frame and caption, its menu bar, each control by its kind with
// its text and state (greyed when disabled), the recorded drawing of the
// window and of its owner-drawn controls, and the tray's icons with their
// tips. Texts are shown as they are (escaped for XML).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/automation.h"
#include "platform/ui/drawing.h"

namespace mv::tools {

// `drawings` holds what was drawn into the window (key: its handle) and its
// controls.
std::string window_svg(const mv::ui::automation::WindowState& w,
                       const std::map<HWND, mv::ui::Drawing>& drawings);
std::string tray_svg(const std::vector<mv::ui::automation::TrayIcon>& icons);

}  // namespace mv::tools
