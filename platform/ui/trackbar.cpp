// The trackbar (slider): a position within a range, page and line sizes. A
// move by the user (automation) tells the parent WM_HSCROLL (WM_VSCROLL with
// TBS_VERT) with TB_THUMBPOSITION and the position, then TB_ENDTRACK;
// TBM_SETPOS tells nothing.
#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

struct TrackState {
    LONG min = 0;
    LONG max = 100;
    LONG pos = 0;
    LONG page = 20;
    LONG line = 1;
    // std::clamp needs its upper bound not below the lower one, and the two ends can be set
    // separately. Taking the larger as upper bound keeps that rule: with min 50 and max 10 the
    // position becomes 50.
    void clamp() { pos = std::clamp(pos, min, std::max(min, max)); }
};

}  // namespace

LRESULT trackbar_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new TrackState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<TrackState>(h);
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    TrackState* s = control_state<TrackState>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case TBM_GETPOS:
            return s->pos;
        case TBM_GETRANGEMIN:
            return s->min;
        case TBM_GETRANGEMAX:
            return s->max;
        case TBM_SETPOS:
            s->pos = static_cast<LONG>(l);
            s->clamp();
            return 0;
        case TBM_SETRANGE:
            // Both ends travel in one parameter as signed 16-bit words: a low word of 0xFFF6 is
            // -10, and MAKELPARAM(0, 32) gives 0 to 32. Ends outside that span need the two
            // separate messages below.
            s->min = static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)));
            s->max = static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)));
            s->clamp();
            return 0;
        case TBM_SETRANGEMIN:
            s->min = static_cast<LONG>(l);
            s->clamp();
            return 0;
        case TBM_SETRANGEMAX:
            s->max = static_cast<LONG>(l);
            s->clamp();
            return 0;
        case TBM_SETTICFREQ:
            return 0;
        case TBM_SETPAGESIZE: {
            LONG old = s->page;
            s->page = static_cast<LONG>(l);
            return old;
        }
        case TBM_GETPAGESIZE:
            return s->page;
        case TBM_SETLINESIZE: {
            LONG old = s->line;
            s->line = static_cast<LONG>(l);
            return old;
        }
        case TBM_GETLINESIZE:
            return s->line;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

// The route for a user's move, unlike TBM_SETPOS: a disabled trackbar refuses it, and the parent
// is told after the position has been clamped.
bool slide_trackbar(HWND h, int pos) {
    TrackState* s = control_state<TrackState>(h);
    if (!s || !IsWindowEnabled(h)) return false;
    s->pos = pos;
    s->clamp();
    UINT msg = (GetWindowLongPtr(h, GWL_STYLE) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    HWND parent = GetParent(h);
    // The position is read before the first send and the state is not touched afterwards, since
    // the parent may destroy the control while handling the message. Only the low 16 bits fit
    // here; TBM_GETPOS gives the whole value.
    SendMessage(parent, msg, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(s->pos)),
                static_cast<LPARAM>(h));
    SendMessage(parent, msg, MAKEWPARAM(TB_ENDTRACK, 0), static_cast<LPARAM>(h));
    return true;
}

}  // namespace mv::ui
