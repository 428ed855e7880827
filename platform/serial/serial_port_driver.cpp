/*
 * Claims the serial controllers of the machine description that are free and publishes a device
 * with a DOS name for each one it gets. The kernel runs serial_entry() as the start of "Serial";
 * the entry gathers the claimed names and hands them to g_held under g_mutex, where
 * serial_ports_held() copies them out until the unload clears the list.
 */
#include "platform/serial/serial_port_driver.h"

#include <memory>
#include <mutex>

#include "platform/driverkit/driver.h"
#include "platform/driverkit/kernel.h"
#include "platform/driverkit/resources.h"

namespace mv::platform {
namespace {

constexpr DWORD kFileDeviceSerialPort = 0x1B;

std::mutex g_mutex;
std::vector<std::string> g_held;

class SerialPortDevice : public dk::Device {
  public:
    SerialPortDevice(dk::DriverObject& driver, std::string name)
        : dk::Device(driver, std::move(name), kFileDeviceSerialPort,
                     dk::DO_BUFFERED_IO | dk::DO_EXCLUSIVE) {}
    // The claim is keyed by the device's address, so it has to go back before that address is
    // gone.
    ~SerialPortDevice() override { dk::release_resources(this); }

  protected:
    NTSTATUS Create(dk::Irp*) override { return STATUS_NOT_IMPLEMENTED; }
};

NTSTATUS serial_entry(dk::DriverObject* driver, const char*) {
    std::vector<std::string> held;
    unsigned unit = 0;
    dk::query_device_description(
        dk::ConfigurationType::SerialController, [&](const dk::ControllerDescription& c) {
            if (!c.has_port || !c.has_interrupt || c.identifier.empty()) return STATUS_SUCCESS;
            auto device = std::make_shared<SerialPortDevice>(
                *driver, "\\Device\\Serial" + std::to_string(unit));
            dk::ResourceRequest request;
            request.bus_type = c.bus_type;
            request.bus_number = c.bus_number;
            request.interrupts = {c.interrupt_level};
            request.ports = {{c.port_base, c.port_length}};
            // A controller that cannot be claimed is skipped without failing the start. The unit
            // number does not advance for it: with COM1 refused and COM2 free, COM2 becomes
            // "\Device\Serial0".
            if (!NT_SUCCESS(dk::claim_resources(device.get(), request))) return STATUS_SUCCESS;
            if (!NT_SUCCESS(driver->publish_device(device, "\\DosDevices\\" + c.identifier)))
                return STATUS_SUCCESS;
            held.push_back(c.identifier);
            ++unit;
            return STATUS_SUCCESS;
        });
    {
        std::lock_guard lock(g_mutex);
        g_held = held;
    }
    driver->unload = [](dk::DriverObject&) {
        std::lock_guard lock(g_mutex);
        g_held.clear();
    };
    return STATUS_SUCCESS;
}

}  // namespace

void install_serial_port_driver() {
    dk::Kernel::get().register_builtin_driver("Serial", serial_entry);
}

std::vector<std::string> serial_ports_held() {
    std::lock_guard lock(g_mutex);
    return g_held;
}

}  // namespace mv::platform
