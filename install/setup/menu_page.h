// The CD menu's page: up to 100 lines read from a page file (an INI file,
// section "General"), each with its position, label, command and the
// systems on which it is shown and can be clicked.
#pragma once

#include <array>
#include <string>

namespace mv::setup {

inline constexpr int kMaxLines = 100;
inline constexpr std::size_t kMaxLineText = 199;  // characters of a "Line%d" value
inline constexpr std::size_t kMaxField = 99;      // characters of a label or command

// The running system as the page's tokens name it.
enum class PageSystem { Win95, Win98, NT4, NT5 };

struct MenuLine {
    std::string label;
    std::string command;
    bool enabled = false;  // can be clicked
    bool visible = false;  // is drawn and can be hovered
    int x = 0, y = 0;      // the top-left corner of the label, client pixels
    int width = 0;         // measured when painted; 0 until then
};

struct MenuPage {
    int count = 0;
    std::array<MenuLine, kMaxLines> lines;
    bool copy_inf = false;
};

// One "Line%d" value: "x|y|tokens and label|command".
MenuLine parse_menu_line(const std::string& text, PageSystem system);

// Reads a page file (a Windows path). A missing file gives a page of no
// lines; a page whose folder cannot be found is not read (false, `page`
// unchanged).
bool LoadMenuPage(const std::string& path, PageSystem system, MenuPage* page);

// The session's system.
PageSystem running_system();

}  // namespace mv::setup
