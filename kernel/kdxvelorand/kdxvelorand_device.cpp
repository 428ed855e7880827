/*
 * Ties the port device to the plug and play life of its hardware. A start claims the port range
 * and interrupt, maps the UART and connects the interrupt; stop and both removals cancel what is
 * queued and end in give_up_hardware. The flag stopped_while_open_ carries a stop over to the next
 * successful start, which then accepts requests again.
 */
#include "kernel/kdxvelorand/kdxvelorand_device.h"

#include "platform/driverkit/kernel_status.h"
#include "platform/driverkit/pool.h"

namespace mv::kernel {

KdxVelorandDevice::KdxVelorandDevice(dk::DriverObject& driver,
                                     const std::shared_ptr<dk::Device>& physical, unsigned unit)
    : LmPortDevice(driver, "\\Device\\KdxVelorandDevice" + std::to_string(unit),
                   dk::DO_BUFFERED_IO | dk::DO_EXCLUSIVE, Flavor::Wdm, dk::pool_tag("Wdm "),
                   nullptr),
      unit_(unit) {
    attach_to(physical);
    register_interface(KdxVelorandDevice_Guid);
}

KdxVelorandDevice::~KdxVelorandDevice() {
    dk::release_resources(this);
}

NTSTATUS KdxVelorandDevice::OnStartDevice(dk::Irp* irp) {
    irp->information() = 0;
    const dk::CmResourceList& resources = irp->parameters().translated;
    const dk::CmPartialResource* ports =
        dk::first_resource(resources, dk::CmPartialResource::Type::Port);
    const dk::CmPartialResource* interrupt =
        dk::first_resource(resources, dk::CmPartialResource::Type::Interrupt);
    // This returns before anything is claimed, so there is nothing to undo.
    if (!ports || ports->port_length == 0) return STATUS_DEVICE_CONFIGURATION_ERROR;
    dk::ResourceRequest claim;
    claim.ports = {{ports->port_start, ports->port_length}};
    if (interrupt) claim.interrupts = {interrupt->level};
    NTSTATUS status = dk::claim_resources(this, claim);
    if (!NT_SUCCESS(status)) return status;
    MapUart(ports->port_start);
    // The UART is quieted after it is mapped and before the interrupt is connected, so the handler
    // does not start on a source left active.
    QuietUart();
    // A missing interrupt is reported only here, so it shares the cleanup below with a failed
    // connection.
    status = interrupt ? ConnectInterrupt(interrupt->level) : STATUS_DEVICE_CONFIGURATION_ERROR;
    if (!NT_SUCCESS(status)) {
        // Nothing of a failed start stays mapped or claimed.
        give_up_hardware();
        return status;
    }
    // Only a start that follows a stop has held requests to let go; a first start skips this.
    if (stopped_while_open_) {
        stopped_while_open_ = false;
        accept_requests();
    }
    return STATUS_SUCCESS;
}

void KdxVelorandDevice::give_up_hardware() {
    // The UART is detached while its ports and interrupt are still claimed, so no other claimant
    // can get them while this device uses them.
    DetachUart();
    dk::release_resources(this);
}

NTSTATUS KdxVelorandDevice::OnStopDevice(dk::Irp*) {
    // Requests are held before the queue is emptied, so that new ones do not join it behind the
    // cancelling.
    hold_requests();
    ImpPowerDown();
    // Without its interrupt nothing would ever complete what is queued.
    CancelAllQueued();
    give_up_hardware();
    stopped_while_open_ = true;
    return STATUS_SUCCESS;
}

NTSTATUS KdxVelorandDevice::OnSurpriseRemoval(dk::Irp*) {
    CancelAllQueued();
    give_up_hardware();
    return STATUS_SUCCESS;
}

NTSTATUS KdxVelorandDevice::OnRemoveDevice(dk::Irp*) {
    CancelAllQueued();
    // After a stop or a surprise removal the UART is already detached, and powering down would
    // reach for ports this device has given up.
    if (UartMapped()) ImpPowerDown();
    give_up_hardware();
    return STATUS_SUCCESS;
}

}  // namespace mv::kernel
