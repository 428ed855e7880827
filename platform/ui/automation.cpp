/*
 * Lets a test see and work the windows of a session from outside their processes. Questions and
 * actions become a wire::Request that call() sends to the thread owning the window; the reply
 * carries a status and, for descriptions and drawings, a payload to decode. What the shared window
 * table knows serves as the fallback when a window does not answer. Tray icons, message box
 * records and the answer policy come from the session's own store instead. The format() functions
 * turn the collected state into text.
 */
#include "platform/ui/automation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/ui/automation_wire.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_internal.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_table.h"

namespace mv::ui::automation {
namespace {

namespace table = platform::wintable;

// Sends one request to the thread that owns `target`.
bool call(HWND target, const wire::Request& r, std::string* payload, UINT timeout_ms) {
    // Two kinds of failure end in false: the request got no reply, or the reply's status is not
    // kReplyOk. The second sets ERROR_INVALID_FUNCTION; the first leaves the last error as
    // call_automation left it.
    std::string reply;
    LRESULT result = 0;
    if (!platform::win::call_automation(target, wire::encode(r), &reply, timeout_ms, &result))
        return false;
    wire::Reader rd(reply);
    // The rd.ok() test catches a reply too short to hold a status, which also makes the substr(4)
    // below valid.
    if (rd.u32() != wire::kReplyOk || !rd.ok()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    // The status takes the first four bytes; what follows is the payload. Actions pass null, as
    // they need the status alone.
    if (payload) *payload = reply.substr(4);
    return true;
}

// Shared path of the input functions below. The request has one number, one flag word and one
// text, and the meaning of each depends on `op`, so a caller here must fill them as the receiving
// side reads them.
bool act(wire::Op op, HWND target, std::int32_t arg, std::uint32_t flags, const std::string& text,
         UINT timeout_ms) {
    wire::Request r;
    r.op = op;
    r.target = target;
    r.arg = arg;
    r.flags = flags;
    r.text = text;
    return call(target, r, nullptr, timeout_ms);
}

// Builds the state that can be had without asking the window's thread. Controls, menus and the
// dialog and message box marks are not in the table and keep their defaults.
WindowState from_table(const table::WindowInfo& w) {
    WindowState s;
    s.hwnd = w.hwnd;
    s.pid = w.pid;
    s.tid = w.tid;
    s.owner = w.parent;
    s.cls = w.cls;
    s.title = w.title;
    s.style = w.style;
    s.ex_style = w.ex_style;
    s.visible = (w.style & WS_VISIBLE) != 0;
    // The style holds the opposite: a window is enabled as long as WS_DISABLED is absent.
    s.enabled = (w.style & WS_DISABLED) == 0;
    s.message_only = (w.flags & table::kMessageOnly) != 0;
    return s;
}

// Escapes the text before quoting it, so that a title or label is passed through session::escape
// and cannot be mistaken for the words around it.
std::string quoted(const std::string& s) {
    return "\"" + session::escape(s) + "\"";
}

// Pads to eight digits, so 0x4A prints as "0x0000004a"; with the terminator that takes 11 of the
// 16 bytes.
std::string hex(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// Writes one item to a line and calls itself for submenus, four spaces deeper per level. A
// separator has no id or text worth printing, so it ends its line early.
void format_menu(std::ostringstream& o, const std::vector<MenuItemState>& items, int indent) {
    for (const MenuItemState& m : items) {
        o << std::string(static_cast<std::size_t>(indent), ' ');
        if (m.separator) {
            o << "----\n";
            continue;
        }
        o << m.id << " " << quoted(m.text);
        if (m.is_default) o << " default";
        if (m.grayed) o << " grayed";
        if (m.checked) o << " checked";
        o << "\n";
        format_menu(o, m.items, indent + 4);
    }
}

// A negative image means no picture and gives an empty string. A known resource number is
// preferred over the index: image 2 with resource 105 gives " picture 105", and with resource -1
// it gives " image 2".
std::string picture(int image, int resource) {
    if (image < 0) return "";
    return resource >= 0 ? " picture " + std::to_string(resource)
                         : " image " + std::to_string(image);
}

// The items arrive as a flat list in which `depth` alone carries the nesting. Six spaces are the
// base and each level adds two, so an item at depth 2 starts after ten.
void format_tree(std::ostringstream& o, const std::vector<TreeItemState>& items) {
    o << " items " << items.size();
    for (const TreeItemState& t : items) {
        o << "\n      " << std::string(static_cast<std::size_t>(t.depth) * 2, ' ')
          << quoted(t.text);
        if (t.picture >= 0) o << " picture " << t.picture;
        if (t.selected) o << " selected";
        if (t.expanded) o << " expanded";
    }
}

void format_list(std::ostringstream& o, const ListViewState& l) {
    o << " columns";
    for (const ListColumnState& c : l.columns) o << " " << quoted(c.text) << " " << c.width;
    o << " rows " << l.rows.size();
    // A negative editing_row means that no label is being edited.
    if (l.editing_row >= 0) o << " editing " << l.editing_row;
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
        o << "\n      " << i << ":";
        for (std::size_t k = 0; k < l.rows[i].cells.size(); ++k) {
            const ListCellState& cell = l.rows[i].cells[k];
            // The bar goes before each cell but the first, so a row of two reads: 0: "a" | "b".
            o << (k ? " |" : "") << " " << quoted(cell.text) << picture(cell.image, cell.picture);
        }
        if (l.rows[i].selected) o << " selected";
    }
}

// An answer of 0 stands for a box still waiting, which is why it prints as "(open)" and not as an
// unknown id.
const char* answer_name(int id) {
    switch (id) {
        case 0:
            return "(open)";
        case IDOK:
            return "IDOK";
        case IDCANCEL:
            return "IDCANCEL";
        case IDABORT:
            return "IDABORT";
        case IDRETRY:
            return "IDRETRY";
        case IDIGNORE:
            return "IDIGNORE";
        case IDYES:
            return "IDYES";
        case IDNO:
            return "IDNO";
        default:
            return "?";
    }
}

}  // namespace

// These words go into the output of format(), so changing one changes the text that a comparison
// would see. Kinds without a case of their own become "other", and format() then adds the class
// name.
const char* kind_name(ControlKind kind) {
    switch (kind) {
        case ControlKind::Static:
            return "static";
        case ControlKind::PushButton:
            return "button";
        case ControlKind::CheckBox:
            return "checkbox";
        case ControlKind::RadioButton:
            return "radio";
        case ControlKind::GroupBox:
            return "group";
        case ControlKind::Edit:
            return "edit";
        case ControlKind::ListBox:
            return "listbox";
        case ControlKind::ComboBox:
            return "combobox";
        case ControlKind::Trackbar:
            return "trackbar";
        case ControlKind::ProgressBar:
            return "progress";
        case ControlKind::TreeView:
            return "tree";
        case ControlKind::ListView:
            return "listview";
        default:
            return "other";
    }
}

// Returns false only when the window is not in the table. A window whose thread does not answer in
// time, refuses, or sends a payload that cannot be decoded still gives true, with the table's
// facts and `responding` false, so callers must look at that field before they trust an empty
// control list.
bool describe(HWND window, WindowState* out, UINT timeout_ms) {
    table::WindowInfo info;
    // Looked up before the thread is asked: a handle that is gone fails at once instead of costing
    // the timeout, and `info` is at hand for the fallback.
    if (!table::get(window, &info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    wire::Request r;
    r.op = wire::Op::Describe;
    r.target = window;
    std::string payload;
    if (call(window, r, &payload, timeout_ms)) {
        wire::Reader rd(payload);
        // Decoded into a local, so a payload that breaks off halfway leaves nothing in *out.
        WindowState s;
        if (wire::get(rd, &s)) {
            s.responding = true;
            *out = std::move(s);
            return true;
        }
    }
    *out = from_table(info);
    out->responding = false;
    return true;
}

// Asks the top-level windows one after another, each with the full timeout. Three hung windows at
// 1000 ms can therefore take about three seconds. The parts are gathered in turn, so the result is
// not one single moment of the session.
Snapshot snapshot(UINT timeout_ms) {
    Snapshot s;
    for (const table::WindowInfo& w : table::list()) {
        // Child windows are left out here, as controls are reported within the state of their
        // parent.
        if (w.style & WS_CHILD) continue;
        WindowState ws;
        // A window destroyed since the list was taken makes describe() fail and is dropped.
        if (describe(w.hwnd, &ws, timeout_ms)) s.windows.push_back(std::move(ws));
    }
    s.tray = tray_icons();
    s.message_boxes = message_boxes();
    return s;
}

// Writes a header line for the window, then one line or block for each control, then the menus.
// Most marks appear only when they say something unusual, such as "disabled" or "modal", while
// "visible" or "hidden" is always written.
std::string format(const WindowState& w) {
    std::ostringstream o;
    // message_box is tested before `dialog`, so a message box that is marked as both is named by
    // the narrower word.
    o << (w.message_box ? "message box "
          : w.dialog    ? "dialog "
                        : "window ")
      << hex(w.hwnd) << " " << quoted(w.title) << " class " << quoted(w.cls) << " pid " << w.pid
      << " tid " << w.tid;
    if (w.owner) o << " owner " << hex(w.owner);
    if (w.modal) o << " modal";
    if (w.message_only) o << " message-only";
    o << (w.visible ? " visible" : " hidden");
    if (!w.enabled) o << " disabled";
    if (!w.responding) o << " (not responding)";
    if (w.message_box) o << " flags " << hex(w.box_flags);
    o << "\n";
    for (const ControlState& c : w.controls) {
        o << "  [" << c.id << "] " << kind_name(c.kind) << " " << hex(c.hwnd) << " "
          << quoted(c.text);
        if (c.kind == ControlKind::Other) o << " class " << quoted(c.cls);
        if (!c.visible) o << " hidden";
        if (!c.enabled) o << " disabled";
        if (c.is_default) o << " default";
        // A check value of 1 prints "checked", 2 "indeterminate" and the rest "unchecked"; other
        // kinds of control get no such word.
        if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton)
            o << (c.check == 1 ? " checked" : c.check == 2 ? " indeterminate" : " unchecked");
        if (c.kind == ControlKind::Edit) {
            o << " limit " << c.limit;
            if (c.read_only) o << " read-only";
        }
        if (c.kind == ControlKind::Trackbar || c.kind == ControlKind::ProgressBar)
            o << " pos " << c.pos << " range " << c.min << ".." << c.max;
        if (c.kind == ControlKind::ListBox || c.kind == ControlKind::ComboBox) {
            o << " selection " << c.selection << " items " << c.items.size();
            for (std::size_t i = 0; i < c.items.size(); ++i)
                o << "\n      " << i << ": " << quoted(c.items[i]);
        }
        if (c.kind == ControlKind::TreeView) format_tree(o, c.tree);
        if (c.kind == ControlKind::ListView) format_list(o, c.list);
        o << "\n";
    }
    if (!w.menu_bar.empty()) {
        o << "  menu bar:\n";
        format_menu(o, w.menu_bar, 4);
    }
    // The popup is printed only while it is open, so its absence from the text means that no menu
    // is being tracked.
    if (w.popup_open) {
        o << "  popup menu (open):\n";
        format_menu(o, w.popup, 4);
    }
    return o.str();
}

std::string format(const Snapshot& s) {
    std::ostringstream o;
    for (const WindowState& w : s.windows) o << format(w);
    // Both headings are written even for empty lists, so a reader can tell "none" from a part that
    // was left out.
    o << "tray:" << (s.tray.empty() ? " (empty)" : "") << "\n";
    for (const TrayIcon& t : s.tray)
        o << "  " << hex(t.hwnd) << " id " << t.id << " icon " << t.icon_resource << " callback "
          << hex(t.callback_message) << " pid " << t.pid << " tip " << quoted(t.tip) << "\n";
    o << "message boxes:" << (s.message_boxes.empty() ? " (none)" : "") << "\n";
    for (const MessageBoxRecord& b : s.message_boxes)
        o << "  " << b.id << " " << quoted(b.caption) << " " << quoted(b.text) << " flags "
          << hex(b.flags) << " " << answer_name(b.answer)
          << (b.how.empty() ? "" : " (" + b.how + ")") << "\n";
    return o.str();
}

// The name is tried as a title first and as a class second, so a window titled like some class
// wins over a window of that class.
HWND find_window(const std::string& name) {
    if (HWND h = FindWindow(nullptr, name.c_str())) return h;
    return FindWindow(name.c_str(), nullptr);
}

// Waits for the window to be visible, not merely created, since a dialog may exist for a while
// before it is shown.
HWND wait_window(const std::string& name, UINT timeout_ms) {
    HWND h = 0;
    wait_for(
        [&] {
            // Looked up afresh on each turn, so a window that is destroyed and made again under
            // the same name is still found.
            h = find_window(name);
            return h && IsWindowVisible(h);
        },
        timeout_ms);
    // Visibility is checked once more because the wait may have ended by timeout with a hidden
    // window in h; that case answers 0.
    return h && IsWindowVisible(h) ? h : 0;
}

HWND find_control(HWND window, int id) {
    return GetDlgItem(window, id);
}

// There is no fallback as in describe(): the table holds no drawing, so a thread that does not
// answer gives false. `out` is handed straight to the decoder and should be read only after true.
bool read_drawing(HWND window, Drawing* out, UINT timeout_ms) {
    wire::Request r;
    r.op = wire::Op::Drawing;
    r.target = window;
    std::string payload;
    if (!call(window, r, &payload, timeout_ms)) return false;
    wire::Reader rd(payload);
    return wire::get(rd, out);
}

bool click(HWND control, UINT timeout_ms) {
    return act(wire::Op::Click, control, 0, 0, {}, timeout_ms);
}

bool type(HWND control, const std::string& text, bool replace, UINT timeout_ms) {
    // The flag word carries `replace`: 1 to replace the present text, 0 otherwise.
    return act(wire::Op::Type, control, 0, replace ? 1 : 0, text, timeout_ms);
}

bool pick(HWND list_or_combo, int index, bool double_click, UINT timeout_ms) {
    // The index travels in `arg` and the double click as flag 1.
    return act(wire::Op::Pick, list_or_combo, index, double_click ? 1 : 0, {}, timeout_ms);
}

bool slide(HWND trackbar, int pos, UINT timeout_ms) {
    return act(wire::Op::Slide, trackbar, pos, 0, {}, timeout_ms);
}

bool select_item(HWND tree, const std::string& path, UINT timeout_ms) {
    return act(wire::Op::SelectItem, tree, 0, 0, path, timeout_ms);
}

bool click_cell(HWND list, int row, int column, UINT timeout_ms) {
    // A cell needs two numbers and the request has one `arg`, so the row goes there and the column
    // in `flags`. The cast keeps the bits of a negative column: -1 travels as 0xffffffff.
    return act(wire::Op::ClickCell, list, row, static_cast<std::uint32_t>(column), {}, timeout_ms);
}

bool edit_label(HWND list, int row, const std::string& text, UINT timeout_ms) {
    return act(wire::Op::EditLabel, list, row, 0, text, timeout_ms);
}

bool pick_menu_item(HWND owner, UINT id, UINT timeout_ms) {
    // The request goes to the window that owns the menu, and the item is named by its command id,
    // not by its position.
    return act(wire::Op::MenuPick, owner, static_cast<std::int32_t>(id), 0, {}, timeout_ms);
}

bool cancel_menu(HWND owner, UINT timeout_ms) {
    return act(wire::Op::MenuCancel, owner, 0, 0, {}, timeout_ms);
}

std::vector<HWND> open_menus(UINT timeout_ms) {
    std::vector<HWND> out;
    // Takes a whole snapshot, so it can wait out the timeout on each window that hangs; such a
    // window is described from the table, which knows nothing of open menus.
    for (const WindowState& w : snapshot(timeout_ms).windows)
        if (w.popup_open) out.push_back(w.hwnd);
    return out;
}

std::vector<TrayIcon> tray_icons() {
    std::vector<TrayIcon> out;
    for (const session::TrayRecord& r : session::tray_list())
        out.push_back(
            TrayIcon{r.hwnd, r.id, r.callback_message, r.icon, r.icon_resource, r.tip, r.pid});
    return out;
}

// Plays the part of the tray: it posts the mouse messages to the icon's owner in the icon's
// callback message, with the icon id as WPARAM and the mouse message as LPARAM. Since they are
// posted, true means they were queued, not that the owner has acted on them; a test waits for the
// effect separately.
bool click_tray(HWND hwnd, UINT id, TrayClick how) {
    for (const TrayIcon& t : tray_icons()) {
        // An id is unique only within its window, so both must match.
        if (t.hwnd != hwnd || t.id != id) continue;
        // An icon registered without a callback message has no way to hear of a click.
        if (!t.callback_message) return false;
        std::vector<UINT> mouse;
        switch (how) {
            case TrayClick::Left:
                mouse = {WM_LBUTTONDOWN, WM_LBUTTONUP};
                break;
            case TrayClick::Right:
                mouse = {WM_RBUTTONDOWN, WM_RBUTTONUP};
                break;
            case TrayClick::Double:
                // A double click comes as four messages, with the second press replaced by
                // WM_LBUTTONDBLCLK, so an owner that reacts to a single click sees that one first.
                mouse = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
                break;
        }
        for (UINT m : mouse)
            if (!PostMessage(hwnd, t.callback_message, id, static_cast<LPARAM>(m))) return false;
        return true;
    }
    SetLastError(ERROR_NOT_FOUND);
    return false;
}

void set_tray_available(bool available) {
    session::set_tray_available(available);
}

HWND find_message_box(const std::string& caption, UINT timeout_ms) {
    std::vector<table::WindowInfo> all = table::list();
    // Reversed so that the last entry of the table is tried first when several boxes have the same
    // caption.
    std::reverse(all.begin(), all.end());
    for (const table::WindowInfo& w : all) {
        // The style, class and caption come from the table at no cost and are tested first;
        // describe() may wait for the timeout, so it is asked only about dialogs that are still in
        // question.
        if ((w.style & WS_CHILD) || !equals_nocase(w.cls, WC_DIALOG)) continue;
        if (!caption.empty() && w.title != caption) continue;
        WindowState s;
        // The dialog class is shared with ordinary dialogs, so the window's own description has to
        // confirm that it is a message box. An empty caption accepts the first one found.
        if (describe(w.hwnd, &s, timeout_ms) && s.message_box) return w.hwnd;
    }
    return 0;
}

bool answer_message_box(HWND box, int id, UINT timeout_ms) {
    // The buttons of a box have their answers as control ids, so IDYES finds the Yes button; a box
    // without that button gives false and nothing is clicked.
    HWND button = GetDlgItem(box, id);
    if (!button) return false;
    return click(button, timeout_ms);
}

void set_message_box_policy(session::BoxPolicy policy, int id) {
    session::set_box_policy(session::BoxAnswerPolicy{policy, id});
}

void push_message_box_answer(int id) {
    session::push_box_answer(id);
}

std::vector<MessageBoxRecord> message_boxes() {
    return session::box_records();
}

bool wait_for(const std::function<bool()>& condition, UINT timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The condition is tested before the deadline, so a timeout of 0 still asks once. It runs
        // on the calling thread and is not interrupted: a condition that itself blocks, such as
        // one that calls snapshot(), can carry the wait past timeout_ms.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace mv::ui::automation
