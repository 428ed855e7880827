// The combo box: a list of items and, for CBS_SIMPLE and CBS_DROPDOWN, an
// edit field; its window text is that field (for CBS_DROPDOWNLIST, the
// selected item's text). A pick by the user (automation) selects the item,
// shows its text and tells the parent CBN_SELCHANGE (then CBN_SELENDOK and
// CBN_CLOSEUP when the list was dropped down); typing tells it
// CBN_EDITUPDATE and CBN_EDITCHANGE.
#include "platform/ui/controls.h"
#include "platform/ui/item_list.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

// Keeps a combo box's items, selection and drop state in a record attached to the window, while
// the visible text lives in the window text. combo_box_proc serves the program's CB_ messages, and
// pick_combo_item and type_into_combo play the user on the same record. Only the user's path
// reports selection and edit changes to the parent; a CB_ message that selects an item just
// updates the index and the text.
struct ComboState {
    ItemList items;
    int cur = -1;
    bool dropped = false;
    UINT limit = 0;  // 0: none
};

DWORD kind_of(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)) & 3u;
}

// Goes straight to DefWindowProc, so storing the text sends no edit notices.
void show_text(HWND h, const char* text) {
    DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

}  // namespace

LRESULT combo_box_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new ComboState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<ComboState>(h);
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    ComboState* s = control_state<ComboState>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    const char* text = reinterpret_cast<const char*>(l);
    switch (m) {
        case CB_ADDSTRING: {
            int at = (GetWindowLongPtr(h, GWL_STYLE) & CBS_SORT) ? s->items.insert_sorted(text)
                                                                 : s->items.insert(-1, text);
            // The selection follows its item, not its index: with item 2 selected, an insertion at
            // 1 makes it 3.
            if (at >= 0 && s->cur >= at) ++s->cur;
            return at;
        }
        case CB_INSERTSTRING: {
            int at = s->items.insert(static_cast<int>(w), text);
            if (at >= 0 && s->cur >= at) ++s->cur;
            return at < 0 ? CB_ERR : at;
        }
        case CB_DELETESTRING: {
            int left = s->items.erase(w);
            if (left < 0) return CB_ERR;
            // Deleting the selected item leaves no selection; deleting an earlier one moves the
            // index down, so 3 becomes 2.
            if (s->cur == static_cast<int>(w))
                s->cur = -1;
            else if (s->cur > static_cast<int>(w))
                --s->cur;
            return left;
        }
        case CB_RESETCONTENT:
            s->items.clear();
            s->cur = -1;
            show_text(h, "");
            return CB_OKAY;
        case CB_GETCOUNT:
            return s->items.count();
        case CB_GETLBTEXT:
            return s->items.copy_text(w, l);
        case CB_GETLBTEXTLEN:
            return s->items.valid(w) ? static_cast<LRESULT>(s->items.text(w).size()) : CB_ERR;
        case CB_SETCURSEL:
            // An index outside the list, -1 included, is the way to clear the selection; it
            // returns CB_ERR even though the clearing took place.
            if (!s->items.valid(w)) {
                s->cur = -1;
                show_text(h, "");
                return CB_ERR;
            }
            s->cur = static_cast<int>(w);
            show_text(h, s->items.text(w).c_str());
            return s->cur;
        case CB_GETCURSEL:
            return s->cur;
        case CB_FINDSTRING:
            return s->items.find(static_cast<int>(w), text, false);
        case CB_FINDSTRINGEXACT:
            return s->items.find(static_cast<int>(w), text, true);
        case CB_SELECTSTRING: {
            int at = s->items.find(static_cast<int>(w), text, false);
            // Without a match the old selection and text stay as they were.
            if (at >= 0) {
                s->cur = at;
                show_text(h, s->items.text(static_cast<WPARAM>(at)).c_str());
            }
            return at < 0 ? CB_ERR : at;
        }
        case CB_GETITEMDATA:
            return s->items.valid(w) ? s->items.data(w) : CB_ERR;
        case CB_SETITEMDATA:
            if (!s->items.valid(w)) return CB_ERR;
            s->items.set_data(w, l);
            return CB_OKAY;
        case CB_SHOWDROPDOWN:
            // Only a real change of state is announced, and before the flag changes: a parent that
            // asks CB_GETDROPPEDSTATE during CBN_DROPDOWN still gets FALSE.
            if (w && !s->dropped) notify_parent(h, CBN_DROPDOWN);
            if (!w && s->dropped) notify_parent(h, CBN_CLOSEUP);
            s->dropped = w != 0;
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return s->dropped ? TRUE : FALSE;
        case CB_LIMITTEXT:
            // Applies to typing through type_into_combo; texts set by selecting an item are not
            // cut.
            s->limit = static_cast<UINT>(w);
            return TRUE;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

bool pick_combo_item(HWND h, int index) {
    ComboState* s = control_state<ComboState>(h);
    if (!s || !IsWindowEnabled(h) || !s->items.valid(static_cast<WPARAM>(index))) return false;
    // Index and text are set before the notice, because a parent usually reads them while handling
    // CBN_SELCHANGE.
    s->cur = index;
    show_text(h, s->items.text(static_cast<WPARAM>(index)).c_str());
    notify_parent(h, CBN_SELCHANGE);
    if (s->dropped) {
        // Cleared before the closing notices, so the list already counts as closed when the parent
        // hears them.
        s->dropped = false;
        notify_parent(h, CBN_SELENDOK);
        notify_parent(h, CBN_CLOSEUP);
    }
    return true;
}

bool type_into_combo(HWND h, const std::string& text, bool replace) {
    ComboState* s = control_state<ComboState>(h);
    if (!s || !IsWindowEnabled(h) || kind_of(h) == CBS_DROPDOWNLIST) return false;
    std::string now;
    if (!replace) {
        char buf[1024] = {};
        DefWindowProc(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
        now = buf;
    }
    for (char c : text) {
        // The limit covers the whole field, kept text included: with limit 5, typing "defg" after
        // "abc" gives "abcde".
        if (s->limit && now.size() >= s->limit) break;
        now += c;
    }
    show_text(h, now.c_str());
    notify_parent(h, CBN_EDITUPDATE);
    notify_parent(h, CBN_EDITCHANGE);
    return true;
}

}  // namespace mv::ui
