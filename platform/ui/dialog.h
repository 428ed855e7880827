// Dialogs, headless: templates given as data (caption, styles, controls with
// their ids, classes, texts and styles), modal dialogs with their own message
// loop (DialogBoxParam) and modeless ones (CreateDialogParam), the dialog
// procedure with WM_INITDIALOG and WM_COMMAND, and the dialog-item helpers.
//
// A template is found by instance and name (MAKEINTRESOURCE(id) or a text);
// a program registers its templates once, as the resource compiler would
// have put them into its file. Each control is created with its template
// style plus WS_CHILD and WS_VISIBLE (unless `hidden`), as a resource
// compiler gives them.
//
// DialogBoxParam disables the owner, shows the dialog and runs a message
// loop, which serves messages sent to the thread's windows (a client's
// request reaches the hidden window while a dialog is open) and dispatches
// posted ones, until EndDialog; then the owner is enabled again, the dialog
// destroyed and EndDialog's result returned. A WM_QUIT met in the loop ends
// it too and is posted again (result 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/window/window.h"

using INT_PTR = std::intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr char WC_DIALOG[] = "#32770";

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDC_STATIC = -1;

// Dialog styles.
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_SETFOREGROUND = 0x0200;
inline constexpr DWORD DS_CENTER = 0x0800;

// Offsets of the dialog's words (GetWindowLongPtr).
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
inline constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
inline constexpr int DLGWINDOWEXTRA = DWLP_USER + static_cast<int>(sizeof(LONG_PTR));

inline constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

struct DialogItemTemplate {
    int id;
    const char* class_name;  // WC_BUTTON, WC_EDIT ... or a registered class
    const char* text;
    DWORD style;
    DWORD ex_style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units, kept as given
    bool hidden = false;                 // made without WS_VISIBLE
};

struct DialogTemplate {
    const char* caption;
    DWORD style;
    DWORD ex_style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::vector<DialogItemTemplate> items;
    LPCSTR menu = nullptr;  // a menu resource of the same instance, or null
};

// Registers a template under (instance, name). The template is copied.
void RegisterDialogTemplate(HINSTANCE instance, LPCSTR name, const DialogTemplate& tmpl);

INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                       LPARAM param);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner,
                               DLGPROC proc, LPARAM param);
inline INT_PTR DialogBox(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc) {
    return DialogBoxParam(instance, template_name, owner, proc, 0);
}
HWND CreateDialogParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                       LPARAM param);
HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner,
                               DLGPROC proc, LPARAM param);
inline HWND CreateDialog(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc) {
    return CreateDialogParam(instance, template_name, owner, proc, 0);
}
// Ends a modal dialog with `result` (its loop returns it), or hides a
// modeless one.
BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog class's procedure: calls the dialog procedure, and without an
// answer from it: WM_CLOSE posts WM_COMMAND IDCANCEL; everything else goes to
// DefWindowProc.
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
// There is no keyboard: a message for the dialog or one of its controls is
// dispatched (TRUE); any other is left to the caller (FALSE).
BOOL IsDialogMessage(HWND dialog, MSG* msg);

HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPSTR text, int max_chars);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
// Blanks around the number are allowed; anything else, or a number out of
// range, gives 0 with *translated FALSE.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam);

namespace mv::ui {
// Dialog facts the automation interface reports.
bool is_dialog(HWND hwnd);
bool is_modal_dialog(HWND hwnd);
}  // namespace mv::ui
