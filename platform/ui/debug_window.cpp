#include "platform/ui/debug_window.h"

#include <mutex>

#include "platform/core/log_file.h"
#include "platform/core/session_root.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_internal.h"
#include "platform/window/window_internal.h"

namespace mv::ui {
namespace {

WNDPROC g_list_proc = nullptr;

void append_to_log(const char* line) {
    platform::append_session_log(kDebugLogFile, line ? line : "");
}

// The list box, subclassed: what is added goes to the log too, and the
// oldest lines go when it holds too many.
LRESULT list_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT r = CallWindowProc(g_list_proc, h, m, w, l);
    if ((m == LB_INSERTSTRING || m == LB_ADDSTRING) && r >= 0) {
        append_to_log(reinterpret_cast<const char*>(l));
        LRESULT count = CallWindowProc(g_list_proc, h, LB_GETCOUNT, 0, 0);
        if (count > static_cast<LRESULT>(kDebugMaxLines)) {
            // Lines inserted at the top age towards the bottom, and the
            // other way round.
            WPARAM oldest = (m == LB_INSERTSTRING && r == 0) ? static_cast<WPARAM>(count - 1) : 0;
            CallWindowProc(g_list_proc, h, LB_DELETESTRING, oldest, 0);
            if (oldest == 0) --r;
        }
    }
    return r;
}

LRESULT window_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_CREATE: {
            HWND list = CreateWindowEx(0, WC_LISTBOX, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0,
                                       600, 400, h, kDebugListId, 0, nullptr);
            if (!list) return -1;
            // Found once: every line sent to the window goes on to it.
            SetWindowLongPtr(h, GWLP_USERDATA, static_cast<LONG_PTR>(list));
            g_list_proc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtr(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_proc)));
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    // List-box messages sent to the window itself go to its list box.
    if (m >= LB_ADDSTRING && m <= LB_FINDSTRINGEXACT)
        return SendMessage(static_cast<HWND>(GetWindowLongPtr(h, GWLP_USERDATA)), m, w, l);
    return DefWindowProc(h, m, w, l);
}

}  // namespace

std::string debug_log_path() {
    return platform::session_path(kDebugLogFile);
}

HWND debug_list_box(HWND debug_window) {
    return FindWindowEx(debug_window, 0, WC_LISTBOX, nullptr);
}

HWND create_debug_window() {
    ensure_system_classes();
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = window_proc;
        wc.lpszClassName = kDebugWindowClass;
        platform::win::register_system_class(wc);
    });
    return CreateWindowEx(0, kDebugWindowClass, kDebugWindowTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                          0, 0, 640, 480, 0, 0, 0, nullptr);
}

int run_debug_window() {
    if (!create_debug_window()) return 1;
    MSG m;
    while (GetMessage(&m, 0, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return 0;
}

}  // namespace mv::ui
