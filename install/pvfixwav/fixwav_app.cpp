// The program and its dialog.
#include "install/pvfixwav/fixwav_app.h"

#include <string>

#include "install/pvfixwav/driver_entries.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/window/list_messages.h"

namespace mv::fixwav {
namespace {

DialogTemplate fix_dialog() {
    DialogTemplate t{
        kCaption,
        DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
        WS_EX_APPWINDOW,
        0,
        0,
        257,
        143,
        {}};
    t.items = {
        {IDC_STATIC, WC_STATIC,
         "To assure proper operation of the Mervanto\xC2\xAE device/s, the setup utility needs to "
         "change the following registry/system.ini settings. Changing these settings may affect "
         "the operation of other applications.",
         SS_LEFT, 0, 7, 7, 243, 34},
        {IDC_STATIC, WC_STATIC,
         "- Select 'Make changes' to let the utility do the changes for you.\n- Select 'Cancel' "
         "to skip changes.",
         SS_LEFT, 0, 7, 45, 243, 20},
        {kKindList, WC_LISTBOX, "", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 0, 7, 70, 243,
         44},
        {IDOK, WC_BUTTON, "Make changes", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 138, 122, 54, 14},
        {IDCANCEL, WC_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 196, 122, 54, 14},
    };
    return t;
}

void add_line(HWND dialog, const char* line) {
    SendDlgItemMessage(dialog, kKindList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
}

void make_changes(HWND dialog) {
    for (int id : {kKindList, IDOK, IDCANCEL}) EnableWindow(GetDlgItem(dialog, id), FALSE);
    const FixOutcome outcome = FixDriverOrder(dialog);
    if (outcome.all_swapped) {
        MessageBox(0, kDone, kCaption, MB_OK | MB_ICONINFORMATION);
    } else {
        std::string text = kFailed;
        if (outcome.refused) text += kNeedsAdministrator;
        MessageBox(0, text.c_str(), kCaption, MB_OK | MB_ICONSTOP);
    }
    EndDialog(dialog, IDOK);
}

INT_PTR dialog_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG: {
            const auto instance = static_cast<HINSTANCE>(GetWindowLongPtr(dialog, GWLP_HINSTANCE));
            const HICON icon = LoadIcon(instance, MAKEINTRESOURCE(kIconId));
            SendMessage(dialog, WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
            SendMessage(dialog, WM_SETICON, ICON_SMALL, static_cast<LPARAM>(icon));
            if (NeedsDriverFix("wave")) add_line(dialog, kWaveLine);
            if (NeedsDriverFix("mixer")) add_line(dialog, kMixerLine);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case IDOK:
                    make_changes(dialog);
                    return TRUE;
                case IDCANCEL:
                    if (MessageBox(dialog, kCancelQuestion, kCaption,
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
                        EndDialog(dialog, IDCANCEL);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

}  // namespace

int run_fixwav(HINSTANCE instance, bool command_line_empty) {
    if (NeedsDriverFix("wave") || NeedsDriverFix("mixer")) {
        const DialogTemplate t = fix_dialog();
        RegisterDialogTemplate(instance, MAKEINTRESOURCE(kDialogId), t);
        DialogBoxParam(instance, MAKEINTRESOURCE(kDialogId), 0, dialog_proc, 0);
    } else if (command_line_empty) {
        MessageBox(0, kNothingToDo, kCaption, MB_OK | MB_ICONINFORMATION);
    }
    return 0;
}

}  // namespace mv::fixwav
