// The provider's dialog side: what its TUISPI_ entry points do, in the
// process of the application that installs, configures or removes the
// provider or asks for a line's configuration dialog (the deliverable
// exports them under their TUISPI_ names). They reach the running provider
// only through the UI callback with the generic dialog block and write the
// registry themselves.
#pragma once

#include "platform/tapi/tapi.h"
#include "platform/tapi/tspi.h"

namespace mv::tsp {

LONG UiProviderInstall(TUISPIDLLCALLBACK callback, HWND owner, DWORD provider_id);
LONG UiProviderConfig(TUISPIDLLCALLBACK callback, HWND owner, DWORD provider_id);
LONG UiProviderRemove(TUISPIDLLCALLBACK callback, HWND owner, DWORD provider_id);
LONG UiLineConfigDialog(TUISPIDLLCALLBACK callback, DWORD device, HWND owner, LPCWSTR device_class);
LONG UiLineConfigDialogEdit(TUISPIDLLCALLBACK callback, DWORD device, HWND owner,
                            LPCWSTR device_class, LPVOID config_in, DWORD size,
                            LPVARSTRING config_out);
LONG UiPhoneConfigDialog(TUISPIDLLCALLBACK callback, DWORD device, HWND owner,
                         LPCWSTR device_class);

}  // namespace mv::tsp
