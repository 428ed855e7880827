/*
 * Builds dialogs from templates and keeps one shared record per dialog window, which says whether
 * it is modal, whether it has ended and with what result. The modal and modeless entry points meet
 * in create_dialog; run_modal then pumps messages until the record is marked ended or the window
 * is gone. DefDlgProc passes messages to the dialog procedure and drops the record at
 * WM_NCDESTROY. EndDialog only marks the record and wakes the window's thread, so a modal dialog
 * is destroyed by its loop. The item helpers reach their control by id through GetDlgItem.
 */
#include "platform/ui/dialog.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_internal.h"
#include "platform/window/window_internal.h"

namespace mv::ui {
namespace {

struct DialogData {
    // Set before the record enters the map and not changed later, so it is read without a lock.
    bool modal = false;
    // EndDialog may come from another thread of the process.
    std::atomic<bool> ended{false};
    // Means something only once ended is true; EndDialog stores it first for that reason.
    std::atomic<INT_PTR> result{0};
};

// One mutex guards both maps. It is held only for a lookup or a change, not while a dialog
// procedure runs, since that may call back into functions here that lock it.
struct Dialogs {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<DialogData>> by_window;
    std::map<std::pair<HINSTANCE, std::string>, DialogTemplate> templates;
};

// Allocated once and never freed, so windows destroyed late in process exit still find the maps
// and the mutex.
Dialogs& dialogs() {
    static Dialogs* d = new Dialogs;
    return *d;
}

// Hands out shared ownership: the record stays valid for the caller even if the window is
// destroyed and its map entry erased meanwhile. Null means the window is not a live dialog.
std::shared_ptr<DialogData> data_of(HWND hwnd) {
    std::lock_guard lock(dialogs().mutex);
    auto it = dialogs().by_window.find(hwnd);
    return it == dialogs().by_window.end() ? nullptr : it->second;
}

// Copies the template out under the lock, so the caller can run a whole dialog without holding it.
// A template registered under instance 0 serves any instance that has none of that name.
bool find_template(HINSTANCE instance, LPCSTR name, DialogTemplate* out) {
    std::lock_guard lock(dialogs().mutex);
    auto& all = dialogs().templates;
    auto it = all.find({instance, resource_key(name)});
    if (it == all.end()) it = all.find({0, resource_key(name)});
    if (it == all.end()) return false;
    *out = it->second;
    return true;
}

// Messages whose answer is the dialog procedure's own return value rather
// than DWLP_MSGRESULT.
bool answered_directly(UINT msg) {
    switch (msg) {
        case WM_INITDIALOG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case 0x002E:  // WM_VKEYTOITEM
        case 0x002F:  // WM_CHARTOITEM
        case 0x0037:  // WM_QUERYDRAGICON
        case 0x0039:  // WM_COMPAREITEM
            return true;
        default:
            return false;
    }
}

// Brings a negative id to its low 16 bits, so IDC_STATIC (-1) becomes 65535. Creation and
// GetDlgItem both use this, which is why a lookup with -1 matches a control made with -1.
UINT control_id(int id) {
    return id < 0 ? static_cast<UINT>(id & 0xFFFF) : static_cast<UINT>(id);
}

// Creates the window hidden, then its controls in template order, then sends WM_INITDIALOG.
// Returns 0 if the template is null, a window cannot be made, or the dialog is destroyed during
// WM_INITDIALOG.
HWND create_dialog(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc,
                   LPARAM param, bool modal) {
    ensure_system_classes();
    if (!tmpl) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HMENU menu = tmpl->menu ? LoadMenu(instance, tmpl->menu) : 0;
    HWND dlg = CreateWindowEx(tmpl->ex_style, WC_DIALOG, tmpl->caption,
                              (tmpl->style & ~WS_VISIBLE) & ~WS_CHILD, tmpl->x, tmpl->y, tmpl->cx,
                              tmpl->cy, owner, menu, instance, nullptr);
    if (!dlg) {
        if (menu) DestroyMenu(menu);
        return 0;
    }
    {
        // The record must exist before WM_INITDIALOG is sent, because the dialog procedure may
        // call EndDialog while handling it.
        auto d = std::make_shared<DialogData>();
        d->modal = modal;
        std::lock_guard lock(dialogs().mutex);
        dialogs().by_window[dlg] = d;
    }
    // Set only now, so messages sent while the window itself was being created found no procedure
    // and got the default handling.
    SetWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    HWND focus = 0;
    for (const DialogItemTemplate& item : tmpl->items) {
        DWORD style = item.style | WS_CHILD | (item.hidden ? 0 : WS_VISIBLE);
        HWND c = CreateWindowEx(item.ex_style, item.class_name, item.text ? item.text : "", style,
                                item.x, item.y, item.cx, item.cy, dlg, control_id(item.id),
                                instance, nullptr);
        if (!c) {
            // Saved because the clean-up calls may overwrite the last error the caller should see.
            DWORD error = GetLastError();
            DestroyWindow(dlg);
            if (menu) DestroyMenu(menu);
            SetLastError(error);
            return 0;
        }
        // The first control that is a tab stop, enabled and not hidden becomes the default focus
        // and is passed as WPARAM of WM_INITDIALOG.
        if (!focus && (style & WS_TABSTOP) && !(style & WS_DISABLED) && !item.hidden) focus = c;
    }
    LRESULT r = SendMessage(dlg, WM_INITDIALOG, focus, param);
    if (!IsWindow(dlg)) return 0;
    // A procedure that returns FALSE has chosen the focus itself, so it is left alone.
    if (r && focus) SetFocus(focus);
    draw_owner_drawn_children(dlg);
    // A modal dialog is shown by its loop, once its owner is disabled.
    auto d = data_of(dlg);
    // A dialog already ended during WM_INITDIALOG stays hidden.
    if (!modal && (tmpl->style & WS_VISIBLE) && d && !d->ended) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

// Returns -1 if the dialog could not be made, EndDialog's result if it ended, and 0 if the loop
// stopped for another reason.
INT_PTR run_modal(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc,
                  LPARAM param) {
    HWND dlg = create_dialog(instance, tmpl, owner, proc, param, true);
    if (!dlg) return -1;
    // Only an owner that was enabled is disabled and later enabled again. With nested dialogs on
    // one owner, the inner one finds it disabled and leaves it so for the outer one.
    bool reenable = owner && platform::win::is_own_window(owner) && IsWindowEnabled(owner);
    if (reenable) EnableWindow(owner, FALSE);
    // Held through the loop, so the result can still be read after the window's destruction has
    // erased the map entry.
    auto d = data_of(dlg);
    if (d && !d->ended) ShowWindow(dlg, SW_SHOWNORMAL);
    platform::win::pump_until([&] { return !d || d->ended || !IsWindow(dlg); });
    INT_PTR result = d && d->ended ? d->result.load() : 0;
    // The owner is enabled before the dialog goes; a disabled owner could not take over the
    // activation.
    if (reenable) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    return result;
}

}  // namespace

bool is_dialog(HWND hwnd) {
    return data_of(hwnd) != nullptr;
}

bool is_modal_dialog(HWND hwnd) {
    auto d = data_of(hwnd);
    return d && d->modal;
}

LRESULT dialog_class_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefDlgProc(h, m, w, l);
}

}  // namespace mv::ui

using namespace mv::ui;

// Registering the same instance and name again replaces the template. The item list is copied, but
// the texts and class names are plain pointers and must outlive their use.
void RegisterDialogTemplate(HINSTANCE instance, LPCSTR name, const DialogTemplate& tmpl) {
    std::lock_guard lock(dialogs().mutex);
    dialogs().templates[{instance, resource_key(name)}] = tmpl;
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                       LPARAM param) {
    DialogTemplate tmpl;
    if (!find_template(instance, template_name, &tmpl)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return run_modal(instance, &tmpl, owner, proc, param);
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner,
                               DLGPROC proc, LPARAM param) {
    return run_modal(instance, tmpl, owner, proc, param);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                       LPARAM param) {
    DialogTemplate tmpl;
    if (!find_template(instance, template_name, &tmpl)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    return create_dialog(instance, &tmpl, owner, proc, param, false);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner,
                               DLGPROC proc, LPARAM param) {
    return create_dialog(instance, tmpl, owner, proc, param, false);
}

// May be called from any thread of the process and more than once; the last result stored before
// the loop reads it counts. A modeless dialog is only hidden, and its window and record live on
// until it is destroyed.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto d = data_of(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The order matters: a loop that sees ended true must already find the result.
    d->result = result;
    d->ended = true;
    if (!d->modal) ShowWindow(dialog, SW_HIDE);
    // The modal loop looks at its end as soon as its thread wakes.
    mv::platform::win::wake_window_thread(dialog);
    return TRUE;
}

// The dialog procedure is asked first. A nonzero return means it handled the message and the
// answer is in DWLP_MSGRESULT; zero leads to the defaults below.
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Handled before the dialog procedure is looked up, so that procedure does not see
    // WM_NCDESTROY.
    if (msg == WM_NCDESTROY) {
        {
            std::lock_guard lock(dialogs().mutex);
            dialogs().by_window.erase(dialog);
        }
        if (HMENU menu = GetMenu(dialog)) DestroyMenu(menu);
        return DefWindowProc(dialog, msg, wparam, lparam);
    }
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(dialog, DWLP_DLGPROC));
    INT_PTR r = FALSE;
    if (proc) {
        // Cleared so that a procedure which returns TRUE without setting an answer gives 0 and not
        // the answer to an earlier message.
        SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
        r = proc(dialog, msg, wparam, lparam);
        // The procedure may have destroyed the dialog, and its window words can then no longer be
        // read.
        if (!IsWindow(dialog)) return r;
    }
    if (answered_directly(msg)) return r;
    if (r) return GetWindowLongPtr(dialog, DWLP_MSGRESULT);
    switch (msg) {
        case WM_CLOSE:
            // Closing acts like a press of Cancel, and is posted even if there is no such button
            // (LPARAM is then 0). Whether the dialog ends is up to the procedure's IDCANCEL
            // handling.
            PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                        static_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return 0;
        case WM_COMMAND:
        case WM_INITDIALOG:
            return 0;
        default:
            return DefWindowProc(dialog, msg, wparam, lparam);
    }
}

// TRUE means the message has been dispatched here, so the caller's loop must not dispatch it
// again.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    if (!msg || !dialog) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    DispatchMessage(msg);
    return TRUE;
}

// Gives the first child with the id when several share it. Windows of this process are read from
// its own child list, others are walked with FindWindowEx.
HWND GetDlgItem(HWND dialog, int id) {
    UINT want = control_id(id);
    if (mv::platform::win::is_own_window(dialog)) {
        for (HWND c : mv::platform::win::child_windows(dialog))
            if ((GetWindowLongPtr(c, GWL_STYLE) & WS_CHILD) &&
                static_cast<UINT>(GetDlgCtrlID(c)) == want)
                return c;
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return 0;
    }
    for (HWND c = FindWindowEx(dialog, 0, nullptr, nullptr); c;
         c = FindWindowEx(dialog, c, nullptr, nullptr)) {
        if (static_cast<UINT>(GetDlgCtrlID(c)) == want) return c;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowText(c, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR text, int max_chars) {
    // Emptied first, so the caller has a valid empty string even if the control is missing.
    if (text && max_chars > 0) text[0] = '\0';
    HWND c = GetDlgItem(dialog, id);
    if (!c || !text || max_chars <= 0) return 0;
    return static_cast<UINT>(
        SendMessage(c, WM_GETTEXT, static_cast<WPARAM>(max_chars), reinterpret_cast<LPARAM>(text)));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
    // Room for the longest case, "-2147483648", which takes 12 bytes with its end mark.
    char buf[16];
    if (is_signed)
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
    else
        std::snprintf(buf, sizeof buf, "%u", value);
    return SetDlgItemText(dialog, id, buf);
}

// Accepts blanks, a minus if signed, digits and blanks. " 42 " gives 42; "12a", "+5" and an empty
// text fail. Since 0 is also a valid number, only *translated tells failure apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
    if (translated) *translated = FALSE;
    char buf[64];
    if (!GetDlgItem(dialog, id)) return 0;
    GetDlgItemText(dialog, id, buf, sizeof buf);
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (is_signed && *p == '-') {
        negative = true;
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    unsigned long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next step and v * 10 + 9
        // cannot overflow 64 bits.
        if (v > 0xFFFFFFFFull) return 0;
        ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '\0') return 0;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
    if (is_signed && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
    if (translated) *translated = TRUE;
    // Negated in 64 bits and then wrapped: "-5" returns 4294967291, which the caller casts back to
    // int.
    if (negative) return static_cast<UINT>(-static_cast<long long>(v));
    return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessage(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

// Walks the whole id range, skipping ids without a control. A check_id outside the range clears
// every button in it.
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
    if (first_id > last_id) return FALSE;
    for (int id = first_id; id <= last_id; ++id)
        if (HWND c = GetDlgItem(dialog, id))
            SendMessage(c, BM_SETCHECK, id == check_id ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessage(c, msg, wparam, lparam) : 0;
}
