/*
 * Simulates the serial hardware of a PC: UARTs at fixed I/O addresses, the devices plugged into
 * them, their interrupt lines and one shared machine time. Port reads and writes find a UART by
 * address, while time moves in steps from one due event to the next and each step refreshes the
 * interrupt levels. In virtual time callers move the clock through advance and status reads; in
 * real time a pacer thread follows the wall clock. One mutex guards the whole state, and methods
 * ending in _locked expect the caller to hold it.
 */
#include "sim/serial/serial_machine.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

namespace mv::sim::serial {
namespace {

constexpr std::uint32_t kStandardBases[SerialMachine::kStandardPorts] = {0x3F8, 0x2F8, 0x3E8,
                                                                         0x2E8};
constexpr unsigned kStandardIrqs[SerialMachine::kStandardPorts] = {4, 3, 4, 3};
// The multi-port card of COM5 and above.
constexpr std::uint32_t kCardBase = 0x100;
// The first line of the card; each further port takes the next one, so COM5 has 16 and COM6 has
// 17.
constexpr unsigned kCardIrq = 16;
constexpr std::chrono::milliseconds kIdleWait(2000);

}  // namespace

const char* port_kind_name(PortKind kind) {
    switch (kind) {
        case PortKind::Empty:
            return "empty";
        case PortKind::Bare:
            return "bare";
        case PortKind::Uart16450:
            return "16450";
        case PortKind::Adapter:
            return "adapter";
        case PortKind::Modem:
            return "modem";
        case PortKind::PcCard:
            return "pccard";
    }
    return "?";
}

// Numbers start at 1. Past the standard ports each one takes the next 8 addresses: COM5 is at
// 0x100 and COM6 at 0x108.
std::uint32_t SerialMachine::port_base(int com) {
    if (com <= kStandardPorts) return kStandardBases[(com - 1) & 3];
    return kCardBase + 8 * static_cast<std::uint32_t>(com - kStandardPorts - 1);
}

unsigned SerialMachine::port_irq(int com) {
    if (com <= kStandardPorts) return kStandardIrqs[(com - 1) & 3];
    return kCardIrq + static_cast<unsigned>(com - kStandardPorts - 1);
}

// COM1 starts with a UART and nothing attached to it. The pacer is started last because it uses
// the ports and the clock at once.
SerialMachine::SerialMachine(dk::InterruptLines* lines, ProcessorIdle wait_idle)
    : lines_(lines), wait_idle_(std::move(wait_idle)), epoch_(std::chrono::steady_clock::now()) {
    set_port(1, PortKind::Bare);
    pacer_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "machine-pacer");
        pace();
    });
}

SerialMachine::~SerialMachine() {
    {
        // The flag is set under the mutex so that the pacer cannot test it, miss the notification
        // and then sleep for good. The join keeps the members alive until the thread has left
        // them.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (pacer_.joinable()) pacer_.join();
}

// Only ports with a UART answer. For example, 0x2FD falls into COM2's range from 0x2F8 and gives
// offset 5. The pointer stays good only while the mutex is held, since set_port can replace the
// devices.
SerialMachine::Port* SerialMachine::port_at_locked(std::uint32_t address, unsigned* offset) {
    for (int i = 0; i < kPorts; ++i) {
        const std::uint32_t base = port_base(i + 1);
        if (address >= base && address < base + 8 && ports_[i].uart) {
            *offset = address - base;
            return &ports_[i];
        }
    }
    return nullptr;
}

// Wall-clock time since epoch_, converted to machine units. set_clock moves epoch_ so that this
// joins on to the virtual time.
MachineTime SerialMachine::real_now_locked() const {
    auto elapsed = std::chrono::steady_clock::now() - epoch_;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
           dk::kMachineUnitsPerSecond / 1000000;
}

// The earliest time at which a UART or an adapter has something to do, or kNever when none has.
MachineTime SerialMachine::next_event_locked() const {
    MachineTime t = kNever;
    for (const Port& p : ports_) {
        if (p.uart) t = std::min(t, p.uart->next_event());
        if (p.adapter) t = std::min(t, p.adapter->next_event());
    }
    return t;
}

// Moves to the next event or to the target, whichever is earlier, and returns true while the
// target is still ahead. The clamp keeps an overdue event from turning time back: it is handled at
// now_.
bool SerialMachine::step_locked(MachineTime target) {
    if (now_ >= target) return false;
    MachineTime next = std::clamp(next_event_locked(), now_, target);
    for (Port& p : ports_) {
        if (p.uart) p.uart->advance_to(next);
        if (p.adapter) p.adapter->advance_to(next);
    }
    now_ = next;
    // Done after every step, so an interrupt raised by one event is visible before the next event
    // is handled.
    update_lines_locked();
    return now_ < target;
}

void SerialMachine::catch_up_locked() {
    if (clock_ != Clock::RealTime) return;
    // When an event is due earlier than the wall clock, time is left alone here and the pacer
    // takes the events one at a time. Otherwise a single step reaches the wall clock.
    const MachineTime real = real_now_locked();
    // Nothing due before the wall clock: nothing lies between (a line change
    // timed by the code's own sleeps keeps its time, also while the pacer
    // has not caught up yet).
    if (real > now_ && next_event_locked() >= real) step_locked(real);
}

void SerialMachine::advance_locked(MachineTime target) {
    while (step_locked(target)) {
    }
}

void SerialMachine::update_lines_locked() {
    bool levels[kIrqLines] = {};
    for (int i = 0; i < kPorts; ++i)
        if (ports_[i].uart && ports_[i].uart->irq_output()) levels[port_irq(i + 1)] = true;
    for (unsigned irq = 0; irq < kIrqLines; ++irq) {
        // Only changes are passed on; levels_ remembers what the listener was last told. The call
        // is made with the mutex held.
        if (levels[irq] == levels_[irq]) continue;
        levels_[irq] = levels[irq];
        if (lines_) lines_->set_irq_level(irq, levels[irq]);
    }
}

std::uint8_t SerialMachine::read_port(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    catch_up_locked();
    unsigned offset = 0;
    Port* p = port_at_locked(address, &offset);
    // An address without a UART reads as all ones, like an empty bus.
    if (!p) return 0xFF;
    if (offset == reg::kLsr || offset == reg::kMsr) {
        // A status read lets a bit time pass, never past the wall clock in
        // real time.
        MachineTime target = now_ + kBitTime;
        // In virtual time the added bit time lets a polling loop get anywhere at all. In real time
        // the target is capped at the wall clock, and the max keeps it from falling behind now_.
        if (clock_ == Clock::RealTime) target = std::min(target, std::max(now_, real_now_locked()));
        advance_locked(target);
    }
    std::uint8_t value = p->uart->read(offset, now_);
    update_lines_locked();
    return value;
}

void SerialMachine::write_port(std::uint32_t address, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    catch_up_locked();
    unsigned offset = 0;
    Port* p = port_at_locked(address, &offset);
    if (!p) return;
    p->uart->write(offset, value, now_);
    update_lines_locked();
    // A written register may make something due earlier than the pacer expects, and with nothing
    // due the pacer sleeps without a limit.
    cv_.notify_all();
}

std::vector<dk::ControllerDescription> SerialMachine::describe(dk::ConfigurationType type) {
    std::vector<dk::ControllerDescription> out;
    if (type != dk::ConfigurationType::SerialController) return out;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kPorts; ++i) {
        // A port that exists but is not described is left out, so software relying on this list
        // does not learn of it here.
        if (!ports_[i].uart || !ports_[i].described) continue;
        dk::ControllerDescription d;
        d.identifier = "COM" + std::to_string(i + 1);
        d.bus_type = dk::BusType::Isa;
        d.has_port = true;
        d.port_base = port_base(i + 1);
        d.port_length = 8;
        d.has_interrupt = true;
        d.interrupt_level = port_irq(i + 1);
        d.interrupt_vector = port_irq(i + 1);
        out.push_back(d);
    }
    return out;
}

MachineTime SerialMachine::now() {
    std::lock_guard lock(mutex_);
    catch_up_locked();
    return now_;
}

void SerialMachine::advance(MachineTime units) {
    std::unique_lock lock(mutex_);
    catch_up_locked();
    MachineTime target = now_ + units;
    if (clock_ == Clock::RealTime) {
        // The pacer moves the time while something is due; else it is
        // brought up to the wall clock when that reaches the target.
        const auto at =
            epoch_ + std::chrono::microseconds(target * 1000000 / dk::kMachineUnitsPerSecond);
        while (now_ < target && !stopping_) {
            // The wait releases the mutex, so the pacer can handle due events and port accesses
            // can go on. Each wake-up tries again to catch up, since the pacer also notifies after
            // its steps.
            cv_.wait_until(lock, at);
            catch_up_locked();
        }
        return;
    }
    while (step_locked(target)) {
        // The mutex is released after each step so that code reacting to an interrupt can use the
        // ports before time moves on. The target stays fixed, so time that such code spends counts
        // towards it.
        lock.unlock();
        if (wait_idle_) wait_idle_(kIdleWait);
        lock.lock();
    }
    lock.unlock();
    // The final step ends the loop without a wait of its own, so the effects of that step are
    // waited for here.
    if (wait_idle_) wait_idle_(kIdleWait);
}

void SerialMachine::stall(MachineTime units) {
    advance(units);
}

void SerialMachine::pace() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The callers own the time in this mode, so the thread sleeps until set_clock or another
        // change wakes it.
        if (clock_ != Clock::RealTime) {
            cv_.wait(lock);
            continue;
        }
        MachineTime target = real_now_locked();
        if (now_ >= target) {
            // Sleep until the next thing on the machine, a millisecond at
            // most; with nothing due, until something changes.
            MachineTime next = next_event_locked();
            if (next == kNever) {
                cv_.wait(lock);
                continue;
            }
            auto wait = std::chrono::microseconds(1000);
            if (next != kNever && next > now_)
                wait = std::min(wait, std::chrono::microseconds((next - now_) * 1000000 /
                                                                dk::kMachineUnitsPerSecond));
            cv_.wait_for(lock, wait);
            continue;
        }
        // One step per round, with the mutex released afterwards, gives waiting code a turn
        // between two events even when the machine lags behind the wall clock.
        step_locked(target);
        cv_.notify_all();
        lock.unlock();
        if (wait_idle_) wait_idle_(kIdleWait);
        lock.lock();
    }
}

// Changes what is plugged into a port. A UART of the same model is kept with its registers unless
// a PC card is involved, so a device can be exchanged under a running driver. Numbers outside 1 to
// kPorts are ignored.
void SerialMachine::set_port(int com, PortKind kind, bool described) {
    if (com < 1 || com > kPorts) return;
    std::lock_guard lock(mutex_);
    catch_up_locked();
    Port& p = ports_[com - 1];
    const bool with_adapter = kind == PortKind::Adapter || kind == PortKind::PcCard;
    Uart16550::Model model =
        kind == PortKind::Uart16450 ? Uart16550::Model::Uart16450 : Uart16550::Model::Uart16550A;
    if (p.modem && kind != PortKind::Modem) {
        // The UART is detached first so that it holds no pointer to the modem destroyed on the
        // next line.
        if (p.uart) p.uart->attach(nullptr);
        p.modem.reset();
    }
    // A card is a device of its own: another kind (or another card) starts
    // afresh.
    if (p.kind == PortKind::PcCard || kind == PortKind::PcCard) {
        p.adapter.reset();
        p.uart.reset();
    }
    if (kind == PortKind::Empty) {
        p.adapter.reset();
        p.uart.reset();
    } else {
        if (!p.uart || p.uart->model() != model) {
            // The devices were built on a reference to the old UART, so they go before it is
            // replaced.
            p.adapter.reset();
            p.modem.reset();
            p.uart = std::make_unique<Uart16550>(model);
            // A new UART starts at the present machine time, not at zero.
            p.uart->advance_to(now_);
        }
        if (kind == PortKind::Modem && !p.modem) {
            if (p.adapter) p.uart->attach(nullptr);
            p.adapter.reset();
            p.modem = std::make_unique<Modem>(*p.uart);
            p.uart->attach(p.modem.get());
        }
        if (with_adapter && !p.adapter) {
            p.adapter = std::make_unique<SerialAdapter>(*p.uart);
            if (kind == PortKind::PcCard) {
                p.adapter->set_identification("Mervanto PCMCIA");
                p.adapter->identity().model_code = 2;  // the PC card
            }
            p.adapter->advance_to(now_);
            p.uart->attach(p.adapter.get());
            // The driver may have set its modem-control lines before the device was plugged in, so
            // the adapter is told their present state.
            p.adapter->modem_control(p.uart->modem_control_register(), now_);
        } else if (!with_adapter && p.adapter) {
            p.uart->attach(nullptr);
            p.adapter.reset();
        }
    }
    p.kind = kind;
    // Only a PC card can be hidden from describe(); other kinds ignore the argument.
    p.described = kind != PortKind::PcCard || described;
    update_lines_locked();
    cv_.notify_all();
}

PortKind SerialMachine::port_kind(int com) {
    if (com < 1 || com > kPorts) return PortKind::Empty;
    std::lock_guard lock(mutex_);
    return ports_[com - 1].kind;
}

void SerialMachine::set_clock(Clock clock) {
    std::lock_guard lock(mutex_);
    // Shifts the epoch so that real time goes on from the present virtual time. After 5 s of
    // virtual time the epoch lies 5 s in the past, so the clock does not jump.
    if (clock == Clock::RealTime && clock_ != Clock::RealTime)
        epoch_ = std::chrono::steady_clock::now() -
                 std::chrono::microseconds(now_ * 1000000 / dk::kMachineUnitsPerSecond);
    clock_ = clock;
    cv_.notify_all();
}

SerialMachine::Clock SerialMachine::clock() {
    std::lock_guard lock(mutex_);
    return clock_;
}

// Returns false, without calling steer, if the port has no modem. steer runs under the mutex and
// must not keep the reference, since set_port can destroy the modem later.
bool SerialMachine::with_modem(int com, const std::function<void(Modem&)>& steer) {
    if (com < 1 || com > kPorts) return false;
    std::lock_guard lock(mutex_);
    Port& p = ports_[com - 1];
    if (!p.modem) return false;
    steer(*p.modem);
    return true;
}

bool SerialMachine::with_adapter(int com,
                                 const std::function<void(SerialAdapter&, MachineTime)>& steer) {
    if (com < 1 || com > kPorts) return false;
    std::lock_guard lock(mutex_);
    catch_up_locked();
    Port& p = ports_[com - 1];
    if (!p.adapter) return false;
    steer(*p.adapter, now_);
    // steer may have given the adapter new work, so the interrupt levels are refreshed and the
    // pacer is woken to look at the next event again.
    update_lines_locked();
    cv_.notify_all();
    return true;
}

// The lowest-numbered port with an adapter, a PC card included, or 0 if there is none.
int SerialMachine::adapter_port() {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kPorts; ++i)
        if (ports_[i].adapter) return i + 1;
    return 0;
}

std::string SerialMachine::describe_text() {
    std::lock_guard lock(mutex_);
    catch_up_locked();
    std::string text;
    char line[160];
    std::snprintf(line, sizeof line, "clock=%s time=%.3f ms\n",
                  clock_ == Clock::RealTime ? "real" : "virtual",
                  static_cast<double>(now_) * 1000.0 / dk::kMachineUnitsPerSecond);
    text += line;
    for (int i = 0; i < kPorts; ++i) {
        const Port& p = ports_[i];
        // The card's ports are shown when something is there.
        if (i >= kStandardPorts && p.kind == PortKind::Empty) continue;
        std::snprintf(line, sizeof line, "COM%d 0x%03X irq %u %s%s", i + 1, port_base(i + 1),
                      port_irq(i + 1), port_kind_name(p.kind),
                      p.kind == PortKind::PcCard && !p.described ? " (plug and play)" : "");
        text += line;
        if (p.uart) {
            std::snprintf(line, sizeof line,
                          " lcr=%02X mcr=%02X divisor=%u rx=%zu tx=%zu overruns=%llu",
                          p.uart->line_control_register(), p.uart->modem_control_register(),
                          p.uart->divisor(), p.uart->rx_waiting(), p.uart->tx_waiting(),
                          static_cast<unsigned long long>(p.uart->overruns()));
            text += line;
        }
        text += "\n";
    }
    return text;
}

}  // namespace mv::sim::serial
