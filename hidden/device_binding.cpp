/*
 * Keeps a record of what was asked of the device in atomic flags, so they can be read from other
 * threads. send() updates the flags and answers at once. The USB flag is not touched by send();
 * the caller loads or unloads the library in a separate call.
 */
#include "hidden/device_binding.h"

#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "hidden/hide_log.h"

namespace mv::hidden {

LONG DeviceBinding::send(DWORD command, DWORD parameter) {
    switch (command) {
        case wave_command::kOpenCom:
        case wave_command::kOpenForQuery:
            // A flag and not a count: one close clears it however many opens came before, so
            // counting holders is left to the caller.
            taken_ = true;
            break;
        case wave_command::kCloseCom:
        case wave_command::kCloseAfterQuery:
            taken_ = false;
            break;
        case wave_command::kSuspendCom:
            suspended_ = true;
            break;
        case wave_command::kResumeCom:
            suspended_ = false;
            break;
        case wave_command::kHiddenHandle:
            hidden_window_ = parameter;
            break;
        case device_command::kQueryHookStatus:
        case device_command::kQueryHeadsetStatus:
        case device_command::kQueryRegister40:
        case device_command::kQueryRegister56:
        case device_command::kQueryRegister72:
        case device_command::kQueryRegister88:
            return kNoReply;
        default:
            break;
    }
    return 0;
}

void DeviceBinding::load_pvdrv() {
    pvdrv_loaded_ = true;
}
void DeviceBinding::unload_pvdrv() {
    pvdrv_loaded_ = false;
}
void DeviceBinding::load_usb_library() {
    usb_loaded_ = true;
}

void DeviceBinding::unload_usb_library() {
    // exchange() clears the flag and returns its old value, so a repeated unload logs nothing.
    if (usb_loaded_.exchange(false)) hide_log("!**** USB dll freed ! ****");
}

void DeviceBinding::close_mixer() {}

}  // namespace mv::hidden
