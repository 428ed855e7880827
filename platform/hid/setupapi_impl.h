// The SetupAPI functions behind both faces: the plain names of setupapi.h
// and the exported names of the library "setupapi". Internal.
#pragma once

#include "platform/hid/setupapi_types.h"

namespace mv::platform::setupdi {

HDEVINFO GetClassDevs(const GUID* class_guid, LPCSTR enumerator, HWND parent, DWORD flags);
BOOL DestroyDeviceInfoList(HDEVINFO list);
BOOL EnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA device);
// Interfaces of the list (of `device` only, when given) in `interface_class`.
BOOL EnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA device, const GUID* interface_class,
                          DWORD index, PSP_DEVICE_INTERFACE_DATA interface_data);
// With no buffer (size 0) it answers FALSE, ERROR_INSUFFICIENT_BUFFER and
// the size needed; a buffer of that size then receives the path.
BOOL GetDeviceInterfaceDetail(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interface_data,
                              PSP_DEVICE_INTERFACE_DETAIL_DATA detail, DWORD detail_size,
                              LPDWORD required_size, PSP_DEVINFO_DATA device);
BOOL GetDeviceRegistryProperty(HDEVINFO list, PSP_DEVINFO_DATA device, DWORD property,
                               LPDWORD value_type, LPBYTE buffer, DWORD buffer_size,
                               LPDWORD required_size);
BOOL RemoveDevice(HDEVINFO list, PSP_DEVINFO_DATA device);

// The registry key of a device interface (under HKLM's device classes). It
// outlives the device: a device plugged again finds what was stored.
// INVALID_HANDLE_VALUE with the last error on failure (ERROR_FILE_NOT_FOUND
// when opening one never created).
HKEY OpenDeviceInterfaceRegKey(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interface_data,
                               DWORD reserved, DWORD sam);
HKEY CreateDeviceInterfaceRegKey(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interface_data,
                                 DWORD reserved, DWORD sam, HANDLE inf_handle, LPCSTR inf_section);

}  // namespace mv::platform::setupdi
