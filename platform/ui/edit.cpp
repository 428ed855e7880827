// The edit control: its text is the window's text. WM_SETTEXT replaces it
// whatever the limit (as on Windows); typing, which comes only from the
// automation interface, keeps to the limit (EN_MAXTEXT), to digits with
// ES_NUMBER, and is refused when read-only. Each typed character, and each
// WM_SETTEXT, tells the parent EN_UPDATE and EN_CHANGE.
#include <cctype>

#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

struct EditState {
    UINT limit = kEditDefaultLimit;
};

std::string text_of(HWND h) {
    int n = static_cast<int>(DefWindowProc(h, WM_GETTEXTLENGTH, 0, 0));
    std::string t(static_cast<std::size_t>(n) + 1, '\0');
    DefWindowProc(h, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data()));
    t.resize(static_cast<std::size_t>(n));
    return t;
}

void changed(HWND h) {
    notify_parent(h, EN_UPDATE);
    notify_parent(h, EN_CHANGE);
}

}  // namespace

LRESULT edit_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new EditState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<EditState>(h);
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    EditState* s = control_state<EditState>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_SETTEXT: {
            LRESULT r = DefWindowProc(h, m, w, l);
            changed(h);
            return r;
        }
        case EM_LIMITTEXT:
            s->limit = w ? static_cast<UINT>(w) : 0x7FFFFFFEu;
            return 0;
        case EM_GETLIMITTEXT:
            return s->limit;
        case EM_SETREADONLY: {
            DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
            SetWindowLongPtr(h, GWL_STYLE, w ? (style | ES_READONLY) : (style & ~ES_READONLY));
            return TRUE;
        }
        default:
            return DefWindowProc(h, m, w, l);
    }
}

bool type_into_edit(HWND h, const std::string& text, bool replace) {
    EditState* s = control_state<EditState>(h);
    DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
    if (!s || (style & ES_READONLY) || !IsWindowEnabled(h)) return false;
    std::string now = replace ? std::string() : text_of(h);
    if (replace && GetWindowTextLength(h) > 0) {
        DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        changed(h);
    }
    for (char c : text) {
        if ((style & ES_NUMBER) && !std::isdigit(static_cast<unsigned char>(c))) continue;
        if (now.size() >= s->limit) {
            notify_parent(h, EN_MAXTEXT);
            break;
        }
        now += c;
        DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(now.c_str()));
        changed(h);
    }
    return true;
}

}  // namespace mv::ui
