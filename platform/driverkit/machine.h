// The machine that the kernel host gives its drivers: I/O ports, interrupt
// lines, the hardware description and a clock. Drivers reach hardware only
// through it (port_range.h, interrupt.h, configuration_query.h); the
// simulated machine of the session implements it outside the platform and
// is attached to the kernel (kernel.h) by the host's program.
//
// Time on the machine counts in units of 1/576000 s: one bit at 115200 bit/s
// is 5 units, one 8000 Hz sample period 72. The machine's clock may follow
// real time or move only as the code polls its devices (a virtual clock),
// so drivers measure waits on it, never on the wall clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv::dk {

using MachineTime = std::int64_t;
inline constexpr MachineTime kMachineUnitsPerSecond = 576000;

constexpr MachineTime machine_units_from_us(std::int64_t us) {
    return us * kMachineUnitsPerSecond / 1000000;
}

// Configuration types of the hardware description that drivers query.
enum class ConfigurationType : std::uint32_t { SerialController = 17 };

// Interface types of the buses.
enum class BusType : std::uint32_t { Internal = 0, Isa = 1 };

// One controller of the hardware description with the first port and
// interrupt resources of its list.
struct ControllerDescription {
    std::string identifier;  // "COM2"
    BusType bus_type = BusType::Isa;
    std::uint32_t bus_number = 0;
    bool has_port = false;
    std::uint32_t port_base = 0;
    std::uint32_t port_length = 0;
    bool has_interrupt = false;
    std::uint32_t interrupt_level = 0;
    std::uint32_t interrupt_vector = 0;
};

class Machine {
  public:
    virtual ~Machine() = default;

    // One byte from or to an I/O port. A port nothing decodes reads 0xFF.
    virtual std::uint8_t read_port(std::uint32_t port) = 0;
    virtual void write_port(std::uint32_t port, std::uint8_t value) = 0;

    // The controllers of one type, in the order of the description.
    virtual std::vector<ControllerDescription> describe(ConfigurationType type) = 0;

    virtual MachineTime now() = 0;
    // Lets time pass for the calling code, as a processor stall does. Never
    // called with an interrupt's lock held or inside a deferred procedure.
    virtual void stall(MachineTime units) = 0;
};

// What the machine tells the processor side: the level of each interrupt
// line. A rising edge raises the interrupt (interrupt.h).
class InterruptLines {
  public:
    virtual ~InterruptLines() = default;
    virtual void set_irq_level(unsigned irq, bool high) = 0;
};

}  // namespace mv::dk
