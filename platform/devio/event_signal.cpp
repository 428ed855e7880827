/*
 * Passes event changes on to SetEvent and ResetEvent without using their results.
 */
#include "platform/devio/event_signal.h"

#include "platform/kobj/kernel_objects.h"

namespace mv::platform::devio {

void set_event(HANDLE event) {
    SetEvent(event);
}

void reset_event(HANDLE event) {
    ResetEvent(event);
}

}  // namespace mv::platform::devio
