// PvPhCtrl: the phone control's module - its class factory, unloading,
// self-registration and type library.
#include "phonectrl/hub_link.h"
#include "phonectrl/lmo_ctrl.h"
#include "phonectrl/lmo_ctrl_interface.h"
#include "phonectrl/lmo_type_library.h"
#include "platform/loader/library.h"

namespace mv::phonectrl {
namespace {

// The keys of the control: its two ProgIDs, and its class with the module
// as in-process server (apartment threaded), control, insertable, toolbox
// bitmap 200, status bits 132497 for the content aspect, type library and
// version.
constexpr const char* kRegistryScript = R"(
HKCR
{
    LmoCtrl.LmoCtrl.1 = s 'LmoCtrl Class'
    {
        CLSID = s '{85D78860-14B2-11D2-877F-0040950374CF}'
    }
    LmoCtrl.LmoCtrl = s 'LmoCtrl Class'
    {
        CLSID = s '{85D78860-14B2-11D2-877F-0040950374CF}'
    }
    NoRemove CLSID
    {
        ForceRemove '{85D78860-14B2-11D2-877F-0040950374CF}' = s 'LmoCtrl Class'
        {
            ProgID = s 'LmoCtrl.LmoCtrl.1'
            VersionIndependentProgID = s 'LmoCtrl.LmoCtrl'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            ForceRemove 'Control'
            ForceRemove 'Insertable'
            ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 200'
            'MiscStatus' = s '0'
            {
                '1' = s '132497'
            }
            'TypeLib' = s '{85D78852-14B2-11D2-877F-0040950374CF}'
            'Version' = s '1.0'
        }
    }
}
)";

}  // namespace

com::ServerModule& control_module() {
    static com::ServerModule module;
    return module;
}

}  // namespace mv::phonectrl

using namespace mv::phonectrl;

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) control_module().set_instance(instance);
    if (reason == DLL_PROCESS_DETACH) HubLink::instance().shutdown();
    return TRUE;
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != kClsidLmoCtrl) return CLASS_E_CLASSNOTAVAILABLE;
    return mv::com::class_factory(control_module(), create_lmo_ctrl, iid, object);
}

extern "C" HRESULT DllCanUnloadNow() {
    return lmo_ctrl_can_unload();
}

extern "C" HRESULT DllRegisterServer() {
    return control_module().register_server(kRegistryScript, lmo_type_library());
}

extern "C" HRESULT DllUnregisterServer() {
    return control_module().unregister_server(kRegistryScript, lmo_type_library());
}

extern "C" const mv::com::TypeLibrary* DllGetTypeLibrary() {
    return &lmo_type_library();
}
