// The progress dialog of the deferred run at the log-on.
#include <string>

#include "install/uninst/deferred_run.h"
#include "install/uninst/dialog_templates.h"
#include "install/uninst/uninstall_app.h"
#include "platform/core/win_errors.h"
#include "platform/window/window.h"

namespace mv::uninst {
namespace {

constexpr UINT_PTR kStartTimer = 1;
// The removal blocks the dialog's thread, so it starts from a timer, which gives the dialog 2
// seconds to appear with its first text.
constexpr UINT kStartDelayMs = 2000;

struct ProgressDialog {
    HINSTANCE instance = 0;
    std::string list_path;
};

INT_PTR progress_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        // Messages can arrive before WM_INITDIALOG has stored the pointer; the timer branch
        // therefore tests it for null.
        SetWindowLongPtr(h, DWLP_USER, l);
        set_dialog_icons(h, reinterpret_cast<ProgressDialog*>(l)->instance);
        SetDlgItemText(h, kProgressStatus, "Completing Mervanto removal, please wait...");
        SetTimer(h, kStartTimer, kStartDelayMs, nullptr);
        return TRUE;
    }
    auto* self = reinterpret_cast<ProgressDialog*>(GetWindowLongPtr(h, DWLP_USER));
    if (m == WM_TIMER && w == kStartTimer && self) {
        // A window timer repeats until killed. Killing it before the long work keeps a second tick
        // from starting the removal again.
        KillTimer(h, kStartTimer);
        SetDlgItemText(h, kProgressStatus, "Removing files/directories...");
        run_deferred_removal(self->list_path);
        SetDlgItemText(h, kProgressStatus, "Uninstallation done !");
        EndDialog(h, IDOK);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

INT_PTR run_progress_dialog(HINSTANCE instance, const std::string& list_path) {
    // A local is enough here: DialogBoxParam returns only after the dialog has ended, so the
    // pointer stays valid throughout.
    ProgressDialog d{instance, list_path};
    return DialogBoxParam(instance, MAKEINTRESOURCE(kProgressDialog), 0, progress_proc,
                          reinterpret_cast<LPARAM>(&d));
}

}  // namespace mv::uninst
