/*
 * Drives one small popup window: show checks whether a tip is allowed, saves its text, places the
 * window and starts the timers, while hide undoes all of that. The timers are set on the owner
 * window, so create must come first. The blink handler checks the conditions again and may end in
 * hide.
 */
#include "hidden/ui/status_tip.h"

#include "hidden/settings/settings.h"
#include "hidden/ui/ui_ids.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

constexpr DWORD kTipExStyle = 0x00000080 /* WS_EX_TOOLWINDOW */ | 0x00000008 /* WS_EX_TOPMOST */;

}  // namespace

void StatusTip::create(HWND owner) {
    owner_ = owner;
    tip_ = CreateWindowEx(kTipExStyle, WC_STATIC, "?????",
                          WS_POPUP | WS_VISIBLE | WS_BORDER | SS_NOTIFY, 0, 0, 0, 0, owner, 0, 0,
                          nullptr);
    if (tip_) ShowWindow(tip_, SW_HIDE);
}

void StatusTip::destroy() {
    if (tip_) DestroyWindow(tip_);
    tip_ = 0;
}

// Without clients the device must be on; with IP clients the setting decides. PSTN clients alone
// rule a tip out.
bool StatusTip::may_show() const {
    if (!state_) return false;
    const bool no_clients = state_->pstn_clients == 0 && state_->ip_clients == 0;
    if (ask(ctx_ ? ctx_->turned_on : nullptr) && no_clients) return true;
    return state_->ip_clients > 0 && read_setting(Setting::ShowStatusTips) != 0;
}

// Measured in the tip's font; at the bottom right of the work area.
void StatusTip::place(const std::string& text) {
    if (!tip_) return;
    SIZE size{0, 0};
    const HDC dc = GetDC(tip_);
    SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ReleaseDC(tip_, dc);
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // The focus is noted before the window is shown and given back afterwards, so a tip does not
    // interrupt typing.
    const HWND focus = GetFocus();
    SetWindowText(tip_, text.c_str());
    // The window is 4 pixels larger than the text and ends 2 short of the edge: for a right edge
    // of 1024 and a text 100 wide it spans 918 to 1022.
    SetWindowPos(tip_, HWND_TOPMOST, work.right - size.cx - 6, work.bottom - size.cy - 6,
                 size.cx + 4, size.cy + 4, SWP_SHOWWINDOW);
    ShowWindow(tip_, SW_SHOWNOACTIVATE);
    InvalidateRect(tip_, nullptr, TRUE);
    if (focus) SetFocus(focus);
}

void StatusTip::show(const std::string& text, bool persistent, DWORD ms, bool blink) {
    if (ask(ctx_ ? ctx_->hanging_up : nullptr)) {
        hide();
        return;
    }
    // A refused tip leaves one that is already up unchanged.
    if (!may_show()) return;
    const std::string shown = text.substr(0, kTipTextChars - 1);
    {
        std::lock_guard lock(mutex_);
        text_ = shown;
        blank_ = false;
    }
    place(shown);
    visible_ = true;
    // exchange tests and sets the flag in one step, so two threads cannot both start the timer.
    if (!persistent && !hide_timer_.exchange(true))
        SetTimer(owner_, timer_id::kHideTip, ms, nullptr);
    if (blink && !blink_timer_.exchange(true))
        SetTimer(owner_, timer_id::kBlinkTip, kBlinkTipMs, nullptr);
}

void StatusTip::hide() {
    {
        std::lock_guard lock(mutex_);
        text_.clear();
        blank_ = false;
    }
    if (tip_) {
        SetWindowText(tip_, "");
        // Without SWP_NOSIZE this shrinks the window to nothing; place sizes it again for the next
        // tip.
        SetWindowPos(tip_, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
        ShowWindow(tip_, SW_HIDE);
    }
    visible_ = false;
    // Only a timer marked as running is killed, so hide may be called repeatedly.
    if (hide_timer_.exchange(false)) KillTimer(owner_, timer_id::kHideTip);
    if (blink_timer_.exchange(false)) KillTimer(owner_, timer_id::kBlinkTip);
}

void StatusTip::on_hide_timer() {
    hide();
}

void StatusTip::on_blink_timer() {
    // Clients or settings may have changed since the tip was shown, so each blink asks again.
    if (!visible_ || !may_show() || ask(ctx_ ? ctx_->hanging_up : nullptr)) {
        hide();
        return;
    }
    std::string shown;
    {
        std::lock_guard lock(mutex_);
        // show leaves blank_ false, so the first blink empties the window and the second restores
        // the text. The text is copied under the lock and the window is updated after its release.
        blank_ = !blank_;
        if (!blank_) shown = text_;
    }
    if (tip_) {
        SetWindowText(tip_, shown.c_str());
        InvalidateRect(tip_, nullptr, TRUE);
    }
}

std::string StatusTip::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace mv::hidden
