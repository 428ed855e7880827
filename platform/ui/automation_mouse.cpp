#include "platform/ui/automation_mouse.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace mv::ui::automation {
namespace {

LPARAM at(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

// Sends the message from a thread of its own, so that a handler that opens
// a modal window does not hold the caller: the caller goes on once the
// handler has returned or its window has been disabled.
bool send_as_user(HWND window, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeout_ms) {
    if (!IsWindow(window) || !IsWindowEnabled(window)) return false;
    auto done = std::make_shared<std::atomic<int>>(0);  // 1 handled, -1 failed
    std::thread([=] {
        DWORD_PTR result = 0;
        const LRESULT sent =
            SendMessageTimeout(window, msg, wparam, lparam, SMTO_NORMAL, 0xFFFFFFFFu, &result);
        done->store(sent ? 1 : -1);
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const int state = done->load();
        if (state != 0) return state > 0;
        if (!IsWindowEnabled(window)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

bool move_mouse(HWND window, int x, int y, UINT timeout_ms) {
    return send_as_user(window, WM_MOUSEMOVE, 0, at(x, y), timeout_ms);
}

bool press_left(HWND window, int x, int y, UINT timeout_ms) {
    if (!move_mouse(window, x, y, timeout_ms)) return false;
    if (!send_as_user(window, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y), timeout_ms)) return false;
    // The button comes up once the press has been handled (or a modal window
    // took the mouse).
    if (IsWindowEnabled(window)) PostMessage(window, WM_LBUTTONUP, 0, at(x, y));
    return true;
}

}  // namespace mv::ui::automation
