// The telephony stubs of each deliverable (common/tapi_binding.h): one set
// per deliverable, each stub named and typed as its function, binding it on
// its first call. The stubs bind the library's functions by their plain
// names ("lineInitializeEx"), which take the platform's char strings.
#pragma once

#include "platform/tapi/tapi.h"

// The TAPI provider's dialog side.
namespace mv::tapi_stubs::pvtsp32 {
LONG lineInitialize(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback, LPCSTR app_name,
                    LPDWORD device_count);
LONG lineInitializeEx(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback,
                      LPCSTR friendly_app_name, LPDWORD device_count, LPDWORD api_version,
                      LINEINITIALIZEEXPARAMS* params);
LONG lineShutdown(HLINEAPP app);
LONG lineTranslateDialog(HLINEAPP app, DWORD device, DWORD api_version, HWND owner,
                         LPCSTR address_in);
}  // namespace mv::tapi_stubs::pvtsp32

// The hidden application.
namespace mv::tapi_stubs::pvhide32 {
LONG lineTranslateDialog(HLINEAPP app, DWORD device, DWORD api_version, HWND owner,
                         LPCSTR address_in);
}  // namespace mv::tapi_stubs::pvhide32

// The installer support library.
namespace mv::tapi_stubs::pv4tapi {
LONG lineAddProvider(LPCSTR provider_file, HWND owner, LPDWORD provider_id);
LONG lineGetProviderList(DWORD api_version, LINEPROVIDERLIST* list);
LONG lineInitializeEx(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback,
                      LPCSTR friendly_app_name, LPDWORD device_count, LPDWORD api_version,
                      LINEINITIALIZEEXPARAMS* params);
LONG lineShutdown(HLINEAPP app);
}  // namespace mv::tapi_stubs::pv4tapi

// The uninstaller.
namespace mv::tapi_stubs::pvuninst {
LONG lineGetProviderList(DWORD api_version, LINEPROVIDERLIST* list);
LONG lineRemoveProvider(DWORD provider_id, HWND owner);
}  // namespace mv::tapi_stubs::pvuninst

namespace mv::win32 {
// TAPI's dialing-properties dialog as the hidden application shows it:
// device 0, API version 2.0, no owner window and no address.
LONG show_dialing_properties();
}  // namespace mv::win32
