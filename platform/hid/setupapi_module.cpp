// The library "setupapi": the SetupAPI functions under their exported names,
// for the parts of the system that load it by name ("SetupAPI.DLL") and take
// their entry points with GetProcAddress.
#include "platform/hid/setupapi_impl.h"

namespace sd = mv::platform::setupdi;

extern "C" {

// C linkage keeps these names unmangled, so the string passed to GetProcAddress has to match them
// letter for letter. Including setupapi.h here would not compile: it declares
// SetupDiDestroyDeviceInfoList and others with the same parameters but C++ linkage.
HDEVINFO SetupDiGetClassDevsA(const GUID* class_guid, LPCSTR enumerator, HWND parent, DWORD flags) {
    return sd::GetClassDevs(class_guid, enumerator, parent, flags);
}
// No trailing A here, since no text passes through the call; the functions that take or hand back
// char strings carry it.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list) {
    return sd::DestroyDeviceInfoList(list);
}
BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA device) {
    return sd::EnumDeviceInfo(list, index, device);
}
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA device,
                                 const GUID* interface_class, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data) {
    return sd::EnumDeviceInterfaces(list, device, interface_class, index, data);
}
// The result is returned with nothing run after the call, so the last error that goes with a
// FALSE, such as ERROR_INSUFFICIENT_BUFFER on the sizing call, still stands when the caller reads
// it.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA detail, DWORD size,
                                      LPDWORD required, PSP_DEVINFO_DATA device) {
    return sd::GetDeviceInterfaceDetail(list, data, detail, size, required, device);
}
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO list, PSP_DEVINFO_DATA device, DWORD property,
                                       LPDWORD type, LPBYTE buffer, DWORD size, LPDWORD required) {
    return sd::GetDeviceRegistryProperty(list, device, property, type, buffer, size, required);
}
BOOL SetupDiRemoveDevice(HDEVINFO list, PSP_DEVINFO_DATA device) {
    return sd::RemoveDevice(list, device);
}
HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data, DWORD reserved,
                                      DWORD sam) {
    return sd::OpenDeviceInterfaceRegKey(list, data, reserved, sam);
}
// Takes the A that the opening function lacks, because of the section string. Failure comes back
// as INVALID_HANDLE_VALUE, so a test for null would miss it.
HKEY SetupDiCreateDeviceInterfaceRegKeyA(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA data,
                                         DWORD reserved, DWORD sam, HANDLE inf, LPCSTR section) {
    return sd::CreateDeviceInterfaceRegKey(list, data, reserved, sam, inf, section);
}

}  // extern "C"
