// Serial: the system's serial service in the kernel host. At load it makes
// one port device for each COM port of the machine's hardware description
// and holds the UARTs no other driver holds (serial_port.h); the system's
// list of serial ports names them while it runs (serial_port_list.h).
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/driverkit/driver.h"
#include "platform/driverkit/resources.h"
#include "platform/driverkit/serial_port_list.h"
#include "platform/serial/serial_port.h"

namespace {

using namespace mv::dk;

// "COM3" -> 3; 0 when the identifier names no COM port.
int com_number(const std::string& identifier) {
    if (identifier.size() < 4 || identifier.compare(0, 3, "COM") != 0) return 0;
    char* end = nullptr;
    const long n = std::strtol(identifier.c_str() + 3, &end, 10);
    return end && *end == 0 && n >= 1 && n <= 256 ? static_cast<int>(n) : 0;
}

}  // namespace

extern "C" NTSTATUS DriverEntry(DriverObject* driver, const char*) {
    std::vector<int> ports;
    query_device_description(
        ConfigurationType::SerialController,
        [driver, &ports](const ControllerDescription& controller) {
            const int com = com_number(controller.identifier);
            if (com == 0 || !controller.has_port) return STATUS_SUCCESS;
            auto port =
                std::make_shared<mv::platform::serial::SerialPort>(*driver, com - 1, controller);
            port->hold();
            driver->publish_device(port, "\\DosDevices\\COM" + std::to_string(com));
            ports.push_back(com);
            return STATUS_SUCCESS;
        });
    // The ports are listed while the service runs.
    std::sort(ports.begin(), ports.end());
    set_service_ports(ports);
    driver->unload = [](DriverObject&) { set_service_ports({}); };
    return STATUS_SUCCESS;
}
