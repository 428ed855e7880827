// The status tip: a small window at the bottom right of the work area that
// tells the user what the device does (a call coming in, a number dialled).
// It is shown only while the device is ON without clients, or while IP
// clients hold it and "Show status tips" is set; a client's hang-up only
// hides it. A tip that is not persistent hides itself after its time
// (timer 6, not restarted by a later tip); a blinking one alternates its text
// with an empty one every 600 ms (timer 7).
//
// Tips are asked for from the main thread and from the USB library's reader
// thread; the window is only touched through its window functions, and the
// saved text is kept under a lock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "hidden/settings/app_state.h"
#include "hidden/ui/ui_context.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

inline constexpr UINT kBlinkTipMs = 600;
inline constexpr DWORD kTipBrushColour = 0xC0FFFF;
inline constexpr std::size_t kTipTextChars = 100;

class StatusTip {
  public:
    // The tip window, owned by the hidden window (made at start, hidden).
    void create(HWND owner);
    void destroy();
    HWND window() const { return tip_; }
    void set_context(AppState* state, const UiContext* ctx) {
        state_ = state;
        ctx_ = ctx;
    }

    // `ms` is used by a tip that is not persistent.
    void show(const std::string& text, bool persistent, DWORD ms, bool blink);
    void hide();
    // Timer 6 and timer 7.
    void on_hide_timer();
    void on_blink_timer();

    // The text the tip shows (or shows between its blinks), and whether it
    // is up.
    std::string text() const;
    bool visible() const { return visible_; }

  private:
    bool may_show() const;
    void place(const std::string& text);

    HWND owner_ = 0;
    HWND tip_ = 0;
    AppState* state_ = nullptr;
    const UiContext* ctx_ = nullptr;
    std::atomic<bool> visible_{false};
    std::atomic<bool> hide_timer_{false};
    std::atomic<bool> blink_timer_{false};
    mutable std::mutex mutex_;  // text_, blank_
    std::string text_;
    bool blank_ = false;  // blinking: the empty text is shown now
};

}  // namespace mv::hidden
