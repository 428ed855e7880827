// The provider as a whole in TAPI's service process: device enumeration,
// initialisation and shutdown, the TSPI version negotiation, the UI
// library's name and the generic dialog block by which the dialog side
// reads and changes the running provider. The provider serves one line and
// one phone.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"

namespace mv::tsp {

LONG ProviderEnumDevices(DWORD permanent_provider_id, LPDWORD lines, LPDWORD phones);
LONG ProviderInit(DWORD tspi_version, DWORD permanent_provider_id, DWORD line_device_base,
                  DWORD phone_device_base, ASYNC_COMPLETION completion);
// Stops the link (and waits for its threads) before it closes the dialing
// event that those threads use.
LONG ProviderShutdown(DWORD tspi_version, DWORD permanent_provider_id);
// The full path of the provider's module, for TAPI to load as its UI
// library (at most 260 characters and the terminator).
LONG ProviderUIIdentify(WCHAR* ui_library_name);

LONG LineNegotiateTspiVersion(DWORD device_id, DWORD low, DWORD high, LPDWORD version);
// Stores a version only while none was negotiated; refuses a range that
// leaves out the version in force.
LONG PhoneNegotiateTspiVersion(DWORD device_id, DWORD low, DWORD high, LPDWORD version);

// The service side of the generic dialog block (object types 1: line, 3:
// provider). A block whose size, given or stored, is not 292 is left
// untouched with LINEERR_INVALPARAM.
LONG ProviderGenericDialogData(DWORD_PTR object_id, DWORD object_type, void* params, DWORD size);

bool ProviderInitialised();
// The permanent provider ID the line object holds (0 before any load).
DWORD LinePermanentProviderId();
// Loads the provider settings for the ID into the line and phone objects
// and sets the pass-through modem up for the stored entry.
void ApplyProviderSettings(DWORD permanent_provider_id);

}  // namespace mv::tsp
