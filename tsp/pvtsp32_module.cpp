// PvTsp32: the TAPI service provider. Its library entry: at load it maps the
// hidden application's event record, hands the link what its threads run
// (the device event handler, the delayed actions and the one-second tick)
// and loads its icons (a record that cannot be mapped refuses the load); at
// unload it takes the link down and lets all of it go.
#include "platform/loader/library.h"
#include "tsp/delayed_action_event.h"
#include "tsp/device_event_handler.h"
#include "tsp/hidden_link.h"
#include "tsp/model_icons.h"
#include "tsp/provider_module.h"

extern "C" BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    using namespace mv::tsp;
    if (reason == DLL_PROCESS_ATTACH) {
        SetProviderModule(module);
        if (!TheHiddenLink().Attach()) return FALSE;
        TheHiddenLink().SetDeviceEventHandler(DeviceEventHandler);
        InstallDelayedActions();
        LoadModelIcons(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        DestroyModelIcons();
        TheHiddenLink().Detach();
        SetProviderModule(0);
    }
    return TRUE;
}
