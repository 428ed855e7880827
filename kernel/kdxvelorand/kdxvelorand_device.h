// The PC card's device in the plug-and-play driver: the device core in its
// WDM flavour on the UART that the card's start hands it, with the card's
// device interface.
//
// Start maps the card's first I/O port range and connects its first
// interrupt (each from the translated resources; a failure fails the start
// and leaves nothing mapped). Stop powers the port down, completes every
// queued request as cancelled, gives the UART up and holds the requests
// that come meanwhile; a start accepts them again, and the client must open
// the port again (LUMO_OPEN_PORT). A removal, surprise or not, completes
// every queued request before the device goes.
#pragma once

#include <memory>

#include "kernel/core/lm_port_device.h"

namespace mv::kernel {

// {50E79499-CDF6-418E-8DDA-16C684F2256D}
inline constexpr GUID KdxVelorandDevice_Guid = {
    0x50E79499, 0xCDF6, 0x418E, {0x8D, 0xDA, 0x16, 0xC6, 0x84, 0xF2, 0x25, 0x6D}};

class KdxVelorandDevice : public LmPortDevice {
  public:
    KdxVelorandDevice(dk::DriverObject& driver, const std::shared_ptr<dk::Device>& physical,
                      unsigned unit);
    ~KdxVelorandDevice() override;

    unsigned unit() const { return unit_; }

  protected:
    NTSTATUS OnStartDevice(dk::Irp* irp) override;
    NTSTATUS OnStopDevice(dk::Irp* irp) override;
    NTSTATUS OnSurpriseRemoval(dk::Irp* irp) override;
    NTSTATUS OnRemoveDevice(dk::Irp* irp) override;

  private:
    void give_up_hardware();

    unsigned unit_;
    bool stopped_while_open_ = false;
};

}  // namespace mv::kernel
