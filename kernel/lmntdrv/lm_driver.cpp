/*
 * Brings the driver up in one pass: message table, settings, tracer, then the single device and
 * its public name. The settings travel in a shared context that the device holds as const, so it
 * is filled in completely before the device is built. Failures return a status without explicit
 * cleanup, since dropping the local device pointer runs the destructor that gives the claims back.
 */
#include "kernel/lmntdrv/lm_driver.h"

#include <memory>
#include <new>

#include "kernel/lmntdrv/lm_device.h"
#include "platform/driverkit/tracer.h"

namespace mv::kernel {

NTSTATUS start_lm_driver(dk::DriverObject* driver, const char* registry_path,
                         const LmDriverSpec& spec) {
    const std::string prefix = std::string(spec.tracer_name) + ": ";
    // Registered before anything can be logged, as the missing-key entry below already needs it.
    // The text given to log() fills %2: "COM7" yields "LMNTDRV: Device failed to locate port
    // COM7."
    dk::register_message_table(
        spec.event_source, {{kEventNotConfigured, prefix + "Driver not configured properly: %2."},
                            {kEventLoadFailed, prefix + "Device load failed: %2."},
                            {kEventNoPort, prefix + "Device failed to locate port %2."},
                            {kEventNoResource, prefix + "Device failed to allocate %2."}});
    auto context = std::make_shared<LmDriverContext>();
    context->flavor = spec.flavor;
    context->tracer_name = spec.tracer_name;
    context->event_source = spec.event_source;
    context->pool_tag = spec.pool_tag;
    context->registry_path = registry_path;
    context->parameters = read_driver_parameters(registry_path);
    // A missing key does not stop the start, hence STATUS_SUCCESS in the entry.
    if (!context->parameters.key_found) {
        const std::string path = registry_path;
        context->log(kEventNotConfigured, STATUS_SUCCESS,
                     "Can't open registry path " + path + "\\Parameters. Using default parameters",
                     std::vector<std::uint8_t>(path.begin(), path.end()));
    }
    const DriverParameters& p = context->parameters;
    auto tracer =
        std::make_shared<dk::Tracer>(spec.tracer_name, static_cast<int>(p.trace_output_level),
                                     static_cast<int>(p.trace_break_level));
    tracer->connect(p.trace_device & 1);
    tracer->trace(dk::TraceInfo, "Tracing enabled");
    // Capturing the tracer by value keeps it alive for the unload, long after this function has
    // returned.
    driver->unload = [tracer](dk::DriverObject&) { tracer->trace(dk::TraceInfo, "Unload called"); };

    const DWORD flags = p.no_exclusive ? dk::DO_BUFFERED_IO : dk::DO_BUFFERED_IO | dk::DO_EXCLUSIVE;
    std::shared_ptr<LmDevice> device;
    try {
        device = std::make_shared<LmDevice>(*driver, 0, flags, context);
    } catch (const std::bad_alloc&) {
        tracer->trace(dk::TraceInfo, "Error constructing device LmDevice");
        context->log(kEventLoadFailed, STATUS_INSUFFICIENT_RESOURCES,
                     "Failed to allocate LmDevice");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Other failures come back through Status() instead of an exception. Registry and resource
    // errors were logged by the device itself, so this only traces.
    if (!NT_SUCCESS(device->Status())) {
        tracer->trace(dk::TraceInfo, "Error creating device LmDevice, status %x",
                      static_cast<unsigned>(device->Status()));
        return device->Status();
    }
    // Publishing comes last because clients can open the device by this name from then on.
    NTSTATUS status = driver->publish_device(device, "\\DosDevices\\LmDevice0");
    if (!NT_SUCCESS(status)) {
        tracer->trace(dk::TraceInfo, "Failed to create device LmDevice unit number %d, status %x",
                      0, static_cast<unsigned>(status));
        context->log(kEventLoadFailed, status, "Failed to construct LmDevice");
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace mv::kernel
