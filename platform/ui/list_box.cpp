// The list box: items with texts and data, one selection (or, with
// LBS_MULTIPLESEL / LBS_EXTENDEDSEL, a selection flag per item). LBS_SORT
// sorts what LB_ADDSTRING adds; LB_INSERTSTRING never sorts. A pick by the
// user (automation) tells the parent LBN_SELCHANGE (and LBN_DBLCLK) when the
// list has LBS_NOTIFY; LB_SETCURSEL tells nothing, as on Windows.
//
// With LBS_OWNERDRAWFIXED the parent draws the items (gdi.h says when);
// items lie one under the other from the top item, each as high as the
// parent measured, as wide as the list.
#include <deque>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/item_list.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

// One of these belongs to each list window, kept in its long slot 0 from WM_NCCREATE to
// WM_NCDESTROY. `selected` runs parallel to `items`: inserting, deleting and resetting change
// both, in single-selection lists too, so an item index is good for either.
struct ListState {
    ItemList items;
    // -1 means no current item. In a multiple-selection list this is the item picked last, while
    // `selected` holds the selection itself.
    int cur = -1;
    int top = 0;
    std::deque<bool> selected;  // multiple-selection lists
    UINT item_height = kFontCharHeight;
    bool drawn = false;  // drawn whole once: its changes are drawn too
};

bool multiple(HWND h) {
    return (GetWindowLongPtr(h, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

bool owner_drawn(HWND h) {
    return (GetWindowLongPtr(h, GWL_STYLE) & LBS_OWNERDRAWFIXED) != 0;
}

// The parent's answer to WM_MEASUREITEM, asked once when the list is made.
void measure(HWND h, ListState* s) {
    // The default height is filled in beforehand, so a parent that leaves the structure alone, or
    // a list without a parent, keeps kFontCharHeight.
    MEASUREITEMSTRUCT mis{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(h)), 0,
                          0,           static_cast<UINT>(kFontCharHeight), 0};
    if (HWND parent = GetParent(h))
        SendMessage(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    // With rows of no height draw_whole would count every item from the top one on as in view, so
    // 0 becomes 1.
    s->item_height = mis.itemHeight ? mis.itemHeight : 1;
}

// The item that shows the focus: the current one, else the first; -1 for an
// empty list.
int caret(const ListState* s) {
    return s->items.count() == 0 ? -1 : (s->cur >= 0 ? s->cur : 0);
}

bool item_selected(HWND h, const ListState* s, int index) {
    // -1 stands for the empty list's focus. Without this test it would equal a `cur` of -1 and
    // count as selected.
    if (index < 0) return false;
    return multiple(h) ? s->selected[static_cast<std::size_t>(index)] : s->cur == index;
}

// WM_DRAWITEM for one item (-1: the empty list's focus) with the action.
void draw_item(HWND h, ListState* s, int index, UINT action) {
    // A list the parent does not draw ends here, so `select` and the focus messages can call this
    // without asking. A negative index passes on purpose, for the focus of an empty list.
    if (!owner_drawn(h) || (index >= 0 && !s->items.valid(static_cast<WPARAM>(index)))) return;
    RECT client{};
    GetClientRect(h, &client);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTBOX;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemID = static_cast<UINT>(index);
    dis.itemAction = action;
    dis.itemState = (item_selected(h, s, index) ? ODS_SELECTED : 0) |
                    (IsWindowEnabled(h) ? 0 : ODS_DISABLED) |
                    (GetFocus() == h && index == caret(s) ? ODS_FOCUS : 0);
    dis.hwndItem = h;
    // Rows count from the top item: with top 2 and height 16, item 5 is in row 3 and gets the
    // rectangle from 48 to 64. An item above the top one gets a negative row and so lies outside
    // the client area.
    const int row = index < 0 ? 0 : index - s->top;
    const int height = static_cast<int>(s->item_height);
    dis.rcItem = RECT{0, row * height, client.right, (row + 1) * height};
    dis.itemData =
        index < 0 ? 0 : static_cast<ULONG_PTR>(s->items.data(static_cast<WPARAM>(index)));
    // The DC is released as soon as the parent has answered, so the parent can draw with it only
    // while it handles the message.
    dis.hDC = GetDC(h);
    if (HWND parent = GetParent(h))
        SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    ReleaseDC(h, dis.hDC);
}

// The list drawn whole: its background, then every item in view.
void draw_whole(HWND h, ListState* s) {
    // From now on `changed` and the focus messages draw as well.
    s->drawn = true;
    RECT client{};
    GetClientRect(h, &client);
    const HDC dc = GetDC(h);
    HBRUSH brush = 0;
    if (HWND parent = GetParent(h))
        brush = static_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLORLISTBOX, dc, h));
    // No parent, or a parent that answers 0, gives a white background.
    if (!brush) brush = GetStockObject(WHITE_BRUSH);
    FillRect(dc, &client, brush);
    ReleaseDC(h, dc);
    // An empty list has no row to carry the focus, so item -1 is drawn for it, and only while the
    // list has the focus.
    if (s->items.count() == 0) {
        if (GetFocus() == h) draw_item(h, s, -1, ODA_FOCUS);
        return;
    }
    const int height = static_cast<int>(s->item_height);
    // A row that is partly in view is drawn too: with height 16 and a client bottom of 40, rows
    // starting at 0, 16 and 32 are drawn, and the one at 48 ends the loop.
    for (int i = s->top; i < s->items.count() && (i - s->top) * height < client.bottom; ++i)
        draw_item(h, s, i, ODA_DRAWENTIRE);
}

// Until the list has been drawn whole once, changes draw nothing, so filling a new list sends the
// parent no WM_DRAWITEM.
void changed(HWND h, ListState* s) {
    if (s->drawn && owner_drawn(h)) draw_whole(h, s);
}

// The single selection moves from one item to another.
void select(HWND h, ListState* s, int index) {
    const int old = s->cur;
    // Stored before drawing because draw_item takes the selected state from `cur`: the old item
    // must arrive without ODS_SELECTED and the new one with it.
    s->cur = index;
    if (old == index) return;
    if (old >= 0) draw_item(h, s, old, ODA_SELECT);
    if (index >= 0) draw_item(h, s, index, ODA_SELECT);
}

// Keeps `cur` on the same item and the flags in step after an insert. With cur 2, an insert at 1
// or 2 makes it 3, while one at 3 leaves it alone. A negative position is a failed insert and
// changes nothing.
void inserted(ListState* s, int at) {
    if (at < 0) return;
    if (s->cur >= at) ++s->cur;
    s->selected.insert(s->selected.begin() + at, false);
}

}  // namespace

LRESULT list_box_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new ListState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<ListState>(h);
            // With the slot at zero, a later message finds no state and goes to DefWindowProc
            // instead of using freed memory.
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    // The state exists already, made by WM_NCCREATE. This is the one place that measures, so the
    // owner-draw style must be set when the list is made for the parent to be asked.
    if (m == WM_CREATE && owner_drawn(h)) {
        if (ListState* s = control_state<ListState>(h)) measure(h, s);
        return DefWindowProc(h, m, w, l);
    }
    ListState* s = control_state<ListState>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    // Read as text by the string messages alone; in the others `l` is a number and must not be
    // followed.
    const char* text = reinterpret_cast<const char*>(l);
    switch (m) {
        case LB_ADDSTRING: {
            int at = (GetWindowLongPtr(h, GWL_STYLE) & LBS_SORT) ? s->items.insert_sorted(text)
                                                                 : s->items.insert(-1, text);
            inserted(s, at);
            changed(h, s);
            return at;
        }
        case LB_INSERTSTRING: {
            int at = s->items.insert(static_cast<int>(w), text);
            inserted(s, at);
            if (at >= 0) changed(h, s);
            return at < 0 ? LB_ERR : at;
        }
        case LB_DELETESTRING: {
            // The erase also checks the index. A negative answer ends the message before `cur` and
            // the flags are touched, so `w` is used as a position only once it is known to be
            // good.
            int left = s->items.erase(w);
            if (left < 0) return LB_ERR;
            int at = static_cast<int>(w);
            // Deleting the current item leaves none current. An item further down moves up with
            // its index: cur 4 becomes 3 when item 1 goes.
            if (s->cur == at)
                s->cur = -1;
            else if (s->cur > at)
                --s->cur;
            s->selected.erase(s->selected.begin() + at);
            changed(h, s);
            return left;
        }
        case LB_RESETCONTENT:
            s->items.clear();
            s->selected.clear();
            s->cur = -1;
            s->top = 0;
            changed(h, s);
            return LB_OKAY;
        case LB_GETCOUNT:
            return s->items.count();
        case LB_GETTEXT:
            return s->items.copy_text(w, l);
        case LB_GETTEXTLEN:
            return s->items.valid(w) ? static_cast<LRESULT>(s->items.text(w).size()) : LB_ERR;
        case LB_SETCURSEL:
            if (multiple(h)) return LB_ERR;
            // An index the list does not have clears the selection and still returns LB_ERR, so
            // that answer does not mean nothing changed.
            if (!s->items.valid(w)) {
                select(h, s, -1);
                return LB_ERR;
            }
            select(h, s, static_cast<int>(w));
            return s->cur;
        case LB_GETCURSEL:
            return s->cur;
        case LB_SETSEL: {
            if (!multiple(h)) return LB_ERR;
            int at = static_cast<int>(l);
            // Here `l` holds the index and `w` the new state. Index -1 sets or clears all flags at
            // once.
            if (at == -1) {
                s->selected.assign(s->selected.size(), w != 0);
                return LB_OKAY;
            }
            if (!s->items.valid(static_cast<WPARAM>(at))) return LB_ERR;
            s->selected[static_cast<std::size_t>(at)] = w != 0;
            return LB_OKAY;
        }
        case LB_GETSEL:
            if (!s->items.valid(w)) return LB_ERR;
            return multiple(h) ? (s->selected[w] ? 1 : 0) : (s->cur == static_cast<int>(w) ? 1 : 0);
        case LB_GETSELCOUNT: {
            if (!multiple(h)) return LB_ERR;
            LRESULT n = 0;
            for (bool b : s->selected) n += b ? 1 : 0;
            return n;
        }
        case LB_FINDSTRING:
            return s->items.find(static_cast<int>(w), text, false);
        case LB_FINDSTRINGEXACT:
            return s->items.find(static_cast<int>(w), text, true);
        case LB_SELECTSTRING: {
            int at = s->items.find(static_cast<int>(w), text, false);
            // In a multiple-selection list the item is found and returned, but not selected.
            if (at >= 0 && !multiple(h)) select(h, s, at);
            return at;
        }
        case LB_GETITEMDATA:
            return s->items.valid(w) ? s->items.data(w) : LB_ERR;
        case LB_SETITEMDATA:
            if (!s->items.valid(w)) return LB_ERR;
            s->items.set_data(w, l);
            return LB_OKAY;
        case LB_GETTOPINDEX:
            return s->top;
        case LB_SETTOPINDEX:
            if (!s->items.valid(w)) return LB_ERR;
            s->top = static_cast<int>(w);
            changed(h, s);
            return LB_OKAY;
        case LB_GETITEMHEIGHT:
            return static_cast<LRESULT>(s->item_height);
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // One call serves both gain and loss, since draw_item asks GetFocus whether to set
            // ODS_FOCUS.
            if (s->drawn) draw_item(h, s, caret(s), ODA_FOCUS);
            return 0;
        case WM_ENABLE:
            changed(h, s);
            return 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

// For an owner-drawn list the first whole drawing comes through here, which then turns on drawing
// of later changes.
void draw_list_box(HWND h) {
    if (ListState* s = control_state<ListState>(h); s && owner_drawn(h)) draw_whole(h, s);
}

bool pick_list_item(HWND h, int index, bool double_click) {
    ListState* s = control_state<ListState>(h);
    if (!s || !IsWindowEnabled(h) || !s->items.valid(static_cast<WPARAM>(index))) return false;
    // With several selections a pick flips the item's flag, so a second pick undoes the first.
    // With one selection, picking the current item again draws nothing but still notifies the
    // parent.
    if (multiple(h)) {
        s->selected[static_cast<std::size_t>(index)] =
            !s->selected[static_cast<std::size_t>(index)];
        s->cur = index;
    } else {
        select(h, s, index);
    }
    if (GetWindowLongPtr(h, GWL_STYLE) & LBS_NOTIFY) {
        // The parent's handler may destroy the list, so the state is not used after this point. A
        // double click sends both notices, the selection first.
        notify_parent(h, LBN_SELCHANGE);
        if (double_click) notify_parent(h, LBN_DBLCLK);
    }
    return true;
}

}  // namespace mv::ui
