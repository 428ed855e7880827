// The uninstaller's three dialogs as its resources hold them, and their ids.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace mv::uninst {

inline constexpr int kComponentDialog = 102;
inline constexpr int kProgressDialog = 129;
inline constexpr int kDeviceDialog = 130;
inline constexpr int kIcon = 128;

// Controls.
inline constexpr int kLabel = 1000;
inline constexpr int kQuindrelBox = 1001;
inline constexpr int kTapiBox = 1002;
inline constexpr int kIpTapiBox = 1003;
inline constexpr int kVostrelBox = 1004;
inline constexpr int kCoreBox = 1005;
inline constexpr int kSelectAll = 1006;
inline constexpr int kSelectNone = 1007;
inline constexpr int kStatus = 1008;
inline constexpr int kFrame = 1009;
inline constexpr int kBackground = 1010;
inline constexpr int kProgressStatus = 1011;
inline constexpr int kPnpOnly = 1012;
inline constexpr int kCardBox = 1013;
inline constexpr int kSerialBox = 1014;
inline constexpr int kDesktopUsbBox = 1015;
inline constexpr int kMiniZuarBox = 1016;
inline constexpr int kZuarBox = 1017;

inline constexpr const char* kQuindrelName = "Quindrel Application";
inline constexpr const char* kVostrelName = "Vostrel Telephony Application";
inline constexpr const char* kVostrelShortName = "Vostrel";

// Registers the three templates for the program's instance (once).
void register_dialog_templates(HINSTANCE instance);

// Sets the window icon (resource 128) as big and small icon.
void set_dialog_icons(HWND dialog, HINSTANCE instance);

// The procedure of a dialog run by an object `D` (its address the dialog's
// parameter): WM_INITDIALOG keeps it in DWLP_USER, sets `dialog` and calls
// open(); a button click calls command(id); the end of the session ends the
// dialog.
template <class D>
INT_PTR object_dialog_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        auto* self = reinterpret_cast<D*>(l);
        SetWindowLongPtr(h, DWLP_USER, l);
        self->dialog = h;
        self->open();
        return TRUE;
    }
    auto* self = reinterpret_cast<D*>(GetWindowLongPtr(h, DWLP_USER));
    if (!self) return FALSE;
    if (m == WM_COMMAND && HIWORD(static_cast<DWORD>(w)) == BN_CLICKED) {
        self->command(LOWORD(static_cast<DWORD>(w)));
        return TRUE;
    }
    if (m == WM_ENDSESSION && w) {
        EndDialog(h, IDOK);
        return TRUE;
    }
    return FALSE;
}

}  // namespace mv::uninst
