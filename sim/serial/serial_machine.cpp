#include "sim/serial/serial_machine.h"

#include <algorithm>
#include <cstdio>

namespace mv::sim::serial {
namespace {

constexpr std::uint32_t kBases[SerialMachine::kPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr unsigned kIrqs[SerialMachine::kPorts] = {4, 3, 4, 3};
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
        case PortKind::PcCard:
            return "pccard";
    }
    return "?";
}

std::uint32_t SerialMachine::port_base(int com) {
    return kBases[(com - 1) & 3];
}

unsigned SerialMachine::port_irq(int com) {
    return kIrqs[(com - 1) & 3];
}

SerialMachine::SerialMachine(dk::InterruptLines* lines, ProcessorIdle wait_idle)
    : lines_(lines), wait_idle_(std::move(wait_idle)), epoch_(std::chrono::steady_clock::now()) {
    set_port(1, PortKind::Bare);
    pacer_ = std::thread([this] { pace(); });
}

SerialMachine::~SerialMachine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (pacer_.joinable()) pacer_.join();
}

SerialMachine::Port* SerialMachine::port_at_locked(std::uint32_t address, unsigned* offset) {
    for (int i = 0; i < kPorts; ++i) {
        if (address >= kBases[i] && address < kBases[i] + 8 && ports_[i].uart) {
            *offset = address - kBases[i];
            return &ports_[i];
        }
    }
    return nullptr;
}

MachineTime SerialMachine::real_now_locked() const {
    auto elapsed = std::chrono::steady_clock::now() - epoch_;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
           dk::kMachineUnitsPerSecond / 1000000;
}

MachineTime SerialMachine::next_event_locked() const {
    MachineTime t = kNever;
    for (const Port& p : ports_) {
        if (p.uart) t = std::min(t, p.uart->next_event());
        if (p.adapter) t = std::min(t, p.adapter->next_event());
    }
    return t;
}

bool SerialMachine::step_locked(MachineTime target) {
    if (now_ >= target) return false;
    MachineTime next = std::clamp(next_event_locked(), now_, target);
    for (Port& p : ports_) {
        if (p.uart) p.uart->advance_to(next);
        if (p.adapter) p.adapter->advance_to(next);
    }
    now_ = next;
    update_lines_locked();
    return now_ < target;
}

void SerialMachine::advance_locked(MachineTime target) {
    while (step_locked(target)) {
    }
}

void SerialMachine::update_lines_locked() {
    bool levels[16] = {};
    for (int i = 0; i < kPorts; ++i)
        if (ports_[i].uart && ports_[i].uart->irq_output()) levels[kIrqs[i]] = true;
    for (unsigned irq : {3u, 4u}) {
        if (levels[irq] == levels_[irq]) continue;
        levels_[irq] = levels[irq];
        if (lines_) lines_->set_irq_level(irq, levels[irq]);
    }
}

std::uint8_t SerialMachine::read_port(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    unsigned offset = 0;
    Port* p = port_at_locked(address, &offset);
    if (!p) return 0xFF;
    if (offset == reg::kLsr || offset == reg::kMsr) {
        // A status read lets a bit time pass, never past the wall clock in
        // real time.
        MachineTime target = now_ + kBitTime;
        if (clock_ == Clock::RealTime) target = std::min(target, std::max(now_, real_now_locked()));
        advance_locked(target);
    }
    std::uint8_t value = p->uart->read(offset, now_);
    update_lines_locked();
    return value;
}

void SerialMachine::write_port(std::uint32_t address, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    unsigned offset = 0;
    Port* p = port_at_locked(address, &offset);
    if (!p) return;
    p->uart->write(offset, value, now_);
    update_lines_locked();
    cv_.notify_all();
}

std::vector<dk::ControllerDescription> SerialMachine::describe(dk::ConfigurationType type) {
    std::vector<dk::ControllerDescription> out;
    if (type != dk::ConfigurationType::SerialController) return out;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kPorts; ++i) {
        if (!ports_[i].uart || !ports_[i].described) continue;
        dk::ControllerDescription d;
        d.identifier = "COM" + std::to_string(i + 1);
        d.bus_type = dk::BusType::Isa;
        d.has_port = true;
        d.port_base = kBases[i];
        d.port_length = 8;
        d.has_interrupt = true;
        d.interrupt_level = kIrqs[i];
        d.interrupt_vector = kIrqs[i];
        out.push_back(d);
    }
    return out;
}

MachineTime SerialMachine::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void SerialMachine::advance(MachineTime units) {
    std::unique_lock lock(mutex_);
    MachineTime target = now_ + units;
    if (clock_ == Clock::RealTime) {
        cv_.wait(lock, [&] { return now_ >= target || stopping_; });
        return;
    }
    while (step_locked(target)) {
        lock.unlock();
        if (wait_idle_) wait_idle_(kIdleWait);
        lock.lock();
    }
    lock.unlock();
    if (wait_idle_) wait_idle_(kIdleWait);
}

void SerialMachine::stall(MachineTime units) {
    advance(units);
}

void SerialMachine::pace() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (clock_ != Clock::RealTime) {
            cv_.wait(lock);
            continue;
        }
        MachineTime target = real_now_locked();
        if (now_ >= target) {
            // Sleep until the next thing on the machine, a millisecond at most.
            MachineTime next = next_event_locked();
            auto wait = std::chrono::microseconds(1000);
            if (next != kNever && next > now_)
                wait = std::min(wait, std::chrono::microseconds((next - now_) * 1000000 /
                                                                dk::kMachineUnitsPerSecond));
            cv_.wait_for(lock, wait);
            continue;
        }
        step_locked(target);
        cv_.notify_all();
        lock.unlock();
        if (wait_idle_) wait_idle_(kIdleWait);
        lock.lock();
    }
}

void SerialMachine::set_port(int com, PortKind kind, bool described) {
    if (com < 1 || com > kPorts) return;
    std::lock_guard lock(mutex_);
    Port& p = ports_[com - 1];
    const bool with_adapter = kind == PortKind::Adapter || kind == PortKind::PcCard;
    // A card is a device of its own: another kind (or another card) starts
    // afresh.
    if (p.kind == PortKind::PcCard || kind == PortKind::PcCard) {
        p.adapter.reset();
        p.uart.reset();
    }
    Uart16550::Model model =
        kind == PortKind::Uart16450 ? Uart16550::Model::Uart16450 : Uart16550::Model::Uart16550A;
    if (kind == PortKind::Empty) {
        p.adapter.reset();
        p.uart.reset();
    } else {
        if (!p.uart || p.uart->model() != model) {
            p.adapter.reset();
            p.uart = std::make_unique<Uart16550>(model);
            p.uart->advance_to(now_);
        }
        if (with_adapter && !p.adapter) {
            p.adapter = std::make_unique<SerialAdapter>(*p.uart);
            if (kind == PortKind::PcCard) {
                p.adapter->set_identification("Mervanto PCMCIA");
                p.adapter->identity().model_code = 2;  // the PC card
            }
            p.adapter->advance_to(now_);
            p.uart->attach(p.adapter.get());
            p.adapter->modem_control(p.uart->modem_control_register(), now_);
        } else if (!with_adapter && p.adapter) {
            p.uart->attach(nullptr);
            p.adapter.reset();
        }
    }
    p.kind = kind;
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

bool SerialMachine::with_adapter(int com,
                                 const std::function<void(SerialAdapter&, MachineTime)>& steer) {
    if (com < 1 || com > kPorts) return false;
    std::lock_guard lock(mutex_);
    Port& p = ports_[com - 1];
    if (!p.adapter) return false;
    steer(*p.adapter, now_);
    update_lines_locked();
    cv_.notify_all();
    return true;
}

int SerialMachine::adapter_port() {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kPorts; ++i)
        if (ports_[i].adapter) return i + 1;
    return 0;
}

std::string SerialMachine::describe_text() {
    std::lock_guard lock(mutex_);
    std::string text;
    char line[160];
    std::snprintf(line, sizeof line, "clock=%s time=%.3f ms\n",
                  clock_ == Clock::RealTime ? "real" : "virtual",
                  static_cast<double>(now_) * 1000.0 / dk::kMachineUnitsPerSecond);
    text += line;
    for (int i = 0; i < kPorts; ++i) {
        const Port& p = ports_[i];
        std::snprintf(line, sizeof line, "COM%d 0x%03X irq %u %s%s", i + 1, kBases[i], kIrqs[i],
                      port_kind_name(p.kind),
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
