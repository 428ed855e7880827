/*
 * Opens the settings dialogs by selector and does the steps around the hardware set-up. open()
 * hands each request to a dialog's own opener or to a hook of the UiContext; where a command, the
 * set-up or the IP configuration has no hook, the answer is -1. set_context() comes first, since
 * it stores that context and registers the templates. enter_hardware_setup() and
 * leave_hardware_setup() are a pair around the shared AppState: the first suspends the port, the
 * second resumes it.
 */
#include "hidden/ui/dialogs.h"

#include "common/model_name.h"
#include "common/os_class.h"
#include "common/program_paths.h"
#include "common/system_commands.h"
#include "common/wm_user2_codes.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/dialog_templates.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

constexpr const char* kTitle = "Mervanto";
constexpr const char* kSetupTitle = "Mervanto device setup:";
constexpr const char* kPrivileges =
    "Sorry - you need \"Administrator\" or \"Power User\" privileges to perform this "
    "operation.\n\nPlease consult your system administrator.";
constexpr const char* kOnlyAdministrator =
    "ERROR - Only the administrator can perform this operation !";
constexpr const char* kAnotherApplication =
    "Another application is using the device.\n\nStop this other application and then try "
    "activating 'H/W Configuration' again.";
constexpr const char* kAutoStartQuestion =
    "To make IP calls from your telephone set, you need to turn the Mervanto device ON.\n\nYou "
    "can do it manually by selecting 'Turn device ON' from the Mervanto menu\n(to display the "
    "menu - click the Mervanto icon on your taskbar),\nor clicking the 'ON' button in the "
    "'Volume/Gain Controls' dialog.\n\nYou can also set the Mervanto device to be turned ON "
    "automatically when\nyou turn on your computer.\n\nDo you want to turn the Mervanto ON "
    "automatically ?";
constexpr const char* kMachineKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";

}  // namespace

void Dialogs::set_context(const UiContext* ctx, HINSTANCE instance,
                          std::function<std::string()> model_name) {
    ctx_ = ctx;
    instance_ = instance;
    model_name_ = std::move(model_name);
    // The TAPI driver configuration's spins are common controls.
    const INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX),
                                   ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    register_dialog_templates(instance);
    // The call dialog gets the member, because the parameter has been moved from by now and its
    // content is unspecified.
    call_.set_context(ctx, instance, model_name_);
}

// Answers -1 when there is no hook. enter_hardware_setup() takes -1 as a free port, so the set-up
// can go on without one.
LONG Dialogs::send(DWORD command, DWORD parameter) const {
    return ctx_ && ctx_->send ? ctx_->send(command, parameter) : -1;
}

bool Dialogs::ip_app_installed() const {
    std::string path;
    return win32::ip_app_program(path) != 0;
}

bool Dialogs::family8() const {
    return model_family_of(read_setting(Setting::DeviceModel)) == model_family::kJr;
}

LRESULT Dialogs::open(DWORD selector) {
    switch (selector) {
        case wm_user2::kDialogSetup:
            return setup_dialog(false);
        case wm_user2::kDialogVolume:
            if (usb_device()) return 0;
            return volume_dialog_open_or_front();
        case wm_user2::kDialogDetection:
            // Detection mode is left as it was on NT 4. The port is then set to 0 and published
            // before the set-up starts, so that users of the old port learn of the change first.
            if (!win32::os_is_nt4()) state_.detection_mode = true;
            state_.com_port = 0;
            if (ctx_ && ctx_->publish_com_port) ctx_->publish_com_port();
            // A stored 99 is kept; any other value falls back to 0.
            if (read_setting(Setting::EnableManualConfiguration) != 99)
                write_setting(Setting::EnableManualConfiguration, 0);
            write_setting(Setting::ComAddress, 0);
            write_setting(Setting::ComIrq, 0);
            return setup_dialog(true);
        case kDialogTapiConfiguration:
            return tapi_configuration();
        case kDialogIpConfiguration0:
        case kDialogIpConfiguration1: {
            const LRESULT r = ctx_ && ctx_->ip_configure
                                  ? ctx_->ip_configure(selector == kDialogIpConfiguration0 ? 0 : 1)
                                  : -1;
            // The default handler is read again whatever the configuration answered, since it may
            // have changed meanwhile. The question that follows does not alter the result, which
            // was taken before.
            if (ctx_ && ctx_->reread_default_handler) ctx_->reread_default_handler();
            auto_start_question();
            return r;
        }
        default:
            return 0;
    }
}

bool Dialogs::machine_key_writable() const {
    HKEY key = 0;
    // Asking for KEY_WRITE is the test itself: an account without that right gets an error here.
    // The call also creates the key when it does not exist yet, and the handle is closed at once.
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void Dialogs::privileges_message() {
    MessageBox(state_.window, kPrivileges, kTitle, MB_OK | MB_ICONINFORMATION);
}

// The hardware set-up dialog itself is the hardware configuration's
// (126 in detection mode, else 112); without it the set-up answers as
// cancelled.
LRESULT Dialogs::setup_dialog(bool) {
    if (!state_.device_enabled) {
        if (state_.end_after_setup) PostQuitMessage(0);
        return 0;
    }
    // A second request while the set-up is still running ends here with 0, so the flag must be
    // cleared again as soon as the hook returns.
    if (setup_open_) return 0;
    if (!machine_key_writable()) {
        privileges_message();
        return 0;
    }
    setup_open_ = true;
    const LRESULT r = ctx_ && ctx_->hardware_setup ? ctx_->hardware_setup() : -1;
    setup_open_ = false;
    // An answer of 0 can only come from the hook, so ctx_ is known to be set inside this block.
    if (r == 0) {
        refresh_volume_dialog();
        if (ctx_->version_word) ctx_->version_word(0);
    }
    if (state_.end_after_setup) PostQuitMessage(0);
    return r;
}

int Dialogs::enter_hardware_setup() {
    // Resuming is barred from here until leave_hardware_setup(); each path that returns 0 lifts
    // the bar itself.
    state_.resume_allowed = false;
    const LONG r = send(wave_command::kSuspendCom, state_.com_port);
    // 0, -1 and -2 all let the set-up proceed. Any other code is logged and refused, and only 65
    // also brings up a message.
    if (r == 0 || r == -1 || r == -2) {
        // On the NT family the driver service must stop too. If it does not, the port just
        // suspended is resumed before the message appears, so that a refused set-up leaves it
        // working.
        if (win32::os_is_nt_family() &&
            !(ctx_ && ctx_->stop_driver_service && ctx_->stop_driver_service())) {
            send(wave_command::kResumeCom, state_.com_port);
            state_.resume_allowed = true;
            MessageBox(state_.window, kOnlyAdministrator, kSetupTitle,
                       MB_OK | MB_ICONERROR | MB_TOPMOST);
            return 0;
        }
        return 1;
    }
    hide_log("!XXXXXXXXXX PV_CMD_SUSPEND_COM returned %ld XXXXXXXXX", static_cast<long>(r));
    if (r == 65)
        MessageBox(state_.window, kAnotherApplication, kSetupTitle,
                   MB_OK | MB_ICONWARNING | MB_TOPMOST);
    state_.resume_allowed = true;
    return 0;
}

void Dialogs::leave_hardware_setup() {
    // Undoes the entry in reverse: the service runs again before the port is resumed.
    if (win32::os_is_nt_family() && ctx_ && ctx_->restart_driver_service)
        ctx_->restart_driver_service();
    send(wave_command::kResumeCom, state_.com_port);
    state_.resume_allowed = true;
}

void Dialogs::auto_start_question() {
    // 99 means not decided yet. Either answer replaces it with 1 or 0 in the state and in the
    // settings, so the question is not repeated. Without the IP application, or on the kJr family,
    // 99 stays and the question can still come later.
    if (state_.auto_start_device != 99) return;
    if (!ip_app_installed() || family8()) return;
    const int answer = MessageBox(state_.window, kAutoStartQuestion, kTitle,
                                  MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST);
    state_.auto_start_device = answer == IDYES ? 1 : 0;
    write_setting(Setting::AutoStartDevice, state_.auto_start_device);
}

void Dialogs::warning(const std::string& text) {
    hide_log("!%s", text.c_str());
}

int Dialogs::message_box(const std::string& text, UINT type) {
    return MessageBox(state_.window, text.c_str(), kTitle, type);
}

bool Dialogs::ask_yes_no(const std::string& text) {
    hide_log("!%s (no)", text.c_str());
    return false;
}

void Dialogs::information(const std::string& text) {
    hide_log(" %s", text.c_str());
}

}  // namespace mv::hidden
