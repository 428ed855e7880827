#include "hidden/ui/tray_icon.h"

#include "platform/window/window.h"

namespace mv::hidden {

bool TrayIcon::add(HWND window) {
    window_ = window;
    shown_ = true;
    return true;
}

void TrayIcon::remove() {
    shown_ = false;
}
void TrayIcon::refresh() {}
void TrayIcon::refresh_for_model(DWORD model_code) {
    model_ = model_code;
}
LRESULT TrayIcon::on_callback(WPARAM, LPARAM) {
    return 0;
}
void TrayIcon::on_click_timer() {
    if (window_) KillTimer(window_, 4);
}

void TrayIcon::show_tip(const std::string& text) {
    {
        std::lock_guard lock(tip_mutex_);
        tip_ = text;
    }
    tip_visible_ = true;
}

std::string TrayIcon::tip() const {
    std::lock_guard lock(tip_mutex_);
    return tip_;
}

void TrayIcon::hide_tip() {
    tip_visible_ = false;
}

void TrayIcon::on_tip_timer(UINT id) {
    if (window_) KillTimer(window_, id);
    if (id == 6) hide_tip();
}

}  // namespace mv::hidden
