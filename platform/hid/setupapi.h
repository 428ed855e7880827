// Device enumeration and plug-and-play (SetupAPI): the present devices of a
// setup class or device interface class as the kernel host knows them, the
// paths of their interfaces, their registry properties, the registry key of
// a device interface, and device removal.
//
// A device information list is a snapshot taken by SetupDiGetClassDevs; a
// session whose kernel host does not run has no devices, and the list is
// empty. Removal asks every window registered on a handle of the device
// first (dbt.h); one veto keeps the device and the removal fails with
// ERROR_DEVICE_IN_USE. Removing one function of an adapter removes the whole
// adapter, as pulling it out does.
//
// The same functions are exported with their C names ("SetupDiGetClassDevsA"
// ...) by the library "setupapi", which the system loads by name.
#pragma once

#include <string>

#include "platform/hid/setupapi_types.h"

HDEVINFO SetupDiGetClassDevs(const GUID* class_guid, LPCSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list);
BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA device);
// Interfaces of the list (of `device` only, when given) in `interface_class`.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA device,
                                 const GUID* interface_class, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA interface_data);
// With no buffer (size 0) it answers FALSE, ERROR_INSUFFICIENT_BUFFER and
// the size needed; a buffer of that size then receives the path.
BOOL SetupDiGetDeviceInterfaceDetail(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interface_data,
                                     PSP_DEVICE_INTERFACE_DETAIL_DATA detail, DWORD detail_size,
                                     LPDWORD required_size, PSP_DEVINFO_DATA device);
BOOL SetupDiGetDeviceRegistryProperty(HDEVINFO list, PSP_DEVINFO_DATA device, DWORD property,
                                      LPDWORD value_type, LPBYTE buffer, DWORD buffer_size,
                                      LPDWORD required_size);
BOOL SetupDiRemoveDevice(HDEVINFO list, PSP_DEVINFO_DATA device);

// The registry key of a device interface (under HKLM's device classes). It
// outlives the device: a device plugged again finds what was stored.
// INVALID_HANDLE_VALUE with the last error on failure (ERROR_FILE_NOT_FOUND
// when opening one never created).
HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interface_data,
                                      DWORD reserved, DWORD sam);
HKEY SetupDiCreateDeviceInterfaceRegKey(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interface_data,
                                        DWORD reserved, DWORD sam, HANDLE inf_handle,
                                        LPCSTR inf_section);

namespace mv::platform {
// The registry path (under HKLM) of a device interface's key.
std::string device_interface_key_path(const GUID& interface_class, const std::string& path);
}  // namespace mv::platform
