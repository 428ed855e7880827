// Buttons: push buttons, check boxes (two and three states), radio buttons
// and group boxes. A click (BM_CLICK, or automation) changes the state of
// the automatic kinds, unchecks the other automatic radio buttons of the
// group, and tells the parent BN_CLICKED.
#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"
#include "platform/window/window_internal.h"

namespace mv::ui {
namespace {

// Runs button windows from a small state record attached to each window. button_proc creates the
// record at WM_NCCREATE, frees it at WM_NCDESTROY and answers the BM_ messages from it in between.
// The kind is read from the window style on each use, so BM_SETSTYLE takes effect at once.
// BM_CLICK goes through click, which updates the check and notifies the parent, while BM_SETCHECK
// changes the check silently.
struct ButtonState {
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;
    LPARAM image = 0;
};

DWORD kind_of(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)) & BS_TYPEMASK;
}

bool is_check_kind(DWORD kind) {
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE ||
           kind == BS_AUTO3STATE || kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

// The siblings of `h` in its group: from the nearest WS_GROUP sibling at or
// before it up to the next WS_GROUP sibling.
std::vector<HWND> group_of(HWND h) {
    std::vector<HWND> siblings = platform::win::child_windows(GetParent(h));
    std::size_t at = 0;
    while (at < siblings.size() && siblings[at] != h) ++at;
    if (at == siblings.size()) return {h};
    std::size_t first = at;
    while (first > 0 && !(GetWindowLongPtr(siblings[first], GWL_STYLE) & WS_GROUP)) --first;
    std::vector<HWND> group;
    for (std::size_t i = first; i < siblings.size(); ++i) {
        // The first member may carry WS_GROUP itself, so only a later one ends the group.
        if (i > first && (GetWindowLongPtr(siblings[i], GWL_STYLE) & WS_GROUP)) break;
        group.push_back(siblings[i]);
    }
    return group;
}

void click(HWND h, ButtonState* s) {
    switch (kind_of(h)) {
        case BS_AUTOCHECKBOX:
            s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            break;
        case BS_AUTO3STATE:
            // Cycles unchecked (0), checked (1), indeterminate (2) and back to 0.
            s->check = (s->check + 1) % 3;
            break;
        case BS_AUTORADIOBUTTON:
            // The others are cleared by BM_SETCHECK, which sends no notice, so the parent hears
            // one BN_CLICKED, after the whole group is up to date.
            for (HWND other : group_of(h))
                if (other != h && kind_of(other) == BS_AUTORADIOBUTTON)
                    SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
            s->check = BST_CHECKED;
            break;
        case BS_GROUPBOX:
            return;
        default:
            break;
    }
    notify_parent(h, BN_CLICKED);
}

}  // namespace

LRESULT button_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new ButtonState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<ButtonState>(h);
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    ButtonState* s = control_state<ButtonState>(h);
    // Messages that arrive while no state is attached get the default handling.
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case BM_GETCHECK:
            return is_check_kind(kind_of(h)) ? static_cast<LRESULT>(s->check) : 0;
        case BM_SETCHECK: {
            DWORD kind = kind_of(h);
            if (!is_check_kind(kind)) return 0;
            bool three = kind == BS_3STATE || kind == BS_AUTO3STATE;
            // Indeterminate needs a three-state kind; on a two-state box that value, like any
            // other nonzero one, means checked.
            s->check = w == BST_INDETERMINATE && three ? BST_INDETERMINATE
                       : w == BST_UNCHECKED            ? BST_UNCHECKED
                                                       : BST_CHECKED;
            return 0;
        }
        case BM_GETSTATE:
            return static_cast<LRESULT>(s->check | (s->pushed ? BST_PUSHED : 0));
        case BM_SETSTATE:
            s->pushed = w != 0;
            return 0;
        case BM_SETSTYLE: {
            DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
            SetWindowLongPtr(h, GWL_STYLE, (style & ~BS_TYPEMASK) | (w & BS_TYPEMASK));
            return 0;
        }
        case BM_CLICK:
            if (IsWindowEnabled(h)) click(h, s);
            return 0;
        case BM_SETIMAGE: {
            LPARAM old = s->image;
            s->image = l;
            return old;
        }
        case BM_GETIMAGE:
            return s->image;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace mv::ui
