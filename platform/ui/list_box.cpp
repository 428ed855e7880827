// The list box: items with texts and data, one selection (or, with
// LBS_MULTIPLESEL / LBS_EXTENDEDSEL, a selection flag per item). LBS_SORT
// sorts what LB_ADDSTRING adds; LB_INSERTSTRING never sorts. A pick by the
// user (automation) tells the parent LBN_SELCHANGE (and LBN_DBLCLK) when the
// list has LBS_NOTIFY; LB_SETCURSEL tells nothing, as on Windows.
#include <deque>

#include "platform/ui/controls.h"
#include "platform/ui/item_list.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

struct ListState {
    ItemList items;
    int cur = -1;
    int top = 0;
    std::deque<bool> selected;  // multiple-selection lists
};

bool multiple(HWND h) {
    return (GetWindowLongPtr(h, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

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
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    ListState* s = control_state<ListState>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    const char* text = reinterpret_cast<const char*>(l);
    switch (m) {
        case LB_ADDSTRING: {
            int at = (GetWindowLongPtr(h, GWL_STYLE) & LBS_SORT) ? s->items.insert_sorted(text)
                                                                 : s->items.insert(-1, text);
            inserted(s, at);
            return at;
        }
        case LB_INSERTSTRING: {
            int at = s->items.insert(static_cast<int>(w), text);
            inserted(s, at);
            return at < 0 ? LB_ERR : at;
        }
        case LB_DELETESTRING: {
            int left = s->items.erase(w);
            if (left < 0) return LB_ERR;
            int at = static_cast<int>(w);
            if (s->cur == at)
                s->cur = -1;
            else if (s->cur > at)
                --s->cur;
            s->selected.erase(s->selected.begin() + at);
            return left;
        }
        case LB_RESETCONTENT:
            s->items.clear();
            s->selected.clear();
            s->cur = -1;
            s->top = 0;
            return LB_OKAY;
        case LB_GETCOUNT:
            return s->items.count();
        case LB_GETTEXT:
            return s->items.copy_text(w, l);
        case LB_GETTEXTLEN:
            return s->items.valid(w) ? static_cast<LRESULT>(s->items.text(w).size()) : LB_ERR;
        case LB_SETCURSEL:
            if (multiple(h)) return LB_ERR;
            if (!s->items.valid(w)) {
                s->cur = -1;
                return LB_ERR;
            }
            s->cur = static_cast<int>(w);
            return s->cur;
        case LB_GETCURSEL:
            return s->cur;
        case LB_SETSEL: {
            if (!multiple(h)) return LB_ERR;
            int at = static_cast<int>(l);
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
            if (at >= 0 && !multiple(h)) s->cur = at;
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
            return LB_OKAY;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

bool pick_list_item(HWND h, int index, bool double_click) {
    ListState* s = control_state<ListState>(h);
    if (!s || !IsWindowEnabled(h) || !s->items.valid(static_cast<WPARAM>(index))) return false;
    if (multiple(h))
        s->selected[static_cast<std::size_t>(index)] =
            !s->selected[static_cast<std::size_t>(index)];
    s->cur = index;
    if (GetWindowLongPtr(h, GWL_STYLE) & LBS_NOTIFY) {
        notify_parent(h, LBN_SELCHANGE);
        if (double_click) notify_parent(h, LBN_DBLCLK);
    }
    return true;
}

}  // namespace mv::ui
