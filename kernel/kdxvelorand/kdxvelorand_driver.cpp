// KdxVelorand: the plug-and-play kernel-mode driver of the PC-card model.
// The plug-and-play manager loads it for each card it finds and adds one
// device for the card, numbered in the order the cards came (unit 0 first).
#include <atomic>
#include <new>

#include "kernel/kdxvelorand/kdxvelorand_device.h"
#include "platform/driverkit/driver.h"

namespace {

using namespace mv;

// Devices added so far: the next device's unit number.
std::atomic<unsigned> g_devices{0};

NTSTATUS AddDevice(dk::DriverObject& driver, const std::shared_ptr<dk::Device>& physical) {
    std::shared_ptr<kernel::KdxVelorandDevice> device;
    try {
        device = std::make_shared<kernel::KdxVelorandDevice>(driver, physical, g_devices.load());
    } catch (const std::bad_alloc&) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = device->ConstructionStatus();
    if (!NT_SUCCESS(status)) {
        device->detach();
        return status;
    }
    driver.add_device_object(device);
    ++g_devices;
    return STATUS_SUCCESS;
}

}  // namespace

extern "C" NTSTATUS DriverEntry(mv::dk::DriverObject* driver, const char*) {
    g_devices = 0;
    driver->add_device = AddDevice;
    return STATUS_SUCCESS;
}
