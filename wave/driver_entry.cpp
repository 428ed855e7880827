// PvWave32: the wave and mixer driver's entry points.
#include "platform/loader/library.h"
#include "platform/mm/mmddk.h"
#include "wave/driver_state.h"
#include "wave/ip_bridge.h"
#include "wave/trace.h"
#include "wave/wave_messages.h"
#include "wave/wave_streams.h"

namespace mv::wave {

LRESULT driver_message(UINT msg, LPARAM param1, LPARAM param2) {
    constexpr DWORD kOpenDialog = 4099;
    switch (msg) {
        case DRV_LOAD:  // the rate tables are built with the library
        case DRV_ENABLE:
        case DRV_OPEN:
        case DRV_CLOSE:
        case DRV_DISABLE:
        case DRV_FREE:
            return 1;
        case DRV_CONFIGURE:
            if (!suspended()) tell_hidden(kOpenDialog, 1, true);
            return 0;
        case DRV_QUERYCONFIGURE:
            return hidden_window_known() && !suspended() ? 1 : 0;
        case DRV_INSTALL:
            return DRVCNF_RESTART;
        default:
            return DefDriverProc(0, 0, msg, param1, param2);
    }
}

}  // namespace mv::wave

using namespace mv::wave;

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return attach_process(instance) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH) detach_process();
    return TRUE;
}

extern "C" LRESULT DriverProc(DWORD_PTR, HDRVR, UINT msg, LPARAM param1, LPARAM param2) {
    return driver_message(msg, param1, param2);
}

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

extern "C" DWORD mxdMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2) {
    if (!driver_attached()) return MMSYSERR_NOTENABLED;
    if (device != 0) return MMSYSERR_BADDEVICEID;
    return mixer_message(msg, instance, param1, param2);
}
