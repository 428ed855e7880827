// What the provider tells TAPI of its line, its address and its calls:
// capabilities, status, call information, identifiers by device class, the
// model icon and the device configuration. These entry points only read
// the line object; each takes the provider lock itself.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"
#include "platform/tapi/tspi.h"

namespace mv::tsp {

inline constexpr DWORD kLineDevCapsFixed = 252;
inline constexpr DWORD kAddressCapsFixed = 228;
inline constexpr DWORD kAddressStatusFixed = 64;
inline constexpr DWORD kLineDevStatusFixed = 88;
inline constexpr DWORD kCallInfoFixed = 324;
inline constexpr DWORD kCallStatusWithFeatures2 = 56;

// The capability tests of line and PBX control.
bool HasLineControl(DWORD capabilities);
bool HasPbxControl(DWORD capabilities);

LONG LineGetDevCaps(DWORD device_id, DWORD tspi_version, DWORD ext_version, LINEDEVCAPS* caps);
LONG LineGetAddressCaps(DWORD device_id, DWORD address_id, DWORD tspi_version, DWORD ext_version,
                        LINEADDRESSCAPS* caps);
LONG LineGetAddressStatus(HDRVLINE hdLine, DWORD address_id, LINEADDRESSSTATUS* status);
LONG LineGetLineDevStatus(HDRVLINE hdLine, LINEDEVSTATUS* status);
LONG LineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* info);
LONG LineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* status);
LONG LineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD count);
LONG LineGetAddressID(HDRVLINE hdLine, LPDWORD address_id, const WCHAR* address, DWORD size);
LONG LineGetCallAddressID(HDRVCALL hdCall, LPDWORD address_id);

// The answer for a device class, shared by the line and the phone (`phone`
// gives the PHONEERR codes and the phone's terminal answer).
LONG DeviceClassAnswer(bool phone, DWORD select, VARSTRING* out, const WCHAR* device_class,
                       HANDLE target_process);
LONG LineGetID(HDRVLINE hdLine, DWORD address_id, HDRVCALL hdCall, DWORD select, VARSTRING* out,
               const WCHAR* device_class, HANDLE target_process);
LONG LineGetIcon(DWORD device_id, HICON* icon);
// The icon of the model.
HICON IconOfModel();
LONG LineGetDevConfig(DWORD device_id, VARSTRING* out, const WCHAR* device_class);
LONG LineSetDevConfig(DWORD device_id, const void* config, DWORD size, const WCHAR* device_class);

}  // namespace mv::tsp
