/*
 * Turns a driver's Parameters key into one working device, or into an error status with an event
 * log entry. The settings feed the two tracers, the device's flags and the port's name; the name
 * picks a controller description, whose ports and interrupt are claimed, attached and at last
 * published. Each stage needs the one before it, and the first failure ends the start. Those paths
 * undo nothing by hand, since the device's destructor gives its claims back.
 */
#include "kernel/core/com_port_binding.h"

#include <cctype>
#include <memory>

#include "platform/driverkit/error_log.h"
#include "platform/driverkit/registry_key.h"
#include "platform/driverkit/resources.h"
#include "platform/driverkit/tracer.h"

namespace mv::kernel {
namespace {

constexpr std::uint32_t kNotConfigured = 0x80070002u;
constexpr std::uint32_t kLoadFailed = 0xC0070001u;
constexpr std::uint32_t kNoPort = 0xC0070003u;
constexpr std::uint32_t kNoResource = 0xC0070004u;

// Compares without regard to case, so "com1" finds "COM1". The casts matter because toupper is
// undefined for negative char values.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The device on a COM port's UART; its claims end with it.
class ComPortDevice : public LmPortDevice {
  public:
    using LmPortDevice::LmPortDevice;
    // Releases under the same device pointer that claim_resources was given.
    ~ComPortDevice() override { dk::release_resources(this); }
};

}  // namespace

ComPortParameters read_com_port_parameters(const std::string& registry_path) {
    ComPortParameters p;
    dk::RegistryKey key;
    if (!NT_SUCCESS(key.open(registry_path + "\\Parameters"))) return p;
    key.query_dword("TraceDevice", &p.trace_device);
    key.query_dword("TraceOutputLevel", &p.trace_output_level);
    key.query_dword("TraceBreakLevel", &p.trace_break_level);
    key.query_dword("NoExclusive", &p.no_exclusive);
    std::string port;
    DWORD number = 0;
    // A string wins over a number, and an empty string does not count as a name. With a DWORD of 3
    // the port becomes "COM3"; if both queries fail, "COM1" stays.
    if (NT_SUCCESS(key.query_string("ComPort", &port)) && !port.empty())
        p.com_port = port;
    else if (NT_SUCCESS(key.query_dword("ComPort", &number)))
        p.com_port = "COM" + std::to_string(number);
    return p;
}

NTSTATUS start_com_port_driver(dk::DriverObject* driver, const char* registry_path,
                               const ComPortDriverSpec& spec) {
    // The inserted text is %2 and not %1, because Windows fills %1 of a driver's event with the
    // device's name.
    dk::register_message_table(
        spec.event_source,
        {{kNotConfigured, std::string(spec.tracer_name) + ": Driver not configured properly: %2."},
         {kLoadFailed, std::string(spec.tracer_name) + ": Device load failed: %2."},
         {kNoPort, std::string(spec.tracer_name) + ": Device failed to locate port %2."},
         {kNoResource, std::string(spec.tracer_name) + ": Device failed to allocate %2."}});
    ComPortParameters p = read_com_port_parameters(registry_path);
    auto driver_tracer =
        std::make_shared<dk::Tracer>(spec.tracer_name, static_cast<int>(p.trace_output_level),
                                     static_cast<int>(p.trace_break_level));
    driver_tracer->connect(p.trace_device & 1);
    driver_tracer->trace(dk::TraceInfo, "Tracing enabled");
    // The lambda holds its own reference to the tracer, which must outlive this function to report
    // the unload.
    driver->unload = [driver_tracer](dk::DriverObject&) {
        driver_tracer->trace(dk::TraceInfo, "Unload called");
    };
    auto log = [&](std::uint32_t code, NTSTATUS status, std::string text) {
        dk::ErrorLogEntry e;
        e.code = code;
        e.final_status = status;
        e.strings = {std::move(text)};
        dk::write_error_log_entry(spec.event_source, e);
    };

    // With NoExclusive missing or 0 the device is exclusive: one open at a time.
    DWORD flags = p.no_exclusive ? dk::DO_BUFFERED_IO : dk::DO_BUFFERED_IO | dk::DO_EXCLUSIVE;
    auto device_tracer = std::make_shared<dk::Tracer>(
        "LmDevice0", static_cast<int>(p.trace_output_level), static_cast<int>(p.trace_break_level));
    device_tracer->connect(p.trace_device & 1);
    auto device = std::make_shared<ComPortDevice>(*driver, "\\Device\\LmDevice0", flags,
                                                  spec.flavor, spec.pool_tag, device_tracer);

    // The serial controller named by "ComPort". Finding the PC card's UART
    // ("COM0") is not done here: it is not found.
    dk::ControllerDescription found;
    bool have = false;
    if (!same_name(p.com_port, "COM0")) {
        dk::query_device_description(
            dk::ConfigurationType::SerialController, [&](const dk::ControllerDescription& c) {
                device_tracer->trace(dk::TraceInfo, "OnConfigure, id=%s", c.identifier.c_str());
                // Success keeps the enumeration going, for a match as well. If several controllers
                // bear the name, the last one with both a port and an interrupt is used.
                if (!same_name(c.identifier, p.com_port)) return STATUS_SUCCESS;
                if (c.has_port && c.has_interrupt) {
                    found = c;
                    have = true;
                }
                return STATUS_SUCCESS;
            });
    }
    if (!have) {
        device_tracer->trace(dk::TraceInfo, "Couldn't locate port %s", p.com_port.c_str());
        log(kNoPort, STATUS_DEVICE_NOT_CONNECTED, p.com_port);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    dk::ResourceRequest request;
    request.bus_type = found.bus_type;
    request.bus_number = found.bus_number;
    request.interrupts = {found.interrupt_level};
    request.ports = {{found.port_base, found.port_length}};
    // The claim comes before the UART is touched, so that ports another driver owns are not
    // programmed.
    NTSTATUS status = dk::claim_resources(device.get(), request);
    if (!NT_SUCCESS(status)) {
        device_tracer->trace(dk::TraceInfo, "Submit failed (%x)", static_cast<unsigned>(status));
        log(kLoadFailed, status, "Resource submission failed");
        return status;
    }
    status = device->AttachUart(found.port_base, found.interrupt_level);
    if (!NT_SUCCESS(status)) {
        device_tracer->trace(dk::TraceInfo, "InitializeAndConnect failed (%x)",
                             static_cast<unsigned>(status));
        log(kLoadFailed, status, "Error connecting interrupt");
        return status;
    }
    // Published last, so that a client can open the device only when its UART and interrupt are
    // connected.
    status = driver->publish_device(device, "\\DosDevices\\LmDevice0");
    if (!NT_SUCCESS(status)) {
        device_tracer->trace(dk::TraceInfo,
                             "Failed to create device LmDevice unit number %d, status %x", 0,
                             static_cast<unsigned>(status));
        log(kLoadFailed, status, "Failed to construct LmDevice");
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace mv::kernel
