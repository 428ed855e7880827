#include "hidden/hardware_setup/com_probe.h"

#include <mutex>
#include <utility>

#include "hidden/log/hide_log.h"
#include "platform/services/service_manager.h"

namespace mv::hidden {
namespace {

constexpr const char* kSerialService = "Serial";
constexpr const char* kKernelDriverService = "LmNtDrv";

std::mutex g_usb_probe_lock;
UsbProbe g_usb_probe;

}  // namespace

void SetUsbProbe(UsbProbe probe) {
    std::lock_guard lock(g_usb_probe_lock);
    g_usb_probe = std::move(probe);
}

int CheckCom(std::int32_t port) {
    if (port == kComPortUsb) {
        UsbProbe probe;
        {
            std::lock_guard lock(g_usb_probe_lock);
            probe = g_usb_probe;
        }
        return probe ? (probe() ? 1 : 0) : 0;
    }
    if (port == kComPortPcCard) return 0;
    // The port itself is not probed yet: not found.
    hide_log("!CheckCom: CreateFile error (%.08lx)", 0x32ul);
    return 0;
}

DWORD ComThread(LPVOID found) {
    if (found) *static_cast<DWORD*>(found) = 0;
    return 0;
}

namespace {

// Stop "Serial", stop or start "LmNtDrv", start "Serial" again.
int cycle_port_drivers(bool start_kernel_driver) {
    const SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return 0;
    SERVICE_STATUS status{};
    const SC_HANDLE serial = OpenService(manager, kSerialService, SERVICE_ALL_ACCESS);
    if (serial) ControlService(serial, SERVICE_CONTROL_STOP, &status);
    if (const SC_HANDLE driver = OpenService(manager, kKernelDriverService, SERVICE_ALL_ACCESS)) {
        if (start_kernel_driver)
            StartService(driver, 0, nullptr);
        else
            ControlService(driver, SERVICE_CONTROL_STOP, &status);
        CloseServiceHandle(driver);
    }
    if (serial) {
        StartService(serial, 0, nullptr);
        CloseServiceHandle(serial);
    }
    CloseServiceHandle(manager);
    return 1;
}

}  // namespace

int StopPortDrivers() {
    return cycle_port_drivers(false);
}

int StartPortDrivers() {
    return cycle_port_drivers(true);
}

}  // namespace mv::hidden
