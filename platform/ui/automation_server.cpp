// The automation requests, answered on the thread that owns the window they
// name (they arrive as the private automation message).
#include <unistd.h>

#include "platform/core/apc_queue.h"
#include "platform/ui/automation_wire.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_internal.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_table.h"

namespace mv::ui {
namespace {

using automation::ControlKind;
using automation::ControlState;
using automation::WindowState;
namespace wire = automation::wire;

// The buffer has one character more than the reported length, for the terminating zero that
// GetWindowText writes. The string is then cut to the count actually copied: "OK" gives n = 2, a
// buffer of 3 and a result of 2 characters. A negative count gives an empty string.
std::string text_of(HWND h) {
    int n = GetWindowTextLength(h);
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    int got = GetWindowText(h, s.data(), n + 1);
    s.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    return s;
}

// The buffer starts zeroed, so the result is an empty string if GetClassName writes nothing.
std::string class_of(HWND h) {
    char buf[96] = {};
    GetClassName(h, buf, sizeof buf);
    return buf;
}

// Class names are compared without regard to case. Push buttons, check boxes, radio buttons and
// group boxes share one window class, so for that class the style decides as well. A class not
// listed here becomes Other, which gets no state of its own in describe_control and is refused by
// click().
ControlKind kind_of(const std::string& cls, DWORD style) {
    if (equals_nocase(cls, WC_STATIC)) return ControlKind::Static;
    if (equals_nocase(cls, WC_EDIT)) return ControlKind::Edit;
    if (equals_nocase(cls, WC_LISTBOX)) return ControlKind::ListBox;
    if (equals_nocase(cls, WC_COMBOBOX)) return ControlKind::ComboBox;
    if (equals_nocase(cls, TRACKBAR_CLASS)) return ControlKind::Trackbar;
    if (equals_nocase(cls, PROGRESS_CLASS)) return ControlKind::ProgressBar;
    if (equals_nocase(cls, WC_TREEVIEW)) return ControlKind::TreeView;
    if (equals_nocase(cls, WC_LISTVIEW)) return ControlKind::ListView;
    if (equals_nocase(cls, WC_BUTTON)) {
        // The button type is a number held in the low style bits, not a set of flags, so it is
        // masked out and compared whole.
        switch (style & BS_TYPEMASK) {
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
            case BS_3STATE:
            case BS_AUTO3STATE:
                return ControlKind::CheckBox;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON:
                return ControlKind::RadioButton;
            case BS_GROUPBOX:
                return ControlKind::GroupBox;
            default:
                return ControlKind::PushButton;
        }
    }
    return ControlKind::Other;
}

// Serves list boxes and combo boxes alike: the caller passes the count, length and text messages
// of the control's own family. The result is in index order.
std::vector<std::string> list_items(HWND h, UINT count_msg, UINT len_msg, UINT text_msg) {
    std::vector<std::string> out;
    LRESULT n = SendMessage(h, count_msg, 0, 0);
    // A negative count, the error answer of these messages, runs no pass and gives an empty list.
    // At most kMaxCount items are collected.
    for (LRESULT i = 0; i < n && i < static_cast<LRESULT>(wire::kMaxCount); ++i) {
        LRESULT len = SendMessage(h, len_msg, static_cast<WPARAM>(i), 0);
        // Stopping here, rather than skipping the item, keeps each position in the result equal to
        // the item's index in the control.
        if (len < 0) break;
        // LB_GETTEXT and CB_GETLBTEXT take no buffer size, so the room must come from the length
        // asked just before, plus one for the terminating zero that the resize below cuts off
        // again.
        std::string s(static_cast<std::size_t>(len) + 1, '\0');
        SendMessage(h, text_msg, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
        s.resize(static_cast<std::size_t>(len));
        out.push_back(std::move(s));
    }
    return out;
}

// Fills the common fields for each control, then asks for the state its kind has, through the
// control's own messages. Fields of other kinds keep their defaults, such as selection -1. Class
// and style must be read before kind_of, which needs both.
ControlState describe_control(HWND h) {
    ControlState c;
    c.hwnd = h;
    c.id = GetDlgCtrlID(h);
    c.cls = class_of(h);
    c.style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
    c.kind = kind_of(c.cls, c.style);
    c.text = text_of(h);
    c.visible = IsWindowVisible(h) != FALSE;
    c.enabled = IsWindowEnabled(h) != FALSE;
    switch (c.kind) {
        case ControlKind::PushButton:
            c.is_default = (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            break;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            c.check = static_cast<int>(SendMessage(h, BM_GETCHECK, 0, 0));
            break;
        case ControlKind::Edit:
            c.limit = static_cast<UINT>(SendMessage(h, EM_GETLIMITTEXT, 0, 0));
            c.read_only = (c.style & ES_READONLY) != 0;
            break;
        case ControlKind::ListBox:
            c.items = list_items(h, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
            c.selection = static_cast<int>(SendMessage(h, LB_GETCURSEL, 0, 0));
            break;
        case ControlKind::ComboBox:
            c.items = list_items(h, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
            c.selection = static_cast<int>(SendMessage(h, CB_GETCURSEL, 0, 0));
            break;
        case ControlKind::Trackbar:
            c.min = static_cast<int>(SendMessage(h, TBM_GETRANGEMIN, 0, 0));
            c.max = static_cast<int>(SendMessage(h, TBM_GETRANGEMAX, 0, 0));
            c.pos = static_cast<int>(SendMessage(h, TBM_GETPOS, 0, 0));
            break;
        case ControlKind::ProgressBar:
            // PBM_GETRANGE returns one end of the range per call: the low limit for TRUE, the high
            // limit for FALSE.
            c.min = static_cast<int>(SendMessage(h, PBM_GETRANGE, TRUE, 0));
            c.max = static_cast<int>(SendMessage(h, PBM_GETRANGE, FALSE, 0));
            c.pos = static_cast<int>(SendMessage(h, PBM_GETPOS, 0, 0));
            break;
        case ControlKind::TreeView:
            c.tree = describe_tree(h);
            break;
        case ControlKind::ListView:
            c.list = describe_list_view(h);
            break;
        default:
            break;
    }
    return c;
}

// Lists the controls depth first into one flat vector, a parent before its children. The window's
// direct children are depth 0 and the last level taken is depth 8, so nesting beyond nine levels
// is left out.
void add_descendants(HWND parent, std::vector<ControlState>* out, int depth) {
    if (depth > 8) return;
    for (HWND c : platform::win::child_windows(parent)) {
        // Owned windows (a box over its dialog) are windows of their own.
        if (!(GetWindowLongPtr(c, GWL_STYLE) & WS_CHILD)) continue;
        out->push_back(describe_control(c));
        add_descendants(c, out, depth + 1);
    }
}

// Must run on the thread that owns the window, because the popup lookup below uses the current
// thread's id. Style, visible and enabled come from one window table entry, so they agree with
// each other.
WindowState describe_window(HWND h) {
    WindowState s;
    platform::wintable::WindowInfo info;
    platform::wintable::get(h, &info);
    s.hwnd = h;
    // The request is handled in the process that owns the window, so the own process id is the
    // window's.
    s.pid = static_cast<DWORD>(getpid());
    s.tid = info.tid;
    s.owner = info.parent;
    s.cls = info.cls;
    s.title = text_of(h);
    s.style = info.style;
    s.ex_style = info.ex_style;
    s.visible = (info.style & WS_VISIBLE) != 0;
    s.enabled = (info.style & WS_DISABLED) == 0;
    s.message_only = (info.flags & platform::wintable::kMessageOnly) != 0;
    // Getting here means the owning thread answers. wire::put does not carry this field, so
    // whoever decodes the reply has to set it.
    s.responding = true;
    s.dialog = is_dialog(h);
    s.modal = is_modal_dialog(h);
    s.message_box = message_box_flags(h, &s.box_flags);
    add_descendants(h, &s.controls, 0);
    if (HMENU bar = GetMenu(h)) s.menu_bar = describe_menu(bar);
    OpenPopup popup;
    // The open popup is looked up by thread, and a thread can own several windows, so the menu is
    // reported just for the window that is its owner.
    if (open_popup_of_thread(GetCurrentThreadId(), &popup) && popup.owner == h) {
        s.popup_open = true;
        s.popup = describe_menu(popup.menu);
    }
    return s;
}

// A user cannot reach a control that is disabled or sits in a disabled
// window (the owner of an open modal window).
bool reachable(HWND h) {
    // Climbs from the control to its first ancestor without WS_CHILD. Each window is tested before
    // the style check, so the top-level window is tested too: for a button in a dialog, pass 0
    // tests the button and pass 1 the dialog. The depth bound keeps the climb finite.
    for (int depth = 0; h && depth < 16; ++depth) {
        if (!IsWindowEnabled(h) || !IsWindowVisible(h)) return false;
        if (!(GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) return true;
        h = GetParent(h);
    }
    return true;
}

// BM_CLICK is sent, not posted, so the call returns after the button's handler has run, including
// any modal loop it opens. A static takes clicks only with SS_NOTIFY, and then its parent gets the
// notification directly.
bool click(HWND h) {
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
    switch (kind_of(class_of(h), style)) {
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            SendMessage(h, BM_CLICK, 0, 0);
            return true;
        case ControlKind::Static:
            if (!(style & SS_NOTIFY)) return false;
            notify_parent(h, STN_CLICKED);
            return true;
        default:
            return false;
    }
}

// Replays what opening the menus by hand would send, so that the owner can update its items first.
// For an item in File > Recent the chain is those two submenus: WM_INITMENU goes out for the bar,
// then WM_INITMENUPOPUP for File and for Recent. An item directly in the bar gives an empty chain
// and WM_INITMENU alone.
bool menu_bar_pick(HWND owner, UINT id) {
    HMENU bar = GetMenu(owner);
    std::vector<HMENU> chain;
    if (!bar || !find_command(bar, id, &chain)) return false;
    SendMessage(owner, WM_INITMENU, bar, 0);
    HMENU parent = bar;
    for (HMENU sub : chain) {
        int pos = 0;
        // Finds the submenu's position within its parent, which WM_INITMENUPOPUP carries in the
        // low word. The high word FALSE says that it is not the window menu.
        for (int n = GetMenuItemCount(parent); pos < n && GetSubMenu(parent, pos) != sub;) ++pos;
        SendMessage(owner, WM_INITMENUPOPUP, sub, MAKELPARAM(static_cast<WORD>(pos), FALSE));
        parent = sub;
    }
    // The owner may have grayed it as its menu opened.
    if (!find_command(bar, id, &chain)) return false;
    // Posted, so the reply goes out before the command runs, and a command that opens a dialog
    // does not hold the client.
    return PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0) != FALSE;
}

// Replaces the whole reply, including an OK already written by ok(). Returns 0 so that a caller
// can fail in a single return statement.
LRESULT fail(std::string* reply) {
    wire::Writer w;
    w.u32(wire::kReplyFailed);
    *reply = w.bytes();
    return 0;
}

// The answer is written before the action runs: an action that opens a
// modal window answers the client from inside that window's loop.
void ok(std::string* reply) {
    wire::Writer w;
    w.u32(wire::kReplyOk);
    *reply = w.bytes();
}

}  // namespace

// Works in two stages. Describing, reading the drawing and the menu requests are answered first,
// without the reachable() test, so a window disabled by a modal one can still be read. The
// remaining requests act on a control and share the test, the early OK and the check of the
// outcome at the end. The result is 1 with an OK reply and 0 with a failed one.
LRESULT automation_handler(HWND hwnd, const std::uint8_t* request, std::size_t len,
                           std::string* reply) {
    wire::Reader rd(request, len);
    wire::Request r;
    if (!decode(rd, &r)) return fail(reply);
    switch (r.op) {
        case wire::Op::Describe: {
            wire::Writer w;
            w.u32(wire::kReplyOk);
            wire::put(w, describe_window(hwnd));
            *reply = w.bytes();
            return 1;
        }
        case wire::Op::Drawing: {
            Drawing d;
            if (!window_drawing(hwnd, &d)) return fail(reply);
            wire::Writer w;
            w.u32(wire::kReplyOk);
            wire::put(w, d);
            *reply = w.bytes();
            return 1;
        }
        case wire::Op::MenuPick: {
            OpenPopup popup;
            // A popup tracked by this very window takes precedence; the menu bar is tried only
            // when there is none.
            bool tracked =
                open_popup_of_thread(GetCurrentThreadId(), &popup) && popup.owner == hwnd;
            bool done = tracked ? end_popup(GetCurrentThreadId(), static_cast<UINT>(r.arg))
                                : menu_bar_pick(hwnd, static_cast<UINT>(r.arg));
            if (!done) return fail(reply);
            ok(reply);
            return 1;
        }
        case wire::Op::MenuCancel:
            // Passes 0 where MenuPick passes the picked id, so the menu closes with nothing
            // chosen.
            if (!end_popup(GetCurrentThreadId(), 0)) return fail(reply);
            ok(reply);
            return 1;
        default:
            break;
    }
    // The actions on controls.
    if (!reachable(hwnd)) return fail(reply);
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    ControlKind kind = kind_of(class_of(hwnd), style);
    ok(reply);
    bool done = false;
    // Each action checks the control's kind, and one that does not fit leaves done false. The
    // meaning of flags depends on the request: a yes or no for Type and for Pick in a list box, a
    // number for ClickCell.
    switch (r.op) {
        case wire::Op::Click:
            done = click(hwnd);
            break;
        case wire::Op::Type:
            if (kind == ControlKind::Edit)
                done = type_into_edit(hwnd, r.text, r.flags != 0);
            else if (kind == ControlKind::ComboBox)
                done = type_into_combo(hwnd, r.text, r.flags != 0);
            break;
        case wire::Op::Pick:
            if (kind == ControlKind::ListBox)
                done = pick_list_item(hwnd, r.arg, r.flags != 0);
            else if (kind == ControlKind::ComboBox)
                done = pick_combo_item(hwnd, r.arg);
            break;
        case wire::Op::Slide:
            if (kind == ControlKind::Trackbar) done = slide_trackbar(hwnd, r.arg);
            break;
        case wire::Op::SelectItem:
            if (kind == ControlKind::TreeView) done = pick_tree_item(hwnd, r.text);
            break;
        case wire::Op::ClickCell:
            if (kind == ControlKind::ListView)
                done = click_list_cell(hwnd, r.arg, static_cast<int>(r.flags));
            break;
        case wire::Op::EditLabel:
            if (kind == ControlKind::ListView) done = edit_list_label(hwnd, r.arg, r.text);
            break;
        default:
            break;
    }
    // Takes back the OK written before the action, for a wrong kind of control or an action that
    // was refused.
    if (!done) return fail(reply);
    return 1;
}

}  // namespace mv::ui
