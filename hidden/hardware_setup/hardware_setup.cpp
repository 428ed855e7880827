/*
 * Joins the set-up to the rest of the application through optional hooks, and runs the set-up
 * dialog and the first-run step on top of them. set_context has to come first, since it stores the
 * module that the dialogs are created from and registers their templates. The dialog's outcome
 * comes back in location_set_, not in the answer of the dialog loop. A missing hook is skipped or
 * counts as 0.
 */
#include "hidden/hardware_setup/hardware_setup.h"

#include "common/os_class.h"
#include "common/wm_user2_codes.h"
#include "hidden/hardware_setup/kernel_driver_keys.h"
#include "hidden/hardware_setup/location_entries.h"
#include "hidden/hardware_setup/setup_templates.h"

namespace mv::hidden {

void HardwareSetup::set_context(SetupContext ctx, HINSTANCE instance) {
    ctx_ = std::move(ctx);
    instance_ = instance;
    register_setup_templates(instance);
}

LRESULT HardwareSetup::run_setup_dialog() {
    const int tmpl =
        state_.detection_mode ? setup_template::kSetupUnattended : setup_template::kSetup;
    // A dialog that a quit message ended set nothing, though its loop
    // answers 0.
    location_set_ = false;
    DialogBoxParam(instance_, MAKEINTRESOURCE(tmpl), state_.window, setup_proc,
                   reinterpret_cast<LPARAM>(this));
    return location_set_ ? 0 : -1;
}

LONG HardwareSetup::check_com(LONG port) {
    return ctx_.check_com ? ctx_.check_com(port) : 0;
}

void HardwareSetup::first_run_configuration(bool run_detection) {
    // Without the tray hook the icon counts as not shown, so nothing is registered or searched.
    if (!(ctx_.tray_shown && ctx_.tray_shown()) || state_.com_port != kComPortNotConfigured) return;
    if (win32::os_is_nt_family()) RegisterKernelDriver();
    if (!run_detection) return;
    // The dialog selector returns before the version is asked, so the query meets whatever
    // location the detection left. Its answer is not used here.
    if (ctx_.open_dialog) ctx_.open_dialog(wm_user2::kDialogDetection);
    if (ctx_.version_word) ctx_.version_word(2);
}

}  // namespace mv::hidden
