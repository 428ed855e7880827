// The tray icon, its popup menu and the status-tip window.
//
// This build keeps the icon's state (shown, the model it shows, the tip
// text) for the rest of the application; the icon itself is drawn once the
// desktop's tray is there.
//
// The tip is shown from every thread that handles device events; the state
// is atomic and the tip's text guarded by its lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

class TrayIcon {
  public:
    // Adds the icon; false when it could not be added (timer 1 retries).
    bool add(HWND window);
    void remove();
    bool shown() const { return shown_; }
    // Icon and tip follow the device state and the cached model.
    void refresh();
    void refresh_for_model(DWORD model_code);
    DWORD model() const { return model_; }
    HICON icon_handle() const { return 0; }
    // The icon's callback message (WM_USER+96) and the click-delay timer.
    LRESULT on_callback(WPARAM wparam, LPARAM lparam);
    void on_click_timer();
    // The status tip.
    void show_tip(const std::string& text);
    void hide_tip();
    std::string tip() const;
    bool tip_visible() const { return tip_visible_; }
    void on_tip_timer(UINT id);
    // One step of the ringer sound's cadence (the service thread's tick); no
    // ringer sound plays in this build.
    void ringer_step() {}

  private:
    std::atomic<HWND> window_{0};
    std::atomic<bool> shown_{false};
    std::atomic<DWORD> model_{0};
    mutable std::mutex tip_mutex_;  // tip_
    std::string tip_;
    std::atomic<bool> tip_visible_{false};
};

}  // namespace mv::hidden
