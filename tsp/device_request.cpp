/*
 * Forwards to the one shared hidden link: a request goes out in the link's own argument order, and
 * the link test turns nonzero into true.
 */
#include "tsp/device_request.h"

#include "common/command_block.h"
#include "tsp/hidden_link.h"

namespace mv::tsp {

LONG SendDeviceRequest(DWORD command, DWORD parameter, LONG default_result, const void* data,
                       DWORD length) {
    return TheHiddenLink().SendHiddenRequest(request_class::kCommand, default_result, command,
                                             parameter, data, length);
}

bool DeviceLinkUp() {
    return TheHiddenLink().EnsureHiddenLink() != 0;
}

}  // namespace mv::tsp
