// The automation interface: what a user would see of the user interface and
// what a user would do to it, for tests, the session tool and people, in
// this process or across processes of the session.
//
// Reading: the windows of the session (from the window table), and for each
// top-level window its controls with their state, its menu bar and the popup
// menu it tracks, asked of the thread that owns it; the tray icons; the
// message boxes shown so far with their answers.
//
// Doing: every action is carried out on the thread that owns the control,
// as a user's click would be: a click on a button, typing into an edit or a
// combo box, picking a list or combo item, selecting a tree item, clicking a
// list view's cell or editing its label, moving a slider, picking or
// cancelling a menu item, clicking the tray icon, answering a message box.
// A control that is disabled, or whose window is disabled (a modal window of
// it is open), refuses, as it would refuse a user. An action returns when it
// has been handled, or as soon as it opens a modal window (a dialog, a
// message box, a popup menu), which can then be driven in turn.
//
// A window whose thread does not answer within the time-out is reported as
// not responding.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/drawing.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui_session.h"
#include "platform/window/window.h"

namespace mv::ui::automation {

inline constexpr UINT kDefaultTimeoutMs = 5000;

enum class ControlKind {
    Other,
    Static,
    PushButton,
    CheckBox,
    RadioButton,
    GroupBox,
    Edit,
    ListBox,
    ComboBox,
    Trackbar,
    ProgressBar,
    TreeView,
    ListView,
};
const char* kind_name(ControlKind kind);

// A tree item as a user sees it: its depth below the top (0), text, image
// indexes and the bitmap resource of the image shown (-1: none).
struct TreeItemState {
    int depth = 0;
    std::string text;
    int image = 0, selected_image = 0;
    int picture = -1;
    bool selected = false;
    bool expanded = false;
};

struct ListColumnState {
    std::string text;
    int width = 0;
};
struct ListCellState {
    std::string text;
    int image = -1;  // shown image index, -1: none
    int picture = -1;
};
struct ListRowState {
    std::vector<ListCellState> cells;
    bool selected = false;
};
struct ListViewState {
    std::vector<ListColumnState> columns;
    std::vector<ListRowState> rows;
    int editing_row = -1;  // the row whose label is being edited
};

struct ControlState {
    HWND hwnd = 0;
    int id = 0;
    ControlKind kind = ControlKind::Other;
    std::string cls;
    std::string text;
    DWORD style = 0;
    bool visible = false;
    bool enabled = false;
    int check = 0;                   // buttons: BST_ value
    bool is_default = false;         // default push button
    std::vector<std::string> items;  // list and combo boxes
    int selection = -1;
    int min = 0, max = 0, pos = 0;  // trackbars and progress bars
    UINT limit = 0;                 // edits
    bool read_only = false;
    std::vector<TreeItemState> tree;  // tree views, top to bottom
    ListViewState list;               // list views
};

struct WindowState {
    HWND hwnd = 0;
    DWORD pid = 0;
    DWORD tid = 0;
    HWND owner = 0;
    std::string cls;
    std::string title;
    DWORD style = 0;
    DWORD ex_style = 0;
    bool visible = false;
    bool enabled = false;
    bool message_only = false;
    bool responding = false;  // its thread answered
    bool dialog = false;
    bool modal = false;
    bool message_box = false;
    UINT box_flags = 0;
    std::vector<ControlState> controls;
    std::vector<MenuItemState> menu_bar;
    bool popup_open = false;
    std::vector<MenuItemState> popup;
};

struct TrayIcon {
    HWND hwnd = 0;
    UINT id = 0;
    UINT callback_message = 0;
    HICON icon = 0;
    int icon_resource = -1;
    std::string tip;
    DWORD pid = 0;
};

using MessageBoxRecord = session::BoxRecord;

struct Snapshot {
    std::vector<WindowState> windows;
    std::vector<TrayIcon> tray;
    std::vector<MessageBoxRecord> message_boxes;
};

// One top-level window with its controls. False when the window has gone;
// a window whose thread did not answer is filled from the window table with
// responding false.
bool describe(HWND window, WindowState* out, UINT timeout_ms = kDefaultTimeoutMs);
// Every top-level (and message-only) window of the session, the tray and the
// message boxes.
Snapshot snapshot(UINT timeout_ms = kDefaultTimeoutMs);
// The snapshot as text, for people.
std::string format(const Snapshot& s);
std::string format(const WindowState& w);

// The newest top-level window whose title (or else class) is `name`.
HWND find_window(const std::string& name);
// Waits until such a window is visible (a dialog is shown once its controls
// are made and WM_INITDIALOG has run). 0 when it did not come in time.
HWND wait_window(const std::string& name, UINT timeout_ms = kDefaultTimeoutMs);
HWND find_control(HWND window, int id);

// What was drawn into a window (gdi.h), read as a user would look at it.
// False when the window has gone, did not answer, or has no drawing.
bool read_drawing(HWND window, Drawing* out, UINT timeout_ms = kDefaultTimeoutMs);

bool click(HWND control, UINT timeout_ms = kDefaultTimeoutMs);
// Into an edit control or the edit field of a combo box; `replace` clears
// it first.
bool type(HWND control, const std::string& text, bool replace = true,
          UINT timeout_ms = kDefaultTimeoutMs);
bool pick(HWND list_or_combo, int index, bool double_click = false,
          UINT timeout_ms = kDefaultTimeoutMs);
bool slide(HWND trackbar, int pos, UINT timeout_ms = kDefaultTimeoutMs);
// A tree item by its path from the top: item texts, or "#<index>" among
// its siblings, joined by "/" ("Chips/#0").
bool select_item(HWND tree, const std::string& path, UINT timeout_ms = kDefaultTimeoutMs);
// A click in a list view's cell (row and column from 0), hit-tested by the
// list view as a mouse click would be.
bool click_cell(HWND list, int row, int column, UINT timeout_ms = kDefaultTimeoutMs);
// Edits the label of a list view's row: the edit opens (the parent may
// refuse or limit it), the text is typed and the edit is ended with it.
bool edit_label(HWND list, int row, const std::string& text, UINT timeout_ms = kDefaultTimeoutMs);
// The popup menu `owner` tracks, else `owner`'s menu bar (the item's
// submenus get WM_INITMENUPOPUP first, and the command is posted).
bool pick_menu_item(HWND owner, UINT id, UINT timeout_ms = kDefaultTimeoutMs);
bool cancel_menu(HWND owner, UINT timeout_ms = kDefaultTimeoutMs);
// The popup menus open in the session, by owner window.
std::vector<HWND> open_menus(UINT timeout_ms = kDefaultTimeoutMs);

std::vector<TrayIcon> tray_icons();
enum class TrayClick { Left, Right, Double };
// Posts the icon's callback message(s) to its window, as the shell does.
bool click_tray(HWND hwnd, UINT id, TrayClick how);
void set_tray_available(bool available);

// The newest open message box (whose caption is `caption`, when given).
HWND find_message_box(const std::string& caption = "", UINT timeout_ms = kDefaultTimeoutMs);
// Clicks the box's button `id`.
bool answer_message_box(HWND box, int id, UINT timeout_ms = kDefaultTimeoutMs);
void set_message_box_policy(session::BoxPolicy policy, int id = 0);
void push_message_box_answer(int id);
std::vector<MessageBoxRecord> message_boxes();

// Asks `condition` until it holds or `timeout_ms` passes (a guard, for
// waiting on what another process does to its windows).
bool wait_for(const std::function<bool()>& condition, UINT timeout_ms = kDefaultTimeoutMs);

}  // namespace mv::ui::automation
