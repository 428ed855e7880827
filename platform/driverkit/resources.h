// Hardware resources of the machine as drivers find, claim and use them:
// the configuration query of the hardware description, resource claims,
// and port ranges.
//
// Claims: a device claims the port ranges and interrupts it uses before it
// touches them. A port range that overlaps one claimed by another device is
// refused (STATUS_CONFLICTING_ADDRESSES) and nothing of that claim is kept;
// interrupt lines may be shared. A device's claims end with release_resources
// (or when the device object goes).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/core/win_types.h"
#include "platform/driverkit/kernel_status.h"
#include "platform/driverkit/machine.h"

namespace mv::dk {

// Calls `on_controller` for each controller of `type` in the machine's
// description until it answers something other than STATUS_SUCCESS (which
// is then answered). STATUS_OBJECT_NAME_NOT_FOUND when there is none.
NTSTATUS query_device_description(
    ConfigurationType type,
    const std::function<NTSTATUS(const ControllerDescription&)>& on_controller);

struct ResourceRequest {
    struct Ports {
        std::uint32_t base;
        std::uint32_t length;
    };
    BusType bus_type = BusType::Isa;
    std::uint32_t bus_number = 0;
    std::vector<unsigned> interrupts;
    std::vector<Ports> ports;

    // Building a request: STATUS_INVALID_PARAMETER for an interrupt line
    // past 63, or an empty port range or one past 0xFFFF.
    NTSTATUS add_interrupt(unsigned level);
    NTSTATUS add_port_range(std::uint32_t base, std::uint32_t length);
};

// Claims the resources for `owner` (a device). STATUS_INVALID_PARAMETER for
// an empty port range or one past 0xFFFF.
NTSTATUS claim_resources(const void* owner, const ResourceRequest& request);
void release_resources(const void* owner);
// Who holds the port, or null.
const void* port_owner(std::uint32_t port);

// A range of I/O ports, read and written at offsets from its base.
class PortRange {
  public:
    PortRange() = default;
    PortRange(std::uint32_t base, std::uint32_t length) : base_(base), length_(length) {}

    bool valid() const { return length_ != 0; }
    std::uint32_t base() const { return base_; }
    std::uint32_t length() const { return length_; }

    // Offsets past the range read 0xFF and write nothing.
    std::uint8_t in(std::uint32_t offset) const;
    void out(std::uint32_t offset, std::uint8_t value) const;

  private:
    std::uint32_t base_ = 0;
    std::uint32_t length_ = 0;
};

}  // namespace mv::dk
