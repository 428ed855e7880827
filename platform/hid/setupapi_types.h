// The constants and records of SetupAPI (setupapi.h has its functions).
#pragma once

#include <string>

#include "platform/core/guid.h"
#include "platform/core/win_types.h"

using HDEVINFO = HANDLE;  // INVALID_HANDLE_VALUE on failure

// Single bits, joined with OR: the present devices of an interface class are asked for with 0x02 |
// 0x10 = 0x12.
inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;
inline constexpr DWORD DIGCF_PROFILE = 0x08;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

inline constexpr DWORD SPINT_ACTIVE = 0x1;
inline constexpr DWORD SPINT_DEFAULT = 0x2;
inline constexpr DWORD SPINT_REMOVED = 0x4;

// Registry properties of a device.
inline constexpr DWORD SPDRP_DEVICEDESC = 0x00;
// Property codes are plain numbers, one per query, not bits to be joined.
inline constexpr DWORD SPDRP_HARDWAREID = 0x01;
inline constexpr DWORD SPDRP_CLASSGUID = 0x08;

// The caller sets cbSize before passing the record. Use sizeof rather than a number, as Reserved
// has the width of a pointer and changes the size between 32-bit and 64-bit builds.
struct SP_DEVINFO_DATA {
    DWORD cbSize;  // sizeof(SP_DEVINFO_DATA)
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;  // sizeof(SP_DEVICE_INTERFACE_DATA)
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

struct SP_DEVICE_INTERFACE_DETAIL_DATA {
    DWORD cbSize;  // sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA), whatever the buffer's size
    // First character of a path that runs on past the struct, so the caller allocates more than
    // sizeof. With the path at offset 4, 20 characters and the terminator need 4 + 20 + 1 = 25
    // bytes.
    CHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA = SP_DEVICE_INTERFACE_DETAIL_DATA*;
