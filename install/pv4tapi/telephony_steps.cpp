// The telephony part of the installer support library.
#include "common/tapi_provider_list.h"
#include "common/tapi_stubs.h"
#include "install/pv4tapi/pv4tapi.h"
#include "platform/paths/win_paths.h"

namespace mv::pv4tapi {
namespace {

namespace tapi = mv::tapi_stubs::pv4tapi;

// Events are not used.
void no_events(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// 0 when `file` is in the whole provider list or was added to it.
LONG register_provider(const char* file) {
    std::vector<win32::ListedProvider> providers;
    if (win32::read_provider_list(tapi::lineGetProviderList, kApiVersion, kProviderListBytes,
                                  &providers) != 0)
        return -1;
    for (const win32::ListedProvider& p : providers)
        if (mv::platform::equal_ignoring_case(p.file, file)) return 0;
    DWORD id = 0;
    return tapi::lineAddProvider(file, 0, &id) == 0 ? 0 : -1;
}

}  // namespace

LONG use_telephony(const char* provider_file) {
    HLINEAPP app = 0;
    DWORD devices = 0;
    DWORD version = kApiVersion;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
    if (tapi::lineInitializeEx(&app, module(), no_events, kAppName, &devices, &version, &params) !=
        0)
        return -1;
    LONG result = 0;
    if (provider_file) {
        result = register_provider(provider_file);
        if (result == 0) set_uninstall_command();
    }
    tapi::lineShutdown(app);
    return result;
}

}  // namespace mv::pv4tapi
