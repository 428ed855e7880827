/*
 * Turns the shared device state into a notification-area icon, its tip text and a popup menu.
 * State changes go through refresh(), which picks an icon resource with tray_icon_for, reloads the
 * handles when that resource changes and sends the record to the shell. Clicks arrive in
 * on_callback, which starts one delay timer or, on a double click, cancels it; when the timer
 * fires, on_click_timer opens a menu built from a new menu_state() snapshot. set_context has to
 * run before add, because the icons are loaded from the instance it stores.
 */
#include "hidden/ui/tray_icon.h"

#include <cstring>

#include "common/model_name.h"
#include "common/program_paths.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/ui_ids.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/tray.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

constexpr UINT kIconId = 0;
constexpr UINT kMenuDelayMs = 200;
constexpr UINT kRightClickDelayMs = 30;
// Counts the terminator: tray_record copies at most 63 characters into a zeroed record, so a
// longer name is cut and still ends in a null.
constexpr std::size_t kTipChars = 64;

NOTIFYICONDATA tray_record(HWND window, HICON icon, const std::string& tip) {
    NOTIFYICONDATA d{};
    d.cbSize = NOTIFYICONDATA_V1_SIZE;
    d.hWnd = window;
    d.uID = kIconId;
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    d.uCallbackMessage = WM_TRAY_CALLBACK;
    d.hIcon = icon;
    std::strncpy(d.szTip, tip.c_str(), kTipChars - 1);
    return d;
}

}  // namespace

// The order of the tests is the precedence: disabled beats any owner, owners 1 to 3 beat open and
// countdown, and open beats countdown. Owner 2 during a countdown gives 112, owner 0 gives 105.
// Other owner values are treated as 0.
int tray_icon_for(DWORD owner, bool enabled, bool open_or_on, bool countdown) {
    if (!enabled) return tray_icon_id::kDisabled;
    switch (owner) {
        case 1:
            return tray_icon_id::kPstnCall;
        case 2:
            return tray_icon_id::kIpCall;
        case 3:
            return tray_icon_id::kCountdown;
        default:
            if (open_or_on) return tray_icon_id::kOpen;
            return countdown ? tray_icon_id::kCountdown : tray_icon_id::kClosed;
    }
}

void TrayIcon::set_context(AppState* state, UiContext ctx, HINSTANCE instance) {
    state_ = state;
    // ctx is empty after this move, so the lines below read ctx_, and the tip window gets the
    // address of the member, not of the parameter.
    ctx_ = std::move(ctx);
    instance_ = instance;
    tip_window_.set_context(state, &ctx_);
    ringer_.set_module(instance);
    ringer_.set_usb_wave_out(ctx_.usb_wave_out_name);
    register_tray_menu(instance);
}

std::string TrayIcon::model_name() const {
    DWORD model = model_;
    // No model has been reported yet. The value read is not stored in model_, so each call reads
    // the setting again until a report comes.
    if (model == kNoModel) model = read_setting(Setting::DeviceModel);
    return mv::model_name(model);
}

bool TrayIcon::add(HWND window) {
    window_ = window;
    // A repeated add reuses the loaded handles. The first load takes only the owner from the state
    // and assumes enabled, closed and no countdown (owner 0 gives 109); refresh() below corrects
    // that.
    if (!icon16_) {
        const int resource = tray_icon_for(state_ ? state_->owner.load() : 0, true, false, false);
        icon16_ = static_cast<HICON>(LoadImage(
            instance_, MAKEINTRESOURCE(static_cast<WORD>(resource)), IMAGE_ICON, 16, 16, 0));
        icon32_ = LoadIcon(instance_, MAKEINTRESOURCE(static_cast<WORD>(resource)));
        icon_resource_ = resource;
    }
    const NOTIFYICONDATA d = tray_record(window, icon16_, "Mervanto");
    if (!Shell_NotifyIcon(NIM_ADD, &d)) return false;
    // Must be set before refresh(), which sends NIM_MODIFY only for a shown icon.
    shown_ = true;
    if (state_) state_->tray_shown = true;
    KillTimer(window, timer_id::kTrayRetry);
    if (ctx_.tray_added) ctx_.tray_added();
    refresh();
    return true;
}

void TrayIcon::remove() {
    // The exchange lets one caller through: a second or concurrent remove() sees false and sends
    // no further NIM_DELETE.
    if (!shown_.exchange(false)) return;
    if (state_) state_->tray_shown = false;
    NOTIFYICONDATA d{};
    d.cbSize = NOTIFYICONDATA_V1_SIZE;
    d.hWnd = window_;
    d.uID = kIconId;
    Shell_NotifyIcon(NIM_DELETE, &d);
}

void TrayIcon::refresh_for_model(DWORD model_code) {
    // A code that arrives while the device is disabled is dropped and the earlier model stays;
    // kNoModel never overwrites a known one.
    if (model_code != kNoModel && (!state_ || state_->device_enabled)) model_ = model_code;
    refresh();
}

void TrayIcon::refresh() {
    if (!state_) return;
    const bool enabled = state_->device_enabled;
    const DWORD owner = state_->owner;
    const int resource =
        tray_icon_for(owner, enabled, ask(ctx_.open_or_on), state_->auto_start_countdown != 0);
    // The status tip may stay up only for an enabled device with owner 1 or 2.
    if (!enabled || owner == 0 || owner == 3) tip_window_.hide();
    // The exchange stores the new resource and returns the old one in a single step, so the icons
    // are loaded only on a change. The initial -1 matches no resource and forces the first load.
    if (resource != icon_resource_.exchange(resource)) {
        const WORD id = static_cast<WORD>(resource);
        icon16_ =
            static_cast<HICON>(LoadImage(instance_, MAKEINTRESOURCE(id), IMAGE_ICON, 16, 16, 0));
        icon32_ = LoadIcon(instance_, MAKEINTRESOURCE(id));
    }
    // The handles above are updated even while no icon is shown, so a later add() starts with
    // them.
    if (!shown_) return;
    const NOTIFYICONDATA d = tray_record(window_, icon16_, model_name());
    Shell_NotifyIcon(NIM_MODIFY, &d);
}

LRESULT TrayIcon::on_callback(WPARAM wparam, LPARAM lparam) {
    const HWND window = window_;
    if (wparam != kIconId || !window || !state_) return 0;
    if (state_->auto_start_countdown != 0 && !ask(ctx_.open_or_on)) return 0;
    switch (static_cast<UINT>(lparam)) {
        case WM_LBUTTONDOWN:
            // The wait leaves time for a double click to cancel the menu: with a double-click time
            // of 500 ms the timer fires after 600 ms.
            SetTimer(window, timer_id::kTrayClick, GetDoubleClickTime() + 100, nullptr);
            break;
        case WM_LBUTTONDBLCLK:
            // The first press has already started the timer; left running, it would open the menu
            // on top of the volume dialog.
            KillTimer(window, timer_id::kTrayClick);
            if (state_->device_enabled && open_volume_) open_volume_();
            break;
        case WM_RBUTTONDOWN:
            SetTimer(window, timer_id::kTrayClick, kRightClickDelayMs, nullptr);
            break;
        default:
            break;
    }
    return 0;
}

void TrayIcon::on_click_timer() {
    const HWND window = window_;
    if (!window) return;
    // A window timer repeats until it is killed, so without this it would fire again while the
    // menu is open.
    KillTimer(window, timer_id::kTrayClick);
    // A popup menu of a notification icon closes on a click elsewhere only if its owner window is
    // in the foreground.
    SetForegroundWindow(window);
    SetFocus(window);
    Sleep(kMenuDelayMs);
    show_menu();
}

TrayMenuState TrayIcon::menu_state() const {
    TrayMenuState s;
    if (!state_) return s;
    s.enabled = state_->device_enabled;
    s.disabled = state_->disable_device != 0;
    s.busy = ask(ctx_.busy);
    s.open = ask(ctx_.open_or_on);
    s.on = ask(ctx_.turned_on);
    s.countdown = state_->auto_start_countdown != 0;
    s.usb = state_->com_port == 96;
    // The same fallback as in model_name(), so the menu's family and the icon's tip rest on the
    // same model.
    DWORD model = model_;
    if (model == kNoModel) model = read_setting(Setting::DeviceModel);
    s.family8 = model_family_of(model) == model_family::kJr;
    std::string path;
    s.ip_app_installed = win32::ip_app_program(path) != 0;
    s.test_wizard_exists = win32::test_wizard_program(path) != 0;
    s.clients_hold = state_->pstn_clients > 0 || state_->ip_clients > 0;
    s.calls_idle =
        state_->pstn_call_state == call_state::kIdle && state_->ip_call_state == call_state::kIdle;
    s.ip_line_active = ask(ctx_.ip_line_active);
    s.resume_allowed = state_->resume_allowed;
    s.auto_start = state_->auto_start_device == 1;
    s.use_other_ip_client = read_setting(Setting::UseOtherIpClient) != 0;
    s.single_interface = read_setting_text(Setting::SingleInterface);
    s.resolve_all_as = read_setting_text(Setting::UserResolveAllAs);
    s.resolve_pc2pc_as = read_setting_text(Setting::UserResolvePc2PcAs);
    return s;
}

// Menu 106's first submenu at the cursor's x and the bottom of the work
// area; the pick is posted to the hidden window.
void TrayIcon::show_menu() {
    const HWND window = window_;
    // Loaded anew for each opening, so greyed and inserted items of the last one do not pile up.
    // The popup belongs to bar and is freed with it.
    const HMENU bar = LoadMenu(instance_, MAKEINTRESOURCE(kTrayMenuResource));
    if (!bar) return;
    const HMENU popup = GetSubMenu(bar, 0);
    prepare_tray_menu(popup, menu_state());
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    TrackPopupMenu(popup, TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, work.bottom,
                   0, window, nullptr);
    DestroyMenu(bar);
}

void TrayIcon::show_tip(const std::string& text, bool persistent, DWORD ms, bool blink) {
    tip_window_.show(text, persistent, ms, blink);
}

void TrayIcon::hide_tip() {
    tip_window_.hide();
}

std::string TrayIcon::tip() const {
    return tip_window_.text();
}

bool TrayIcon::tip_visible() const {
    return tip_window_.visible();
}

void TrayIcon::on_tip_timer(UINT id) {
    if (id == timer_id::kHideTip)
        tip_window_.on_hide_timer();
    else if (id == timer_id::kBlinkTip)
        tip_window_.on_blink_timer();
}

}  // namespace mv::hidden
