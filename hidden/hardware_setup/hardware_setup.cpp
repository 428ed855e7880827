#include "hidden/hardware_setup/hardware_setup.h"

#include "hidden/log/hide_log.h"

namespace mv::hidden {

void HardwareSetup::first_run_check(bool) {
    if (state_.com_port == 99) hide_log("!*** Device not configured ***");
}

void HardwareSetup::repair_device_class_keys() {}

}  // namespace mv::hidden
