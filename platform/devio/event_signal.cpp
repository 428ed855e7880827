#include "platform/devio/event_signal.h"

#include "platform/kobj/kernel_objects.h"

// The kernel-object facility is being built beside this one: until it is in
// every program, its event functions are taken when present.
BOOL SetEvent(HANDLE event) __attribute__((weak));
BOOL ResetEvent(HANDLE event) __attribute__((weak));

namespace mv::platform::devio {

void set_event(HANDLE event) {
    if (SetEvent) SetEvent(event);
}

void reset_event(HANDLE event) {
    if (ResetEvent) ResetEvent(event);
}

}  // namespace mv::platform::devio
