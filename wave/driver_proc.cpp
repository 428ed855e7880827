// DriverProc's messages.
#include "platform/mm/mmddk.h"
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
            // The dialog is asked of the hidden application by code 4099; while suspended nothing
            // is asked, and the answer is 0 either way.
            if (!suspended()) tell_hidden(kOpenDialog, 1, true);
            return 0;
        case DRV_QUERYCONFIGURE:
            return hidden_window_known() && !suspended() ? 1 : 0;
        case DRV_INSTALL:
            return DRVCNF_RESTART;
        default:
            // The system's default handler answers the rest. DriverProc does not pass its driver
            // id and handle on, so both are given as 0.
            return DefDriverProc(0, 0, msg, param1, param2);
    }
}

}  // namespace mv::wave
