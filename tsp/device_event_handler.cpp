#include "tsp/device_event_handler.h"

#include "tsp/event_wait.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"

namespace mv::tsp {

void DeviceEventHandler(DWORD, DWORD code, DWORD parameter, const BYTE*, DWORD) {
    const ProviderGuard guard;
    LogLineF(u" Got event: ;E%.08lx,%.08lx", code, parameter);
    WakeEventWaiters(code);
}

}  // namespace mv::tsp
