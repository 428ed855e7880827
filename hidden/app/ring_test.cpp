/*
 * Runs one blocking ring test over a DeviceBinding, reporting through Dialogs. Once the open
 * succeeds, both hook outcomes pass through the same idle switch and close.
 */
#include "hidden/app/ring_test.h"

#include "common/device_command_codes.h"
#include "common/device_replies.h"
#include "common/system_commands.h"
#include "hidden/binding/device_binding.h"
#include "hidden/ui/dialogs.h"
#include "platform/kobj/kernel_objects.h"

namespace mv::hidden {

void run_ring_test(DeviceBinding& device, Dialogs& dialogs) {
    namespace dc = device_command;
    // A non-zero result means the open failed; returning here skips the close, as nothing was
    // opened.
    if (device.send(wave_command::kOpenCom, 0) != 0) {
        dialogs.warning("ERROR - Could not open device !");
        return;
    }
    device.send(dc::kSwitchPhoneIp, 0);
    Sleep(300);
    const DWORD hook = static_cast<DWORD>(device.send(dc::kQueryHookStatus, 0));
    if (hook_status_on_hook(hook)) {
        device.send(dc::kStartRingingSet, 0);
        // The ringing lasts until this call returns, so the box has to block.
        dialogs.information("Click \"OK\" to stop...");
        device.send(dc::kStopRingingSet, 0);
    } else {
        dialogs.warning("ERROR - Handset must be on hook !");
    }
    device.send(dc::kSwitchIdle, 0);
    device.send(wave_command::kCloseCom, 0);
}

}  // namespace mv::hidden
