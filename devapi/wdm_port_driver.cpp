// The WDM back end's device: found through SetupAPI, loaded by name, by the
// device interface class that the hidden application's "Com-Port" setting
// selects.
#include <cstddef>

#include "common/hidden_channel.h"
#include "devapi/kernel_port_driver.h"
#include "devapi/memory_helpers.h"
#include "devapi/pvdrv_api.h"
#include "devapi/reg_key.h"
#include "platform/hid/setupapi_types.h"
#include "platform/loader/library.h"

namespace mv::pvdrv {
namespace {

// The PC card's driver KdxVelorand.
constexpr GUID kPcCardInterface = {
    0x50E79499, 0xCDF6, 0x418E, {0x8D, 0xDA, 0x16, 0xC6, 0x84, 0xF2, 0x25, 0x6D}};
// The serial model's WDM driver.
constexpr GUID kSerialInterface = {
    0x3B0E876D, 0x24D0, 0x4B5A, {0xA5, 0x07, 0x5B, 0x5A, 0xF4, 0xA6, 0x18, 0x1D}};

using GetClassDevsFn = HDEVINFO (*)(const GUID*, LPCSTR, HWND, DWORD);
using EnumInterfacesFn = BOOL (*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                  PSP_DEVICE_INTERFACE_DATA);
using InterfaceDetailFn = BOOL (*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                   PSP_DEVICE_INTERFACE_DETAIL_DATA, DWORD, LPDWORD,
                                   PSP_DEVINFO_DATA);
using DestroyListFn = BOOL (*)(HDEVINFO);

// SetupAPI's four functions, loaded for one search.
struct SetupApi {
    // A default initialiser runs before the constructor body, so the body can test the module
    // before it asks for the entry points.
    HMODULE module = LoadLibrary("setupapi.dll");
    GetClassDevsFn get_class_devs = nullptr;
    EnumInterfacesFn enum_interfaces = nullptr;
    InterfaceDetailFn interface_detail = nullptr;
    DestroyListFn destroy_list = nullptr;

    SetupApi() {
        if (!module) return;
        get_class_devs = reinterpret_cast<GetClassDevsFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "SetupDiGetClassDevsA")));
        enum_interfaces = reinterpret_cast<EnumInterfacesFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "SetupDiEnumDeviceInterfaces")));
        interface_detail = reinterpret_cast<InterfaceDetailFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "SetupDiGetDeviceInterfaceDetailA")));
        destroy_list = reinterpret_cast<DestroyListFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "SetupDiDestroyDeviceInfoList")));
    }
    ~SetupApi() {
        if (module) FreeLibrary(module);
    }
    // False when the DLL did not load, because the pointers then keep their null initialisers, and
    // also when a single entry point is absent.
    bool complete() const {
        return get_class_devs && enum_interfaces && interface_detail && destroy_list;
    }
};

}  // namespace

WdmPortDriver::~WdmPortDriver() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandleOf();
}

// Finds the first present device of the selected interface class and hands its path to OpenPath. A
// failure on the way leaves PV_ERR_DEVICE as the result.
LONG WdmPortDriver::OpenDevice() {
    DWORD com_port =
        RegKey(HKEY_LOCAL_MACHINE, hidden_channel::kMachineKey).ReadDword("Com-Port", 0);
    SetupApi api;
    if (!api.complete()) return PV_ERR_DEVICE;
    // A "Com-Port" of 0 selects the PC card; any other number selects the serial model.
    const GUID& interface_class = com_port == 0 ? kPcCardInterface : kSerialInterface;
    HDEVINFO list =
        api.get_class_devs(&interface_class, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // SetupDiGetClassDevs reports failure with INVALID_HANDLE_VALUE, not null.
    if (list == INVALID_HANDLE_VALUE) return PV_ERR_DEVICE;
    LONG result = PV_ERR_DEVICE;
    SP_DEVICE_INTERFACE_DATA data{};
    // SetupAPI rejects the structure unless its size is filled in before the call.
    data.cbSize = sizeof data;
    DWORD needed = 0;
    // Index 0 is the one index asked for, so a second device of the same class is not considered.
    if (api.enum_interfaces(list, nullptr, &interface_class, 0, &data)) {
        // With no buffer this call is expected to fail; its purpose is the byte count it leaves in
        // needed, which stays 0 if it gives none.
        api.interface_detail(list, &data, nullptr, 0, &needed, nullptr);
        // The record holds its size field and a terminated path.
        if (needed > offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA, DevicePath)) {
            auto* detail = static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA>(mem_alloc(needed + 1));
            if (detail) {
                // This is the size of the fixed structure, not of the allocation, which also has
                // to hold the path.
                detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
                // The path lies inside detail, so the device has to be opened before that memory
                // is freed.
                if (api.interface_detail(list, &data, detail, needed, nullptr, nullptr))
                    result = OpenPath(detail->DevicePath);
                mem_free(detail);
            }
        }
    }
    // Reached after success and failure alike once the list exists; api, whose destructor unloads
    // the DLL, is still alive here.
    api.destroy_list(list);
    return result;
}

// Closing a device that is not open succeeds, so a repeated close is no error.
LONG WdmPortDriver::CloseDevice() {
    if (device_ == INVALID_HANDLE_VALUE) return PV_OK;
    return CloseHandleOf();
}

}  // namespace mv::pvdrv
