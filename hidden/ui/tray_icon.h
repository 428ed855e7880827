// The tray icon, its popup menu, the status tip and the ringer sound.
//
// The icon shows the device's owner and state (icon resources 104 to 113);
// its tip and the dialogs' titles are the name of the model last reported.
// A left click opens the popup menu once the double-click time has passed
// without a double click (timer 4); a double click opens the volume dialog
// instead; a right click opens the menu at once. An icon that cannot be
// added (no tray yet) is added again every second (timer 1).
//
// The icon is changed from every thread that handles device events; its
// state is atomic.
#pragma once

#include <atomic>
#include <string>

#include "hidden/settings/app_state.h"
#include "hidden/ui/ringer_sound.h"
#include "hidden/ui/status_tip.h"
#include "hidden/ui/tray_menu.h"
#include "hidden/ui/ui_context.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

// Icon resources of the states.
namespace tray_icon_id {
inline constexpr int kOpen = 104;
inline constexpr int kCountdown = 105;  // also the suspended owner
inline constexpr int kDisabled = 106;
inline constexpr int kClosed = 109;
inline constexpr int kIpCall = 112;
inline constexpr int kPstnCall = 113;
}  // namespace tray_icon_id

// The icon resource for the owner (0 none, 1 PSTN, 2 IP, 3 suspended owner).
int tray_icon_for(DWORD owner, bool enabled, bool open_or_on, bool countdown);

inline constexpr DWORD kNoModel = 0xFFFFFFFFu;

class TrayIcon {
  public:
    // The application's state and hooks, and the module of the resources.
    void set_context(AppState* state, UiContext ctx, HINSTANCE instance);
    const UiContext& context() const { return ctx_; }

    // Adds the icon; false when it could not be added (timer 1 retries).
    // On success timer 1 stops and the context's tray_added runs.
    bool add(HWND window);
    void remove();
    bool shown() const { return shown_; }
    // Icon and tip follow the device state and the remembered model.
    void refresh();
    // With a model code (not kNoModel) it is remembered first.
    void refresh_for_model(DWORD model_code);
    DWORD model() const { return model_; }
    // The name of the remembered model (the tip, the dialogs' titles).
    std::string model_name() const;
    // The 32 x 32 icon of the current state (command 4098).
    HICON icon_handle() const { return icon32_; }
    int icon_resource() const { return icon_resource_; }

    // The icon's callback message (WM_USER+96) and the click-delay timer.
    LRESULT on_callback(WPARAM wparam, LPARAM lparam);
    void on_click_timer();
    // Called on a double click when the device is enabled.
    void set_volume_dialog_opener(std::function<void()> open) { open_volume_ = std::move(open); }

    // The status tip.
    StatusTip& status_tip() { return tip_window_; }
    void show_tip(const std::string& text) { show_tip(text, true, 0, false); }
    void show_tip(const std::string& text, bool persistent, DWORD ms, bool blink);
    void hide_tip();
    std::string tip() const;
    bool tip_visible() const;
    void on_tip_timer(UINT id);

    // The ringer sound; one step of its cadence (the service thread's tick).
    RingerSound& ringer() { return ringer_; }
    void ringer_step() { ringer_.tick(); }

    // The menu's state as the device stands now.
    TrayMenuState menu_state() const;

  private:
    void show_menu();

    AppState* state_ = nullptr;
    UiContext ctx_;
    HINSTANCE instance_ = 0;
    std::atomic<HWND> window_{0};
    std::atomic<bool> shown_{false};
    std::atomic<DWORD> model_{kNoModel};
    std::atomic<HICON> icon16_{0};
    std::atomic<HICON> icon32_{0};
    std::atomic<int> icon_resource_{-1};
    std::function<void()> open_volume_;
    StatusTip tip_window_;
    RingerSound ringer_;
};

}  // namespace mv::hidden
