/*
 * Shows the state of two calls in a small topmost dialog and turns its button clicks into commands
 * on them. Nothing about the calls is kept here: the enabled buttons and the painted bar are
 * worked out from the shared AppState each time, so whoever changes that state has to ask for a
 * refresh. Clicks leave through the optional callbacks of the UiContext, which set_context must
 * supply before a button has an effect. The handle dialog_ is zero while no dialog exists, and it
 * decides whether a request creates, updates or skips.
 */
#include "hidden/ui/call_dialog.h"

#include "common/call_states.h"
#include "common/system_commands.h"
#include "hidden/ui/dialog_templates.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

using namespace control_id;

// The switching value under which a connected PSTN call is shown as held.
constexpr DWORD kHoldSwitching = 74;
// Counted from the icon's left edge: 16 for the icon and 6 of space before the text.
constexpr int kTextOffset = 22;
constexpr int kIconSize = 16;
constexpr int kEndMark = 4;

struct ButtonIcon {
    int id;
    int icon;
};
constexpr ButtonIcon kButtonIcons[] = {{kDropPstn, 135}, {kTakePstn, 136},   {kHoldPstnOnly, 139},
                                       {kHoldBoth, 137}, {kHoldIpOnly, 138}, {kTakeIp, 136},
                                       {kDropIp, 135}};

}  // namespace

// The caller is shown only while the call is offered, with a fixed text when it is empty. The
// switching counts only for a connected call: connected with 74 gives icon 149 and "On Hold".
// States other than these two show as idle.
CallBarHalf pstn_bar_half(DWORD state, DWORD switching, const std::string& caller) {
    switch (state) {
        case call_state::kOffering:
            return {150, caller.empty() ? "Incoming..." : caller};
        case call_state::kConnected:
            return switching == kHoldSwitching ? CallBarHalf{149, "On Hold"}
                                               : CallBarHalf{150, "Connected"};
        default:
            return {151, "Idle"};
    }
}

// Unlike the PSTN half, hold is read from the streams flag and not from the switching.
CallBarHalf ip_bar_half(DWORD state, bool streams_held, const std::string& caller) {
    switch (state) {
        case call_state::kOffering:
            return {153, caller.empty() ? "Incoming..." : caller};
        case call_state::kConnected:
            return streams_held ? CallBarHalf{149, "On Hold"} : CallBarHalf{153, "Connected"};
        default:
            return {152, "Idle"};
    }
}

// Without a hidden window the request is dropped. On the window's own thread it is done before
// this returns; from another thread it is only queued, so the caller can't count on the dialog
// having changed yet.
void CallDialog::request(Action action) {
    const HWND window = state_.window;
    if (!window) return;
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        on_request(action);
    else
        PostMessage(window, kCallDialogMessage, action, 0);
}

void CallDialog::on_request(WPARAM action) {
    switch (action) {
        // A repeated show keeps the existing dialog where the user dragged it and only updates the
        // buttons.
        case kShow:
            if (!dialog_) create();
            refresh_buttons();
            break;
        case kRefresh:
            if (dialog_) refresh_buttons();
            break;
        // Zeroing the handle makes later refreshes do nothing and lets the next show build a new
        // dialog. The drag flag is cleared because a call can end in mid-drag, and the next dialog
        // would otherwise follow the mouse with no button pressed.
        case kClose:
            if (dialog_) DestroyWindow(dialog_);
            dialog_ = 0;
            dragging_ = false;
            break;
        default:
            break;
    }
}

void CallDialog::create() {
    dialog_ = CreateDialogParam(instance_, MAKEINTRESOURCE(kCallDialogTemplate), state_.window,
                                &CallDialog::proc, reinterpret_cast<LPARAM>(this));
    if (!dialog_) return;
    SetWindowText(dialog_, model_name_ ? model_name_().c_str() : "Mervanto");
    RECT work{}, r{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog_, &r);
    // Keeps a gap of 2 to the work area's right and bottom edges: with the right edge at 1024 and
    // a width of 240, the left edge lands at 782. SWP_NOSIZE makes the two zero sizes ignored.
    SetWindowPos(dialog_, HWND_TOPMOST, work.right - (r.right - r.left) - 2,
                 work.bottom - (r.bottom - r.top) - 2, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
}

// Sets each button from the two call states, the switching and the held flag. With both calls
// connected, nothing held and a switching other than 74, the two drop buttons, kHoldPstnOnly and
// kHoldIpOnly are enabled, while both take buttons and kHoldBoth are greyed.
void CallDialog::refresh_buttons() {
    const DWORD pstn = state_.pstn_call_state;
    const DWORD ip = state_.ip_call_state;
    const bool held = state_.ip_streams_held;
    const DWORD switching = state_.current_switching;
    const bool both = pstn == call_state::kConnected && ip == call_state::kConnected;
    const struct {
        int id;
        bool enabled;
    } rules[] = {
        {kDropPstn, pstn == call_state::kConnected},
        {kDropIp, ip == call_state::kConnected},
        {kTakePstn, pstn == call_state::kOffering},
        {kTakeIp, ip == call_state::kOffering},
        {kHoldPstnOnly, both && !held},
        {kHoldBoth, both && (switching == kHoldSwitching || held)},
        {kHoldIpOnly, both && switching != kHoldSwitching},
    };
    for (const auto& r : rules) EnableWindow(GetDlgItem(dialog_, r.id), r.enabled);
    // The bar is not drawn here; invalidating it brings a WM_DRAWITEM, and draw_bar then reads the
    // new states.
    InvalidateRect(GetDlgItem(dialog_, kCallBar), nullptr, TRUE);
}

void CallDialog::draw_bar(const void* item) {
    const auto* dis = static_cast<const DRAWITEMSTRUCT*>(item);
    const HDC dc = dis->hDC;
    const RECT r = dis->rcItem;
    // Created at the first paint and kept, so that repaints don't each use up another GDI object.
    if (!brush_) brush_ = CreateSolidBrush(kCallBarBrushColour);
    FillRect(dc, &r, brush_);
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The frame.
    MoveToEx(dc, r.left, r.top, nullptr);
    // A rectangle's right and bottom edges lie just outside it, so the frame runs one pixel inside
    // them to stay visible.
    LineTo(dc, r.right - 1, r.top);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    LineTo(dc, r.left, r.top);
    // The divider with its end marks.
    const int mid = (r.left + r.right) / 2;
    MoveToEx(dc, mid, r.top, nullptr);
    LineTo(dc, mid, r.bottom);
    MoveToEx(dc, mid - kEndMark, r.top + 1, nullptr);
    // LineTo leaves out its end point, hence the + 1: with mid at 114 the mark covers 110 to 118,
    // four pixels on either side of the divider.
    LineTo(dc, mid + kEndMark + 1, r.top + 1);
    MoveToEx(dc, mid - kEndMark, r.bottom - 2, nullptr);
    LineTo(dc, mid + kEndMark + 1, r.bottom - 2);
    SelectObject(dc, old_pen);
    SelectObject(dc, GetStockObject(ANSI_VAR_FONT));

    // The context and its caller-text callbacks may be absent; an empty caller then leads to
    // "Incoming..." for an offered call.
    const CallBarHalf halves[] = {
        pstn_bar_half(state_.pstn_call_state, state_.current_switching,
                      ctx_ && ctx_->pstn_caller_text ? ctx_->pstn_caller_text() : std::string()),
        ip_bar_half(state_.ip_call_state, state_.ip_streams_held,
                    ctx_ && ctx_->ip_caller_text ? ctx_->ip_caller_text() : std::string()),
    };
    const int lefts[] = {static_cast<int>(r.left) + 2, mid + 2};
    for (int i = 0; i < 2; ++i) {
        // Centres the icon: a bar from 0 to 28 puts its top at 6.
        const int icon_y = (r.top + r.bottom - kIconSize) / 2;
        DrawIconEx(dc, lefts[i], icon_y, LoadIcon(instance_, MAKEINTRESOURCE(halves[i].icon)),
                   kIconSize, kIconSize, 0, 0, DI_NORMAL);
        // Caller texts are data: drawn as they are, cut to the half.
        SIZE size{};
        GetTextExtentPoint32(dc, halves[i].text.c_str(), static_cast<int>(halves[i].text.size()),
                             &size);
        TextOut(dc, lefts[i] + kTextOffset, (r.top + r.bottom - size.cy) / 2,
                halves[i].text.c_str(), static_cast<int>(halves[i].text.size()));
    }
}

// Each callback is optional, and an id that is not one of these buttons returns without a refresh.
void CallDialog::on_button(int id) {
    if (!ctx_) return;
    switch (id) {
        case kDropPstn:
            if (ctx_->internal_pstn) ctx_->internal_pstn(client_command::kHangUp);
            break;
        case kTakePstn:
            if (ctx_->internal_pstn) ctx_->internal_pstn(client_command::kAnswer);
            break;
        case kTakeIp:
            if (ctx_->internal_ip) ctx_->internal_ip(client_command::kAnswer);
            break;
        case kDropIp:
            if (ctx_->internal_ip) ctx_->internal_ip(client_command::kHangUp);
            break;
        case kHoldPstnOnly:
            if (ctx_->hold_switching) ctx_->hold_switching(true, false);
            break;
        case kHoldBoth:
            if (ctx_->hold_switching) ctx_->hold_switching(true, true);
            break;
        case kHoldIpOnly:
            if (ctx_->hold_switching) ctx_->hold_switching(false, true);
            break;
        default:
            return;
    }
    // A callback may have closed the dialog on this same thread, which leaves dialog_ at zero.
    if (dialog_) refresh_buttons();
}

// The object arrives as the parameter of WM_INITDIALOG and is kept in DWLP_USER. Messages sent
// before that find no object and get the default handling.
INT_PTR CallDialog::proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) SetWindowLongPtr(dialog, DWLP_USER, static_cast<LONG_PTR>(lparam));
    auto* self = reinterpret_cast<CallDialog*>(GetWindowLongPtr(dialog, DWLP_USER));
    return self ? self->on_message(dialog, msg, wparam, lparam) : FALSE;
}

INT_PTR CallDialog::on_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_INITDIALOG:
            for (const ButtonIcon& b : kButtonIcons)
                SendDlgItemMessage(
                    dialog, b.id, BM_SETIMAGE, IMAGE_ICON,
                    static_cast<LPARAM>(LoadIcon(instance_, MAKEINTRESOURCE(b.icon))));
            return TRUE;
        case WM_DRAWITEM:
            if (wparam != static_cast<WPARAM>(kCallBar)) return FALSE;
            draw_bar(reinterpret_cast<const void*>(lparam));
            return TRUE;
        case WM_COMMAND:
            on_button(LOWORD(static_cast<DWORD>(wparam)));
            return TRUE;
        case WM_LBUTTONDOWN:
            // With the capture, moves and the button's release still arrive when the cursor runs
            // ahead of the dialog and leaves it.
            SetCapture(dialog);
            GetCursorPos(&last_);
            dragging_ = true;
            return TRUE;
        case WM_MOUSEMOVE: {
            if (!dragging_) return FALSE;
            POINT now{};
            GetCursorPos(&now);
            RECT r{};
            GetWindowRect(dialog, &r);
            // Uses screen positions, since client coordinates would shift along with the window. A
            // cursor going from (500, 400) to (510, 395) moves the dialog 10 right and 5 up, and
            // the new position becomes the base for the next move.
            SetWindowPos(dialog, 0, r.left + (now.x - last_.x), r.top + (now.y - last_.y), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER);
            last_ = now;
            return TRUE;
        }
        case WM_LBUTTONUP:
            if (dragging_) ReleaseCapture();
            dragging_ = false;
            return TRUE;
        case WM_CLOSE:
            return TRUE;  // closed with the calls, not by the user
        default:
            return FALSE;
    }
}

}  // namespace mv::hidden
