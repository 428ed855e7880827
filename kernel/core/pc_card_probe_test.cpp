// The PC card's search on the simulated machine, inside one process.
#include "kernel/core/pc_card_probe.h"

#include <gtest/gtest.h>

#include "kernel/core/uart_registers.h"
#include "platform/driverkit/kernel.h"
#include "sim/serial/serial_machine.h"

namespace {

using mv::sim::serial::PortKind;
using mv::sim::serial::SerialMachine;

// The registers compared before and after a probe; the defaulted equality lets one EXPECT_EQ check
// all three.
struct Registers {
    std::uint8_t lcr, mcr, ier;
    bool operator==(const Registers&) const = default;
};

// Offset 1 is the interrupt enable register only while DLAB is clear; with it set, the read would
// give the divisor's high byte. The line control values used in this test, 0x1B and 0x03, leave it
// clear.
Registers registers(const mv::dk::PortRange& p) {
    return {p.in(mv::kernel::uart::kLineControl), p.in(mv::kernel::uart::kModemControl),
            p.in(mv::kernel::uart::kInterruptEnable)};
}

TEST(PcCardProbe, OnlyTheCardAnswersAndEveryOtherUartIsGivenBack) {
    for (auto clock : {SerialMachine::Clock::Virtual, SerialMachine::Clock::RealTime}) {
        mv::dk::Kernel& k = mv::dk::Kernel::get();
        SerialMachine machine(&k.interrupts(), [](std::chrono::milliseconds t) {
            return mv::dk::Kernel::get().wait_processor_idle(t);
        });
        machine.set_clock(clock);
        machine.set_port(1, PortKind::Bare);
        machine.set_port(2, PortKind::PcCard);
        machine.set_port(3, PortKind::Adapter);
        machine.set_port(4, PortKind::Uart16450);
        k.attach_machine(&machine);
        for (int com : {1, 3, 4}) {
            mv::dk::PortRange p(SerialMachine::port_base(com), 8);
            // 0x1B and 0x01 differ from the 0x03 and 0x0B that the probe programs, so a register
            // that was not put back shows in the comparison.
            p.out(mv::kernel::uart::kLineControl, 0x1B);
            p.out(mv::kernel::uart::kModemControl, 0x01);
            const Registers before = registers(p);
            EXPECT_FALSE(mv::kernel::probe_pc_card(p)) << "COM" << com;
            EXPECT_EQ(registers(p), before) << "COM" << com;
        }
        mv::dk::PortRange card(SerialMachine::port_base(2), 8);
        // The default is FoundCard::Take, so the probe leaves its line and modem settings in place
        // and only switches the receive interrupt off again.
        EXPECT_TRUE(mv::kernel::probe_pc_card(card));
        // Taken as the driver uses it, with nothing raised yet.
        EXPECT_EQ(registers(card), (Registers{0x03, 0x0B, 0x00}));
        // A probe that only looks finds the card at every look and gives
        // its registers back.
        card.out(mv::kernel::uart::kModemControl, 0x00);
        card.out(mv::kernel::uart::kLineControl, 0x1B);
        const Registers before = registers(card);
        // The second look shows that the first left the card able to tell its string again once
        // the modem lines rise.
        for (int look = 1; look <= 2; ++look) {
            EXPECT_TRUE(mv::kernel::probe_pc_card(card, mv::kernel::FoundCard::GiveBack))
                << "look " << look << ", clock " << int(clock);
            EXPECT_EQ(registers(card), before) << look;
        }
        // The kernel was given the address of a machine local to this pass of the loop, so it must
        // let go before the machine is destroyed.
        k.attach_machine(nullptr);
    }
}

}  // namespace
