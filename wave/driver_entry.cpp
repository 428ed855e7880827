// PvWave32: the wave and mixer driver's entry points.
#include "platform/loader/library.h"
#include "platform/mm/mmddk.h"
#include "wave/driver_state.h"
#include "wave/ip_bridge.h"
#include "wave/wave_messages.h"

using namespace mv::wave;

// A failed attach answers FALSE, which makes the loader give the library up. Thread notices fall
// through to TRUE, as the driver keeps nothing per thread here.
extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return attach_process(instance) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH) detach_process();
    return TRUE;
}

extern "C" LRESULT DriverProc(DWORD_PTR, HDRVR, UINT msg, LPARAM param1, LPARAM param2) {
    return driver_message(msg, param1, param2);
}

// Until attach_process has mapped the shared record the handlers have nothing to work on, so the
// message is refused before the device number is looked at. Device 0 goes to the wave handlers;
// any other number goes to the IP bridge, which is not told the number.
extern "C" DWORD wodMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2) {
    if (!driver_attached()) return MMSYSERR_NOTENABLED;
    if (device != 0) return ip_wave_out_message(msg, instance, param1, param2);
    return wave_out_message(msg, instance, param1, param2);
}

extern "C" DWORD widMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2) {
    if (!driver_attached()) return MMSYSERR_NOTENABLED;
    if (device != 0) return ip_wave_in_message(msg, instance, param1, param2);
    return wave_in_message(msg, instance, param1, param2);
}

// The mixer has no second handler: number 1, which the wave entries would give to the bridge, is a
// bad device here.
extern "C" DWORD mxdMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2) {
    if (!driver_attached()) return MMSYSERR_NOTENABLED;
    if (device != 0) return MMSYSERR_BADDEVICEID;
    return mixer_message(msg, instance, param1, param2);
}
