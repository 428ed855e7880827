// The up-down control (spin): a position within a range, with two arrows.
// A press on an arrow by the user (automation) asks the parent first with
// WM_NOTIFY UDN_DELTAPOS (NMUPDOWN with the position and the step: +1
// towards the range's upper end for the up arrow, -1 for the down arrow,
// signed as the range runs); a nonzero answer refuses the step. Otherwise
// the position moves, clamped to the range, the parent gets WM_VSCROLL
// (WM_HSCROLL with UDS_HORZ) with SB_THUMBPOSITION and the position, then
// SB_ENDSCROLL, and with UDS_SETBUDDYINT the buddy window shows the number.
// As on Windows, a new control runs from 100 down to 0, so its up arrow
// gives the step -1.
#include <algorithm>
#include <string>

#include "platform/ui/common_controls.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

struct UpDownState {
    LONG lower = 100;
    LONG upper = 0;
    LONG pos = 0;
    HWND buddy = 0;
    LONG clamp(LONG v) const {
        return std::clamp(v, std::min(lower, upper), std::max(lower, upper));
    }
};

}  // namespace

LRESULT up_down_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new UpDownState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<UpDownState>(h);
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    UpDownState* s = control_state<UpDownState>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case UDM_SETRANGE:
            s->lower = static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)));
            s->upper = static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)));
            s->pos = s->clamp(s->pos);
            return 0;
        case UDM_GETRANGE:
            return MAKELONG(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
        case UDM_SETRANGE32:
            s->lower = static_cast<LONG>(w);
            s->upper = static_cast<LONG>(l);
            s->pos = s->clamp(s->pos);
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            const LONG old = s->pos;
            s->pos = s->clamp(m == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)))
                                              : static_cast<LONG>(l));
            return old;
        }
        case UDM_GETPOS:
            return MAKELONG(static_cast<WORD>(s->pos), 0);
        case UDM_GETPOS32:  // its error flag is not written: lParam may come from elsewhere
            return s->pos;
        case UDM_SETBUDDY: {
            const HWND old = s->buddy;
            s->buddy = static_cast<HWND>(w);
            return static_cast<LRESULT>(old);
        }
        case UDM_GETBUDDY:
            return static_cast<LRESULT>(s->buddy);
        default:
            return DefWindowProc(h, m, w, l);
    }
}

bool spin_up_down(HWND h, bool up) {
    UpDownState* s = control_state<UpDownState>(h);
    if (!s || !IsWindowEnabled(h)) return false;
    const int toward_upper = s->upper >= s->lower ? 1 : -1;
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    nm.hdr.code = static_cast<UINT>(UDN_DELTAPOS);
    nm.iPos = s->pos;
    nm.iDelta = up ? toward_upper : -toward_upper;
    const HWND parent = GetParent(h);
    if (SendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) != 0)
        return true;  // the parent refused the step: the arrow was pressed all the same
    s->pos = s->clamp(s->pos + nm.iDelta);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
    if ((style & UDS_SETBUDDYINT) && s->buddy)
        SetWindowText(s->buddy, std::to_string(s->pos).c_str());
    const UINT msg = (style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    SendMessage(parent, msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s->pos)),
                static_cast<LPARAM>(h));
    SendMessage(parent, msg, MAKEWPARAM(SB_ENDSCROLL, 0), static_cast<LPARAM>(h));
    return true;
}

// What the automation interface shows: the range as the arrows run and
// the position.
void up_down_range(HWND h, int* lower, int* upper, int* pos) {
    UpDownState* s = control_state<UpDownState>(h);
    if (!s) return;
    *lower = s->lower;
    *upper = s->upper;
    *pos = s->pos;
}

}  // namespace mv::ui
