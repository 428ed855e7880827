/*
 * Runs the CD menu as a modal dialog whose lines are drawn and hit-tested by hand. run_menu_window
 * owns the MenuState and passes its address to menu_proc, which loads the start page, paints it
 * and then reacts to the mouse. Painting also measures the labels, and hover_line and click_line
 * depend on those widths, so a page must be painted before its lines can be hit properly. A click
 * ends the dialog, loads another page or hands the command to run_command.
 */
#include "install/setup/menu_window.h"

#include <memory>

#include "install/setup/menu_commands.h"
#include "install/setup/menu_picture.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"

namespace mv::setup {
namespace {

// Both edges count as inside: x = 10 with a width of 50 covers 10 to 60.
bool holds(const MenuLine& line, int x, int y) {
    return x >= line.x && x <= line.x + line.width && y >= line.y && y <= line.y + kLineHeight;
}

int measure(const std::string& text) {
    return static_cast<int>(text.size()) * kFontWidth;
}

// Null until WM_INITDIALOG has stored the pointer. Messages can arrive before that, which is why
// the mouse handlers test it.
MenuState* state_of(HWND window) {
    return reinterpret_cast<MenuState*>(GetWindowLongPtr(window, DWLP_USER));
}

HINSTANCE instance_of(HWND window) {
    return static_cast<HINSTANCE>(GetWindowLongPtr(window, GWLP_HINSTANCE));
}

void paint(HWND window, MenuState& s) {
    const HDC dc = GetDC(window);
    if (!dc) return;
    draw_picture(dc, instance_of(window));
    for (int i = 0; i < s.page.count; ++i) {
        MenuLine& line = s.page.lines[static_cast<std::size_t>(i)];
        COLORREF colour = kDisabledColour;
        if (line.enabled)
            colour = i == s.hot && !line.command.empty() ? kHotColour : kEnabledColour;
        // Measured before the visibility test, because click_line looks at enabled lines even when
        // they are not drawn.
        line.width = measure(line.label);
        if (!line.visible) continue;
        SetTextColor(dc, colour);
        TextOut(dc, line.x, line.y, line.label.c_str(), static_cast<int>(line.label.size()));
    }
    ReleaseDC(window, dc);
}

void load_page(MenuState& s, const std::string& path) {
    // The result is ignored: if the page's folder cannot be found, the present page stays.
    LoadMenuPage(path, s.system, &s.page);
}

// The client area becomes exactly 480 by 360 pixels.
void size_client(HWND window) {
    RECT frame{}, client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    // The borders and caption are the difference between the two rectangles. A frame 500 wide
    // around a client area of 494 gives 6, so the new frame is 486 wide.
    const int extra_x = (frame.right - frame.left) - (client.right - client.left);
    const int extra_y = (frame.bottom - frame.top) - (client.bottom - client.top);
    SetWindowPos(window, 0, 0, 0, kClientWidth + extra_x, kClientHeight + extra_y,
                 SWP_NOMOVE | SWP_NOZORDER);
}

void on_mouse_move(HWND window, MenuState& s, int x, int y) {
    const int line = hover_line(s, x, y);
    // Repaints just when the pointer enters or leaves a line, not on each movement.
    if (line == s.hot) return;
    s.hot = line;
    paint(window, s);
}

void on_left_button(HWND window, MenuState& s, int x, int y) {
    const int i = click_line(s, x, y);
    if (i < 0) return;
    // Taken as a copy, since load_page overwrites the page's lines.
    const std::string command = s.page.lines[static_cast<std::size_t>(i)].command;
    const CommandKind kind = classify_command(command);
    switch (kind) {
        case CommandKind::Exit:
            EndDialog(window, IDOK);
            return;
        case CommandKind::Page:
            // The page name is taken relative to the program's folder, not the current directory.
            load_page(s, beside_program(command));
            paint(window, s);
            return;
        default:
            run_command(window, kind, command);
            return;
    }
}

INT_PTR menu_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    MenuState* s = state_of(window);
    switch (msg) {
        case WM_INITDIALOG: {
            // The pointer comes from DialogBoxParam and is stored before the other steps, so that
            // later messages find it.
            s = reinterpret_cast<MenuState*>(lparam);
            SetWindowLongPtr(window, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
            const HICON icon = LoadIcon(instance_of(window), MAKEINTRESOURCE(kIconId));
            SendMessage(window, WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
            SendMessage(window, WM_SETICON, ICON_SMALL, static_cast<LPARAM>(icon));
            char path[MAX_PATH + 1] = {};
            const DWORD n = GetModuleFileName(0, path, sizeof path);
            const std::string page = startup_page_path(std::string(path, n < sizeof path ? n : 0));
            if (!page.empty()) load_page(*s, page);
            size_client(window);
            SetForegroundWindow(window);
            // Comes after loading and resizing, so the first picture shows the page at its final
            // size and the line widths are known.
            paint(window, *s);
            return TRUE;
        }
        case WM_MOUSEMOVE:
            if (s) on_mouse_move(window, *s, LOWORD(lparam), HIWORD(lparam));
            return TRUE;
        case WM_LBUTTONDOWN:
            if (s) on_left_button(window, *s, LOWORD(lparam), HIWORD(lparam));
            return TRUE;
        case WM_CTLCOLORDLG:
            // For this message the dialog procedure returns the background brush itself rather
            // than TRUE.
            return static_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
        case WM_COMMAND:
            // Enter does nothing; Escape (and closing) ends the menu.
            if (LOWORD(wparam) == IDCANCEL) EndDialog(window, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

// The size given here is provisional; size_client replaces it while the dialog is being set up.
DialogTemplate menu_template() {
    return DialogTemplate{
        kCaption,
        DS_SETFOREGROUND | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
        WS_EX_APPWINDOW,
        0,
        0,
        320,
        240,
        {}};
}

}  // namespace

// Where lines overlap, the one with the lowest index wins. Disabled lines are found too, but paint
// does not give them the hot colour.
int hover_line(const MenuState& s, int x, int y) {
    for (int i = 0; i < s.page.count; ++i) {
        const MenuLine& line = s.page.lines[static_cast<std::size_t>(i)];
        if (line.visible && holds(line, x, y)) return i;
    }
    return -1;
}

// Tests enabled rather than visible, and passes over lines without a command, so its answer can
// differ from hover_line's at the same point.
int click_line(const MenuState& s, int x, int y) {
    for (int i = 0; i < s.page.count; ++i) {
        const MenuLine& line = s.page.lines[static_cast<std::size_t>(i)];
        if (line.enabled && !line.command.empty() && holds(line, x, y)) return i;
    }
    return -1;
}

// Swaps the last three characters, whatever they are: "C:\CD\setup.exe" gives "C:\CD\setup.ini".
// An empty path, as after a failed lookup, gives an empty result and no page is loaded.
std::string startup_page_path(const std::string& program_path) {
    if (program_path.size() < 4) return {};
    return program_path.substr(0, program_path.size() - 3) + "ini";
}

void run_menu_window(HINSTANCE instance) {
    auto state = std::make_unique<MenuState>();
    // Must be set before the dialog opens, because the start page is parsed for this system during
    // WM_INITDIALOG.
    state->system = running_system();
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(kDialogId), menu_template());
    // Returns when the dialog has ended, so the state outlives each use of the raw pointer passed
    // here.
    DialogBoxParam(instance, MAKEINTRESOURCE(kDialogId), 0, menu_proc,
                   reinterpret_cast<LPARAM>(state.get()));
}

}  // namespace mv::setup
