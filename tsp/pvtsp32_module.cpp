// PvTsp32: the TAPI service provider. Its library entry: at load it maps the
// hidden application's event record and loads its icons (a record that
// cannot be mapped refuses the load); at unload it takes the link down and
// lets all of it go.
#include "platform/loader/library.h"
#include "tsp/hidden_link.h"
#include "tsp/model_icons.h"
#include "tsp/provider_module.h"

extern "C" BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    using namespace mv::tsp;
    if (reason == DLL_PROCESS_ATTACH) {
        SetProviderModule(module);
        if (!TheHiddenLink().Attach()) return FALSE;
        LoadModelIcons(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        DestroyModelIcons();
        TheHiddenLink().Detach();
        SetProviderModule(0);
    }
    return TRUE;
}
