/*
 * Answers message boxes, either at once or by running a modal dialog. MessageBox turns the type
 * flags into a button list and a default button, then takes the first source that applies: the
 * process-wide sink, a scripted answer, the session policy, or a dialog run by box_proc. Whichever
 * is used, the box is recorded before the answer is found and the answer is added afterwards.
 * While a dialog is open its flags sit in a mutex-guarded map keyed by window, which
 * message_box_flags reads.
 */
#include "platform/ui/message_box.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_session.h"

namespace mv::ui {
namespace {

struct Button {
    int id;
    const char* text;
};

// The order here is the order on screen and the one the default button index counts in. An unknown
// type gives an empty list, which MessageBox rejects.
std::vector<Button> buttons_of(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {{IDOK, "OK"}};
        case MB_OKCANCEL:
            return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
        case MB_YESNOCANCEL:
            return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
        case MB_YESNO:
            return {{IDYES, "&Yes"}, {IDNO, "&No"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
        default:
            return {};
    }
}

struct Boxes {
    std::mutex mutex;
    std::unordered_map<HWND, UINT> flags;
};

// Allocated once and not freed, so the map stays usable for windows destroyed late in process
// exit.
Boxes& boxes() {
    static Boxes* b = new Boxes;
    return *b;
}

// Lives on MessageBox's stack. The dialog keeps a bare pointer to it, which holds because the
// modal call returns only after the dialog has ended.
struct BoxParams {
    UINT type;
    std::vector<Button> buttons;
};

bool has(const std::vector<Button>& buttons, int id) {
    return std::any_of(buttons.begin(), buttons.end(), [&](const Button& b) { return b.id == id; });
}

INT_PTR box_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_INITDIALOG: {
            auto* p = reinterpret_cast<BoxParams*>(l);
            SetWindowLongPtr(h, DWLP_USER, l);
            std::lock_guard lock(boxes().mutex);
            boxes().flags[h] = p->type;
            return TRUE;
        }
        case WM_COMMAND: {
            auto* p = reinterpret_cast<BoxParams*>(GetWindowLongPtr(h, DWLP_USER));
            int id = LOWORD(static_cast<DWORD>(w));
            // Only ids of the box's own buttons end the dialog; commands from other controls are
            // swallowed.
            if (has(p->buttons, id)) {
                EndDialog(h, id);
            } else if (id == IDCANCEL && (p->type & MB_TYPEMASK) == MB_OK) {
                // Closing a box with only OK answers OK; other boxes without
                // Cancel cannot be closed.
                EndDialog(h, IDOK);
            }
            return TRUE;
        }
        case WM_DESTROY: {
            std::lock_guard lock(boxes().mutex);
            // Drops the entry with the window, so a later window given the same handle value is
            // not taken for a message box.
            boxes().flags.erase(h);
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

bool message_box_flags(HWND hwnd, UINT* flags) {
    std::lock_guard lock(boxes().mutex);
    auto it = boxes().flags.find(hwnd);
    if (it == boxes().flags.end()) return false;
    *flags = it->second;
    return true;
}

}  // namespace mv::ui

using namespace mv::ui;

namespace {

std::mutex g_sink_mutex;
std::function<void(const std::string&, const std::string&)> g_sink;

}  // namespace

void mv::ui::set_boxes_logged_only(
    std::function<void(const std::string&, const std::string&)> sink) {
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(sink);
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    ensure_system_classes();
    BoxParams params{type, buttons_of(type)};
    if (params.buttons.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    // The default index is capped at the last button: MB_YESNO with MB_DEFBUTTON3 gives index 2,
    // capped to 1, so No is the default.
    std::size_t def = std::min<std::size_t>((type & MB_DEFMASK) >> 8, params.buttons.size() - 1);
    int default_id = params.buttons[def].id;

    std::string record = session::record_box_shown(type, title, body);
    int answer = 0;
    std::string how;
    session::BoxAnswerPolicy policy = session::box_policy();
    std::function<void(const std::string&, const std::string&)> sink;
    {
        std::lock_guard lock(g_sink_mutex);
        // Copied so that the sink runs without the lock held; it may then replace the sink or open
        // another box without deadlock.
        sink = g_sink;
    }
    // The sink comes before the script, so a scripted answer is not used up in a process that only
    // logs its boxes.
    if (sink) {
        sink(title, body);
        answer = default_id;
        how = "default";
    } else if (session::pop_box_answer(&answer)) {
        // A scripted id that this box has no button for counts as the default button.
        if (!has(params.buttons, answer)) answer = default_id;
        how = "script";
    } else if (policy.policy == session::BoxPolicy::DefaultButton) {
        answer = default_id;
        how = "default";
    } else if (policy.policy == session::BoxPolicy::Fixed) {
        answer = has(params.buttons, policy.id) ? policy.id : default_id;
        how = "default";
    } else {
        // The template holds pointers into title and body, so both strings must outlive the dialog
        // call.
        DialogTemplate tmpl;
        tmpl.caption = title.c_str();
        tmpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        tmpl.ex_style = (type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0;
        if (type & MB_ICONMASK) tmpl.items.push_back({kMessageBoxIconId, WC_STATIC, "", SS_ICON});
        tmpl.items.push_back({kMessageBoxTextId, WC_STATIC, body.c_str(), SS_LEFT});
        for (std::size_t i = 0; i < params.buttons.size(); ++i) {
            DWORD style = WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            if (i == 0) style |= WS_GROUP;
            tmpl.items.push_back({params.buttons[i].id, WC_BUTTON, params.buttons[i].text, style});
        }
        INT_PTR r =
            DialogBoxIndirectParam(0, &tmpl, owner, box_proc, reinterpret_cast<LPARAM>(&params));
        // DialogBoxIndirectParam gives -1 on failure, which callers of MessageBox must see as 0.
        answer = r > 0 ? static_cast<int>(r) : 0;
        how = "user";
    }
    session::record_box_answer(record, answer, how);
    return answer;
}
