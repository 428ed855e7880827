// The menu window: the picture with the page's lines drawn over it, the hot
// line under the mouse, the clicks that run the lines' commands.
#pragma once

#include <string>

#include "install/setup/menu_page.h"
#include "platform/core/win_types.h"
#include "platform/ui/gdi.h"

namespace mv::setup {

// The menu font: the dialog's font ("MS Sans Serif") made bold, 10 units
// high and 10 wide. Texts are measured in the fixed font metric: every
// character takes the font's width.
inline constexpr int kFontHeight = 10;
inline constexpr int kFontWidth = 10;
inline constexpr int kFontWeight = 700;
inline constexpr int kLineHeight = 20;  // the height of a line's rectangle

inline constexpr COLORREF kHotColour = 0xFF0000;      // blue
inline constexpr COLORREF kEnabledColour = 0x000080;  // dark red
inline constexpr COLORREF kDisabledColour = 0x808080;

struct MenuState {
    MenuPage page;
    int hot = -1;
    PageSystem system = PageSystem::NT5;
};

// The line whose rectangle holds the point (edges included) and which is
// visible (hovering) or enabled with a command (clicking); -1 for none.
int hover_line(const MenuState& s, int x, int y);
int click_line(const MenuState& s, int x, int y);

// The start-up page: the program's path with its last three characters
// replaced by "ini"; empty when the path is shorter than 4 characters.
std::string startup_page_path(const std::string& program_path);

// Runs the menu window modally.
void run_menu_window(HINSTANCE instance);

}  // namespace mv::setup
