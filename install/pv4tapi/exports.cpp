// The exports of the installer support library, with their ordinals.
#include "common/administrator_check.h"
#include "install/pv4tapi/pv4tapi.h"
#include "platform/core/win_errors.h"
#include "platform/loader/export_ordinals.h"
#include "platform/loader/library.h"
#include "platform/mm/mmsystem.h"
#include "tsp/family_name.h"

namespace mv::pv4tapi {
namespace {
// Stays null until DllMain stores the handle at process attach.
HINSTANCE g_module = 0;
}  // namespace

void set_module(HINSTANCE module) {
    g_module = module;
}
HINSTANCE module() {
    return g_module;
}

}  // namespace mv::pv4tapi

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) mv::pv4tapi::set_module(instance);
    return TRUE;
}

LONG CheckIfAdministrator() {
    return mv::win32::check_if_administrator() ? 1 : 0;
}

// Looks through the wave output devices and stops at the first whose name belongs to the family;
// no devices at all gives 0.
LONG CheckIfDriversInstalled() {
    const UINT count = waveOutGetNumDevs();
    for (UINT device = 0; device < count; ++device) {
        WAVEOUTCAPS caps{};
        // A device that cannot be queried is skipped, so it does not hide a later match.
        if (waveOutGetDevCaps(device, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        // One character longer than the source field and zero-filled, so a name that fills the
        // field completely still ends in a zero.
        char name[sizeof caps.szPname + 1] = {};
        for (std::size_t i = 0; i < sizeof caps.szPname && caps.szPname[i]; ++i)
            name[i] = caps.szPname[i];
        if (mv::tsp::IsFamilyDeviceName(name)) return 1;
    }
    return 0;
}

LONG CheckIfTapi21() {
    // A null provider file limits the shared steps to initialising and shutting down, so nothing
    // is registered.
    return mv::pv4tapi::use_telephony(nullptr);
}

LONG InstallBrennix() {
    mv::pv4tapi::set_uninstall_command();
    return 0;
}

LONG InstallVuDov() {
    // The provider is looked up before it is added, so a repeated call finds the existing entry.
    return mv::pv4tapi::use_telephony(mv::pv4tapi::kIpProviderFile);
}

LONG InstallPvTsp() {
    return mv::pv4tapi::use_telephony(mv::pv4tapi::kProviderFile);
}

// The library's ordinals.
extern const MvExportOrdinal MvExportOrdinals[] = {{1, "CheckIfAdministrator"},
                                                   {2, "CheckIfDriversInstalled"},
                                                   {3, "CheckIfTapi21"},
                                                   {4, "InstallBrennix"},
                                                   {5, "InstallVuDov"},
                                                   {6, "InstallPvTsp"},
                                                   {0, nullptr}};

}  // extern "C"
