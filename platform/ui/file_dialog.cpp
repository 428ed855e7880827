/*
 * Runs a modal save dialog built in memory and turns the typed name into a path in the caller's
 * buffer. GetSaveFileName hands a state on its own stack to the dialog procedure, which presets
 * the name field and, on OK, copies the field's text into that state. The extension and the length
 * are dealt with after the dialog has closed, so the caller's buffer is written only on success.
 */
#include "platform/ui/file_dialog.h"

#include <cstring>
#include <string>

#include "platform/ui/controls.h"

namespace {

struct FileDialogState {
    OPENFILENAME* ofn;
    std::string chosen;
};

INT_PTR file_dialog_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<FileDialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            // Later messages do not carry the state, so its pointer is kept in the dialog itself
            // and read back at the top of the procedure.
            SetWindowLongPtr(dialog, DWLP_USER, lparam);
            state = reinterpret_cast<FileDialogState*>(lparam);
            if (state->ofn->lpstrFile != nullptr)
                SetDlgItemText(dialog, kFileDialogNameId, state->ofn->lpstrFile);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK) {
                char name[1024] = {};
                GetDlgItemText(dialog, kFileDialogNameId, name, sizeof name);
                state->chosen = name;
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wparam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

BOOL GetSaveFileName(OPENFILENAME* ofn) {
    if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return FALSE;
    DialogTemplate t{ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "Save As",
                     DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                     0,
                     0,
                     0,
                     220,
                     60,
                     {}};
    t.items = {
        {IDC_STATIC, WC_STATIC, "File name:", SS_LEFT, 0, 7, 9, 40, 8},
        {kFileDialogNameId, WC_EDIT, "", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 0, 50, 7, 163,
         12},
        {IDOK, WC_BUTTON, "&Save", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 108, 38, 50, 14},
        {IDCANCEL, WC_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 163, 38, 50, 14},
    };
    FileDialogState state{ofn, {}};
    if (DialogBoxIndirectParam(0, &t, ofn->hwndOwner, file_dialog_proc,
                               reinterpret_cast<LPARAM>(&state)) != IDOK)
        return FALSE;
    std::string name = state.chosen;
    if (name.empty()) return FALSE;
    // A dot counts as an extension only in the last path component: in "C:\a.b\log" the dot (4)
    // lies before the last slash (6), so with "txt" the name becomes "C:\a.b\log.txt".
    const std::size_t slash = name.find_last_of("\\/");
    const std::size_t dot = name.find_last_of('.');
    if (ofn->lpstrDefExt != nullptr && ofn->lpstrDefExt[0] != '\0' &&
        (dot == std::string::npos || (slash != std::string::npos && dot < slash)))
        name += std::string(".") + ofn->lpstrDefExt;
    // Measured with the added extension and the closing zero: an nMaxFile of 8 takes 7 characters.
    if (name.size() + 1 > ofn->nMaxFile) return FALSE;
    std::memcpy(ofn->lpstrFile, name.c_str(), name.size() + 1);
    return TRUE;
}
