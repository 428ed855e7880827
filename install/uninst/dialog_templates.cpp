/*
 * Builds the layouts of the uninstaller's dialogs in code and registers them under their resource
 * ids. Registration has to happen before a dialog is opened, since the dialogs are looked up by
 * instance and id. The behaviour lives elsewhere: the code here fixes only the controls, their
 * styles and their starting visibility, which the dialog objects then adjust.
 */
#include "install/uninst/dialog_templates.h"

#include "platform/core/win_errors.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

namespace mv::uninst {
namespace {

// DS_CENTER places the window, so the zero positions in the templates do not matter.
constexpr DWORD kDialogStyle = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// An automatic check box flips its own tick on a click. A dialog that wants to refuse the change
// has to set the tick again afterwards.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

// The check boxes sit 13 units apart, from 36 to 88. The last one ends at 98, just inside the
// sunken background, which ends at 32 + 70 = 102, so a sixth row needs a taller background, frame
// and dialog.
DialogTemplate component_dialog() {
    DialogTemplate t{"Mervanto Uninstall:", kDialogStyle, WS_EX_APPWINDOW, 0, 0, 265, 162, {}};
    // Each item gives id, class, text, style, extended style, position and size. The extra true on
    // the Plug and Play button makes it start hidden. In control texts "&P" marks the access key
    // and "&&" shows a single ampersand.
    t.items = {
        {kLabel, WC_STATIC, "Please select the components you want to uninstall:", SS_LEFT, 0, 7, 7,
         251, 8},
        {kFrame, WC_BUTTON, "Conponent selection:", BS_GROUPBOX, 0, 7, 20, 251, 88},
        {kBackground, WC_STATIC, "", SS_SUNKEN, 0, 14, 32, 237, 70},
        {kCoreBox, WC_BUTTON, "Core components", kCheck, 0, 20, 36, 200, 10},
        {kQuindrelBox, WC_BUTTON, "Quindrel", kCheck, 0, 20, 49, 200, 10},
        {kTapiBox, WC_BUTTON, "Mervanto TAPI driver", kCheck, 0, 20, 62, 200, 10},
        {kIpTapiBox, WC_BUTTON, "IP-Telephony TAPI driver", kCheck, 0, 20, 75, 200, 10},
        {kVostrelBox, WC_BUTTON, "Vostrel", kCheck, 0, 20, 88, 200, 10},
        {kPnpOnly, WC_BUTTON, "Delete &Plug && Play drivers only", kButton, 0, 7, 112, 120, 14,
         true},
        {kSelectAll, WC_BUTTON, "Select &All", kButton, 0, 148, 112, 52, 14},
        {kSelectNone, WC_BUTTON, "Select &None", kButton, 0, 206, 112, 52, 14},
        {kStatus, WC_STATIC, "", SS_CENTER | SS_SUNKEN, 0, 7, 130, 251, 10},
        {IDOK, WC_BUTTON, "&Uninstall", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 148, 143, 52, 14},
        {IDCANCEL, WC_BUTTON, "Cancel", kButton, 0, 206, 143, 52, 14},
    };
    return t;
}

// Uses the same grid as the component dialog, and the same ids for the select buttons and the
// status line. That causes no clash, because ids only need to be unique within one dialog. The
// title has a single ampersand, since captions do not treat it as an access key mark.
DialogTemplate device_dialog() {
    DialogTemplate t{"Mervanto Plug & Play removal:", kDialogStyle, 0, 0, 0, 265, 162, {}};
    t.items = {
        {kLabel, WC_STATIC, "Please select the devices you want to remove:", SS_LEFT, 0, 7, 7, 251,
         8},
        {kFrame, WC_BUTTON, "Plug && Play device selection:", BS_GROUPBOX, 0, 7, 20, 251, 88},
        {kBackground, WC_STATIC, "", SS_SUNKEN, 0, 14, 32, 237, 70},
        {kCardBox, WC_BUTTON, "Mervanto Velorand", kCheck, 0, 20, 36, 200, 10},
        {kSerialBox, WC_BUTTON, "Mervanto Desktop (Serial)", kCheck, 0, 20, 49, 200, 10},
        {kDesktopUsbBox, WC_BUTTON, "Mervanto Desktop USB", kCheck, 0, 20, 62, 200, 10},
        {kMiniZuarBox, WC_BUTTON, "Mervanto Mini-Zu@r", kCheck, 0, 20, 75, 200, 10},
        {kZuarBox, WC_BUTTON, "Mervanto Zu@r", kCheck, 0, 20, 88, 200, 10},
        {kSelectAll, WC_BUTTON, "Select &All", kButton, 0, 148, 112, 52, 14},
        {kSelectNone, WC_BUTTON, "Select &None", kButton, 0, 206, 112, 52, 14},
        {kStatus, WC_STATIC, "", SS_CENTER | SS_SUNKEN, 0, 7, 130, 251, 10},
        {IDOK, WC_BUTTON, "&Remove", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 148, 143, 52, 14},
        {IDCANCEL, WC_BUTTON, "Cancel", kButton, 0, 206, 143, 52, 14},
    };
    return t;
}

// Has no buttons of its own, and its text line has a separate id, kProgressStatus, so code that
// writes to kStatus does not reach it.
DialogTemplate progress_dialog() {
    DialogTemplate t{"Mervanto Uninstall:", kDialogStyle, 0, 0, 0, 186, 34, {}};
    t.items = {
        {IDC_STATIC, WC_STATIC, "", SS_ICON, 0, 7, 7, 20, 20},
        {kProgressStatus, WC_STATIC, "", SS_LEFT, 0, 34, 12, 145, 10},
    };
    return t;
}

}  // namespace

// The instance must be the one later passed when a dialog is opened, as it is part of the lookup.
void register_dialog_templates(HINSTANCE instance) {
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(kComponentDialog), component_dialog());
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(kDeviceDialog), device_dialog());
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(kProgressDialog), progress_dialog());
}

// One handle serves both sizes. Icons from LoadIcon are shared, so nothing has to be destroyed
// when the dialog closes.
void set_dialog_icons(HWND dialog, HINSTANCE instance) {
    HICON icon = LoadIcon(instance, MAKEINTRESOURCE(kIcon));
    SendMessage(dialog, WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
    SendMessage(dialog, WM_SETICON, ICON_SMALL, static_cast<LPARAM>(icon));
}

}  // namespace mv::uninst
