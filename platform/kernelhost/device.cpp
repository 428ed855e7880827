/*
 * Decides from a file's access bits whether it may read or write, and sends a request to the
 * device's handler for its kind.
 */
#include "platform/kernelhost/device.h"

#include "platform/devio/devio.h"

namespace mv::khost {

// One matching bit is enough, so a file opened with GENERIC_ALL alone can read.
bool FileObject::can_read() const {
    return (access_ & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
}

bool FileObject::can_write() const {
    return (access_ & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
}

void Device::dispatch(const RequestPtr& request) {
    switch (request->major()) {
        case Major::Create:
            on_create(request);
            break;
        case Major::Cleanup:
            on_cleanup(request);
            break;
        case Major::Close:
            on_close(request);
            break;
        case Major::Read:
            on_read(request);
            break;
        case Major::Write:
            on_write(request);
            break;
        case Major::DeviceControl:
            on_device_control(request);
            break;
        case Major::Pnp:
        case Major::Power:
            // No handler exists for these kinds, so they are completed here and do not stay
            // pending.
            request->complete(STATUS_NOT_SUPPORTED);
            break;
    }
}

}  // namespace mv::khost
