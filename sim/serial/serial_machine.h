// The simulated machine of the kernel host: the PC's COM1-COM4 at their
// standard ports and interrupt lines (COM1 0x3F8 and COM3 0x3E8 on IRQ 4,
// COM2 0x2F8 and COM4 0x2E8 on IRQ 3), and COM5-COM16 on a multi-port card
// (COM n at 0x100 + 8 x (n - 5), each on an interrupt line of its own,
// 16 + (n - 5)). Each is empty (no UART: its ports read 0xFF and the
// hardware description leaves it out), bare (a 16550A with nothing on the
// line), a 16450 (no FIFO), a 16550A with the serial adapter on its line,
// or a 16550A with a modem on its line (sim/serial/modem.h); or a slot of
// a PC card, the card's 16550A with the PC-card model behind it, in the
// hardware description only where the system sees the card as one more
// serial controller (NT4; on 2000 and XP plug and play reports it instead).
// COM1 is bare at the start, every other port empty.
//
// The clock. Machine time starts at 0 and runs in one of two ways:
//  - real time: it follows the wall clock (at 115200 bit/s the line moves
//    11520 characters a second), moved by a pacing thread while something
//    is due on the machine, and brought up to the wall clock at the next
//    access after a time with nothing due (the pacer sleeps then);
//  - a virtual clock: it moves only when code reads a status register (each
//    read of a line or modem status lets one bit time pass), when code
//    stalls, or when it is told to advance; busy-waits on the UART then end
//    after the same number of reads on every run.
// Either way the machine never runs ahead of its processor: after each
// step of its time it waits until the interrupts it raised have been served
// and the deferred procedures have run (a status read inside them lets at
// most one bit time pass, and never past the wall clock in real time). So a
// slow host stretches the machine's time instead of losing characters.
//
// Thread-safe: one lock serialises the ports, the steering and the clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/driverkit/machine.h"
#include "sim/serial/modem.h"
#include "sim/serial/serial_adapter.h"
#include "sim/serial/uart16550.h"

namespace mv::sim::serial {

enum class PortKind { Empty, Bare, Uart16450, Adapter, Modem, PcCard };
// "empty", "bare", "16450", "adapter", "modem", "pccard".
const char* port_kind_name(PortKind kind);

class SerialMachine : public dk::Machine {
  public:
    enum class Clock { Virtual, RealTime };
    using ProcessorIdle = std::function<bool(std::chrono::milliseconds)>;

    static constexpr int kPorts = 16;
    static constexpr int kStandardPorts = 4;
    static std::uint32_t port_base(int com);  // 1..16
    static unsigned port_irq(int com);

    // `lines` hears the interrupt lines; `wait_idle` waits for the processor
    // side (Kernel::wait_processor_idle). COM1 is bare, the others empty.
    SerialMachine(dk::InterruptLines* lines, ProcessorIdle wait_idle);
    ~SerialMachine() override;
    SerialMachine(const SerialMachine&) = delete;
    SerialMachine& operator=(const SerialMachine&) = delete;

    // dk::Machine.
    std::uint8_t read_port(std::uint32_t port) override;
    void write_port(std::uint32_t port, std::uint8_t value) override;
    std::vector<dk::ControllerDescription> describe(dk::ConfigurationType type) override;
    MachineTime now() override;
    void stall(MachineTime units) override;

    // A PC card's port is described as a serial controller when
    // `described` is set.
    void set_port(int com, PortKind kind, bool described = true);
    PortKind port_kind(int com);
    void set_clock(Clock clock);
    Clock clock();
    // Lets `units` of machine time pass, step by step, waiting for the
    // processor between the steps (the virtual clock's way forward; in real
    // time it waits for the time to pass).
    void advance(MachineTime units);

    // Runs `steer` on the adapter of a port under the machine's lock, at the
    // machine's time; false when the port has no adapter.
    bool with_adapter(int com, const std::function<void(SerialAdapter&, MachineTime now)>& steer);
    // The first port with an adapter, or 0.
    int adapter_port();
    // Runs `steer` on the modem of a port under the machine's lock; false
    // when the port has no modem.
    bool with_modem(int com, const std::function<void(Modem&)>& steer);
    std::string describe_text();

  private:
    struct Port {
        PortKind kind = PortKind::Empty;
        bool described = true;
        std::unique_ptr<Uart16550> uart;
        std::unique_ptr<SerialAdapter> adapter;
        std::unique_ptr<Modem> modem;
    };

    Port* port_at_locked(std::uint32_t address, unsigned* offset);
    MachineTime next_event_locked() const;
    void advance_locked(MachineTime target);
    void update_lines_locked();
    MachineTime real_now_locked() const;
    // One step toward `target`: false when the machine is there.
    bool step_locked(MachineTime target);
    // In real time with nothing due on the machine before the wall clock's
    // time, its time joins the wall clock at once (nothing lies between);
    // the pacer sleeps while nothing is due at all.
    void catch_up_locked();
    void pace();

    dk::InterruptLines* lines_;
    ProcessorIdle wait_idle_;
    std::mutex mutex_;
    std::condition_variable cv_;
    Port ports_[kPorts];
    static constexpr unsigned kIrqLines = 32;
    bool levels_[kIrqLines] = {};
    MachineTime now_ = 0;
    Clock clock_ = Clock::RealTime;
    std::chrono::steady_clock::time_point epoch_;  // real time of machine time 0
    bool stopping_ = false;
    std::thread pacer_;
};

}  // namespace mv::sim::serial
