// The static control: a text or an image, and STN_CLICKED with SS_NOTIFY.
#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

// One slot serves both the icon and the image messages, so setting either replaces the other. The
// control frees no image.
struct StaticState {
    LPARAM image = 0;
};

}  // namespace

LRESULT static_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            // The state belongs to the window from here until WM_NCDESTROY, its address kept in
            // the extra bytes at offset 0.
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new StaticState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<StaticState>(h);
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    StaticState* s = control_state<StaticState>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case STM_SETICON: {
            LPARAM old = s->image;
            s->image = static_cast<LPARAM>(w);
            // The previous image goes back to the sender, who may still have to release it.
            return old;
        }
        case STM_SETIMAGE: {
            LPARAM old = s->image;
            s->image = l;
            return old;
        }
        case STM_GETICON:
        case STM_GETIMAGE:
            return s->image;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

}  // namespace mv::ui
