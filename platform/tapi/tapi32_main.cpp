// The library's entry point: when it is unloaded, its connection to the
// service ends and its reader thread is waited for, and its applications'
// windows go, so that no code of the library runs after it has gone.
#include "platform/loader/library.h"
#include "platform/tapi/app_link.h"
#include "platform/tapi/app_state.h"

extern "C" BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        mv::tapi::app::close_link();
        mv::tapi::app::remove_all_apps();
    }
    return TRUE;
}
