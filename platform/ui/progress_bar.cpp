// The progress bar: a position within a range, moved by steps; PBM_STEPIT
// past the end starts again from the low end.
#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

struct ProgressState {
    int min = 0;
    int max = 100;
    int pos = 0;
    int step = 10;
    // std::clamp needs its low bound not above the high one, so a reversed range collapses to min:
    // with min 50 and max 10, pos becomes 50.
    void clamp() { pos = std::clamp(pos, min, std::max(min, max)); }
    // Packs min and max into 16 bits each, so wider limits are cut: a max of 100000 reads back as
    // 34464.
    LRESULT range() const {
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(min), static_cast<WORD>(max)));
    }
};

}  // namespace

LRESULT progress_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new ProgressState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<ProgressState>(h);
            // Clears the slot after the delete so that no later message finds the freed state.
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    ProgressState* s = control_state<ProgressState>(h);
    // Messages can arrive before WM_NCCREATE has stored a state, so these get default handling.
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case PBM_SETRANGE: {
            LRESULT old = s->range();
            s->min = LOWORD(static_cast<DWORD>(l));
            s->max = HIWORD(static_cast<DWORD>(l));
            s->clamp();
            return old;
        }
        case PBM_SETRANGE32: {
            LRESULT old = s->range();
            s->min = static_cast<int>(w);
            s->max = static_cast<int>(l);
            s->clamp();
            return old;
        }
        case PBM_GETRANGE:
            return w ? s->min : s->max;
        case PBM_SETPOS: {
            int old = s->pos;
            s->pos = static_cast<int>(w);
            s->clamp();
            return old;
        }
        case PBM_DELTAPOS: {
            int old = s->pos;
            // The cast lets a negative delta move the bar back. Unlike PBM_STEPIT, overshooting
            // stops at the end of the range.
            s->pos += static_cast<int>(w);
            s->clamp();
            return old;
        }
        case PBM_SETSTEP: {
            int old = s->step;
            s->step = static_cast<int>(w);
            return old;
        }
        case PBM_STEPIT: {
            int old = s->pos;
            s->pos += s->step;
            // Landing exactly on max is kept; only going past it wraps. With 0 to 100 and step 10,
            // 90 goes to 100, and the next step goes to 0. A negative step stops at min through
            // the clamp.
            if (s->pos > s->max) s->pos = s->min;
            s->clamp();
            return old;
        }
        case PBM_GETPOS:
            return s->pos;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace mv::ui
