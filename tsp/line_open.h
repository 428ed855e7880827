// Opening and closing the provider's one line, and what TAPI sets on it
// between calls: status filters, media detection and modes, the terminal,
// call parameters, the application-specific value, extension versions,
// the device-specific commands of the PBX language and the current
// location. Each entry point takes the provider lock itself.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"
#include "platform/tapi/tspi.h"

namespace mv::tsp {

// Detection modes a line takes (interactive and automated voice, data
// modem, G3 fax, unknown) and the modes a call may monitor (without
// unknown).
inline constexpr DWORD kDetectableMediaModes = 0x3E;
inline constexpr DWORD kMonitorableMediaModes = 0x3C;
inline constexpr DWORD kTerminalModeBits = 0x78;
inline constexpr DWORD kMediaTerminalBits = 0xE0;

// The object a select names: the line (its handle), the address (ID 0) or
// the call (the `Active` one); the refusal is logged for `entry`.
LONG CheckLineSelect(const WCHAR* entry, HDRVLINE hdLine, DWORD address_id, HDRVCALL hdCall,
                     DWORD select);

LONG LineOpen(DWORD device_id, HTAPILINE htLine, LPHDRVLINE hdLine, DWORD tspi_version,
              LINEEVENT event_proc);
LONG LineClose(HDRVLINE hdLine);
LONG LineSetStatusMessages(HDRVLINE hdLine, DWORD line_states, DWORD address_states);
LONG LineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD media_modes);
LONG LineConditionalMediaDetection(HDRVLINE hdLine, DWORD media_modes);
LONG LineSetMediaMode(HDRVCALL hdCall, DWORD media_mode);
LONG LineMonitorMedia(HDRVCALL hdCall, DWORD media_modes);
LONG LineSetAppSpecific(HDRVCALL hdCall, DWORD value);
LONG LineSetTerminal(DRV_REQUESTID request, HDRVLINE hdLine, DWORD address_id, HDRVCALL hdCall,
                     DWORD select, DWORD terminal_modes, DWORD terminal_id, DWORD enable);
LONG LineSetCallParams(DRV_REQUESTID request, HDRVCALL hdCall, DWORD bearer_mode,
                       const LINEDIALPARAMS* dial_params);
LONG LineSendUserUserInfo(HDRVCALL hdCall);
LONG LineNegotiateExtVersion(DWORD device_id, DWORD tspi_version, DWORD low, DWORD high,
                             LPDWORD ext_version);
LONG LineSelectExtVersion(HDRVLINE hdLine, DWORD ext_version);
DWORD SelectedExtVersion();
LONG LineGetExtensionID(DWORD device_id, DWORD tspi_version, LPLINEEXTENSIONID extension_id);
// The parameters are 8-bit text compared within `size` bytes.
LONG LineDevSpecific(DRV_REQUESTID request, HDRVLINE hdLine, const void* params, DWORD size);
LONG LineSetCurrentLocation();

}  // namespace mv::tsp
