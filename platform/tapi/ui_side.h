// The UI side of the providers, in the calling application's process: the
// UI library a provider names (TSPI_providerUIIdentify, asked of the service)
// is loaded by that full path here, its TUISPI_ entry point called with the
// UI callback, and the library let go again. The callback carries its block
// synchronously to TSPI_providerGenericDialogData in the service and back.
#pragma once

#include <functional>
#include <string>

#include "platform/tapi/tapi_wire.h"
#include "platform/tapi/tspi.h"

namespace mv::tapi::app {

// Runs `call` with the UI library of the object (a line or phone device id,
// a listed provider's id, or, with `file`, a provider being installed under
// `value`). `missing` is answered when the provider names no UI library
// or the library lacks the entry point `entry`.
LONG with_ui_library(wire::UiObject kind, DWORD value, const std::string& file, const char* entry,
                     LONG missing, const std::function<LONG(void* entry_point)>& call);

// The callback handed to the TUISPI_ entry points.
LONG ui_callback(DWORD_PTR object, DWORD type, LPVOID params, DWORD size);

}  // namespace mv::tapi::app
