/*
 * Starts the uninstaller in the mode that the command line chose, and holds the check to pass
 * before a removal. run_uninstaller registers the dialog templates, then hands over to one dialog
 * or child routine and returns 0 whatever its outcome. may_start_removal is a separate gate that
 * run_uninstaller does not call itself.
 */
#include "install/uninst/uninstall_app.h"

#include "common/administrator_check.h"
#include "common/os_class.h"
#include "install/uninst/deferred_run.h"
#include "install/uninst/device_in_use.h"
#include "install/uninst/dialog_templates.h"
#include "install/uninst/pnp_devices.h"
#include "install/uninst/uninst_state.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/ui/message_box.h"

namespace mv::uninst {
namespace {

constexpr DWORD kAfterDeviceDialogMs = 100;

void device_mode(HINSTANCE instance) {
    if (!any_device_present()) {
        show_message(0, "No Mervanto Plug and Play information found.", MB_OK | MB_ICONINFORMATION);
        return;
    }
    const HWND main = state().main_window;
    // The main window is hidden while the device dialog runs and shown again before the restart
    // message, which it owns. Without a main window both steps are skipped.
    if (main) ShowWindow(main, SW_HIDE);
    const INT_PTR r = run_device_dialog(instance, main, false);
    Sleep(kAfterDeviceDialogMs);
    if (main) ShowWindow(main, SW_SHOW);
    if (r == IDOK) show_message(main, kRestartText, MB_OK | MB_ICONWARNING);
}

}  // namespace

bool may_start_removal(HWND owner) {
    // The administrator check applies to the NT family alone; on other systems the first test
    // already ends the condition.
    if (win32::os_is_nt_family() && !win32::check_if_administrator()) {
        show_message(owner, "Sorry - you need 'Administrator' privileges to uninstall.",
                     MB_OK | MB_ICONWARNING);
        return false;
    }
    // Each Retry asks the device again, with no limit on the tries. Cancel is the default button,
    // so a stray Enter ends the removal instead of repeating the question.
    while (is_device_in_use()) {
        if (show_message(owner,
                         "Sorry - the Mervanto device is turned ON or being used by another "
                         "application.\nPlease turn the device OFF and quit all other "
                         "applications, then try again.",
                         MB_RETRYCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDRETRY)
            return false;
    }
    return true;
}

int run_uninstaller(HINSTANCE instance, const CommandLine& line) {
    // Comes before the switch, so the templates are registered whichever mode opens a dialog.
    register_dialog_templates(instance);
    switch (line.mode) {
        case Mode::Components:
            run_component_dialog(instance);
            return 0;
        case Mode::Devices:
            device_mode(instance);
            return 0;
        case Mode::DeferredRun:
            run_progress_dialog(instance, line.list_path);
            return 0;
        case Mode::WaitingChild:
            // Missing arguments are passed as empty strings, so a short command line never indexes
            // past the end.
            run_waiting_child(line.args.empty() ? std::string() : line.args[0],
                              line.args.size() > 1 ? line.args[1] : std::string());
            return 0;
    }
    return 0;
}

}  // namespace mv::uninst
