// Hardware detection and configuration: the first-run check at start and when
// the tray icon is added late, and the repair of the device class keys on
// Windows 95 and 98. This build has no detection yet: the first-run check
// logs that the device is not configured when "Com-Port" is 99.
#pragma once

#include "hidden/settings/app_state.h"

namespace mv::hidden {

class HardwareSetup {
  public:
    explicit HardwareSetup(AppState& state) : state_(state) {}
    void first_run_check(bool run_detection);
    void repair_device_class_keys();

  private:
    AppState& state_;
};

}  // namespace mv::hidden
