// The HID functions: identity, strings, capabilities and feature reports of
// a HID device opened with CreateFile (its path from SetupAPI). Input
// reports are read with ReadFile and output reports written with WriteFile
// (devio.h), report id first; these functions write no report themselves
// except HidD_SetFeature and HidD_SetOutputReport.
//
// The strings are the device's UTF-16 strings, in 16-bit units, terminated
// when the buffer has room. Every function works on synchronous and
// overlapped handles alike (it waits for its own request).
#pragma once

#include "platform/core/guid.h"
#include "platform/core/win_types.h"

using BOOLEAN = unsigned char;
using WCHAR = std::uint16_t;

struct HIDD_ATTRIBUTES {
    ULONG Size;  // sizeof(HIDD_ATTRIBUTES)
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);

using USAGE = USHORT;
struct HIDP_CAPS {
    USAGE Usage;
    USAGE UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    USHORT NumberLinkCollectionNodes;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
};
static_assert(sizeof(HIDP_CAPS) == 64);

// Opaque; made by HidD_GetPreparsedData, freed by HidD_FreePreparsedData.
struct HIDP_PREPARSED_DATA_RECORD;
using PHIDP_PREPARSED_DATA = HIDP_PREPARSED_DATA_RECORD*;

inline constexpr NTSTATUS HIDP_STATUS_SUCCESS = 0x00110000;
inline constexpr NTSTATUS HIDP_STATUS_INVALID_PREPARSED_DATA = static_cast<NTSTATUS>(0xC0110001u);

void HidD_GetHidGuid(GUID* hid_guid);
BOOLEAN HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes);
// `buffer_bytes` is the buffer's size in bytes.
BOOLEAN HidD_GetSerialNumberString(HANDLE device, void* buffer, ULONG buffer_bytes);
BOOLEAN HidD_GetProductString(HANDLE device, void* buffer, ULONG buffer_bytes);
BOOLEAN HidD_GetManufacturerString(HANDLE device, void* buffer, ULONG buffer_bytes);
BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsed);
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsed);
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsed, HIDP_CAPS* caps);
// Byte 0 of the buffer names the report id; the report comes back in it.
BOOLEAN HidD_GetFeature(HANDLE device, void* buffer, ULONG buffer_bytes);
BOOLEAN HidD_SetFeature(HANDLE device, void* buffer, ULONG buffer_bytes);
BOOLEAN HidD_SetOutputReport(HANDLE device, void* buffer, ULONG buffer_bytes);
