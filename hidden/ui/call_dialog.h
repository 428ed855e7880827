// The call dialog (template 134): a small modeless dialog at the bottom
// right of the work area for handling the calls while the device is turned
// ON. A bar (1068, drawn by the dialog) shows the PSTN call on its left half
// and the IP call on its right half; buttons take, drop and switch them. It
// can be dragged with the left button.
//
// It lives on the main thread: show, refresh and close asked for on another
// thread are posted to the hidden window (kCallDialogMessage) and carried
// out there.
#pragma once

#include <functional>
#include <string>

#include "hidden/settings/app_state.h"
#include "hidden/ui/ui_context.h"
#include "platform/core/win_types.h"
#include "platform/ui/dialog.h"

namespace mv::hidden {

inline constexpr int kCallDialogTemplate = 134;
inline constexpr UINT kCallDialogMessage = 0x8000 + 1;  // WM_APP + 1, wParam the action
inline constexpr DWORD kCallBarBrushColour = 0xC08080;

// The bar's half for a call: its icon resource and text.
struct CallBarHalf {
    int icon;
    std::string text;
};
CallBarHalf pstn_bar_half(DWORD state, DWORD switching, const std::string& caller);
CallBarHalf ip_bar_half(DWORD state, bool streams_held, const std::string& caller);

class CallDialog {
  public:
    enum Action : WPARAM { kShow = 1, kRefresh = 2, kClose = 3 };

    explicit CallDialog(AppState& state) : state_(state) {}
    void set_context(const UiContext* ctx, HINSTANCE instance,
                     std::function<std::string()> model_name) {
        ctx_ = ctx;
        instance_ = instance;
        model_name_ = std::move(model_name);
    }

    void show() { request(kShow); }
    void refresh() { request(kRefresh); }
    void close() { request(kClose); }
    // The posted request, on the main thread.
    void on_request(WPARAM action);

    HWND window() const { return dialog_; }
    static INT_PTR proc(HWND, UINT, WPARAM, LPARAM);

  private:
    void request(Action action);
    void create();
    void refresh_buttons();
    void draw_bar(const void* draw_item);
    void on_button(int id);
    INT_PTR on_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

    AppState& state_;
    const UiContext* ctx_ = nullptr;
    HINSTANCE instance_ = 0;
    std::function<std::string()> model_name_;
    HWND dialog_ = 0;
    HANDLE brush_ = 0;
    // The drag: the cursor's last position while the left button is down.
    bool dragging_ = false;
    POINT last_{0, 0};
};

}  // namespace mv::hidden
