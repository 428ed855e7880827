#include "tsp/device_event_handler.h"

#include "tsp/remote_log.h"

namespace mv::tsp {

void DeviceEventHandler(DWORD, DWORD code, DWORD parameter, const BYTE*, DWORD) {
    LogLineF(u" Got event: ;E%.08lx,%.08lx", code, parameter);
}

}  // namespace mv::tsp
