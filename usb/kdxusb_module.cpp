// KdxUSB: the device API library of the USB models. Its entry point: at
// load it looks for the debug window; at unload it stops its threads and
// lets go of the device and the single-process guard.
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/library.h"
#include "usb/debug_log.h"
#include "usb/device_state_window.h"
#include "usb/library.h"

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    using namespace mv::kdxusb;
    if (reason == DLL_PROCESS_ATTACH) {
        set_module_instance(instance);
        if (find_debug_window())
            log_line("» KdxUSB.DLL DLL_PROCESS_ATTACH. ProcessID %u",
                     static_cast<unsigned>(GetCurrentProcessId()));
    } else if (reason == DLL_PROCESS_DETACH) {
        library().process_detach();
    }
    return TRUE;
}
