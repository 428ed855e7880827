#include "platform/serial/serial_port.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mv::platform::serial {
namespace {

// UART registers and bits.
constexpr std::uint32_t kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5,
                        kMsr = 6;
constexpr std::uint8_t kLsrDataReady = 0x01, kLsrThrEmpty = 0x20;
constexpr std::uint8_t kIirNonePending = 0x01, kIirCauseMask = 0x0E, kIirLineStatus = 0x06,
                       kIirReceived = 0x04, kIirTimeout = 0x0C, kIirThrEmpty = 0x02,
                       kIirFifos = 0xC0;
constexpr std::uint8_t kLcrDlab = 0x80, kLcr8N1 = 0x03;
constexpr std::uint8_t kFcrEnableClearTrigger8 = 0x87;
constexpr std::uint8_t kMcrDtrRtsOut2 = 0x0B;
constexpr std::uint8_t kIerReceiveSendLine = 0x07;
constexpr std::uint8_t kDivisor115200 = 1;
constexpr std::uint32_t kUartPorts = 8;
constexpr std::size_t kFifoDepth = 16;
// More causes than a UART can show in one interrupt: a line that keeps
// asking is left for its next edge.
constexpr int kServiceRounds = 64;

std::string device_name(int index) {
    return "\\Device\\Serial" + std::to_string(index);
}

}  // namespace

SerialPort::SerialPort(DriverObject& driver, int index, const ControllerDescription& controller)
    : Device(driver, device_name(index), FILE_DEVICE_SERIAL_PORT, DO_BUFFERED_IO | DO_EXCLUSIVE),
      controller_(controller) {
    dpc_.set_routine([this] { deferred(); });
}

SerialPort::~SerialPort() {
    interrupt_.disconnect();
    dpc_.cancel();
    release_resources(this);
}

NTSTATUS SerialPort::claim() {
    ResourceRequest request;
    request.bus_type = controller_.bus_type;
    request.bus_number = controller_.bus_number;
    request.ports.push_back({controller_.port_base, kUartPorts});
    if (controller_.has_interrupt) request.interrupts.push_back(controller_.interrupt_level);
    return claim_resources(this, request);
}

bool SerialPort::hold() {
    held_ = NT_SUCCESS(claim());
    return held_;
}

NTSTATUS SerialPort::Create(Irp* irp) {
    // The UART is another driver's (the adapter's port): the port is in use.
    if (!held_ && !NT_SUCCESS(claim())) return irp->status() = STATUS_ACCESS_DENIED;
    ports_ = PortRange(controller_.port_base, kUartPorts);
    start_uart();
    return irp->status() = STATUS_SUCCESS;
}

NTSTATUS SerialPort::CleanUp(Irp* irp) {
    std::vector<Irp*> cancelled;
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        for (const PendingRead& r : reads_) {
            if (!r.irp->set_cancel_routine(nullptr)) continue;
            r.irp->information() = 0;
            cancelled.push_back(r.irp);
        }
        for (const PendingWrite& w : writes_) {
            if (!w.irp->set_cancel_routine(nullptr)) continue;
            w.irp->information() = 0;
            cancelled.push_back(w.irp);
        }
        reads_.clear();
        writes_.clear();
    }
    release_cancel_lock();
    for (Irp* r : cancelled) r->complete(STATUS_CANCELLED);
    return irp->status() = STATUS_SUCCESS;
}

NTSTATUS SerialPort::Close(Irp* irp) {
    stop_uart();
    return irp->status() = STATUS_SUCCESS;
}

void SerialPort::start_uart() {
    interrupt_.synchronize([this] {
        received_.clear();
        sending_.clear();
        queued_total_ = sent_total_ = 0;
    });
    ports_.out(kIer, 0);
    ports_.out(kLcr, kLcrDlab);
    ports_.out(kData, kDivisor115200);
    ports_.out(kIer, 0);
    ports_.out(kLcr, kLcr8N1);
    ports_.out(kFcr, kFcrEnableClearTrigger8);
    fifo_depth_ = (ports_.in(kIir)&kIirFifos) == kIirFifos ? kFifoDepth : 1;
    ports_.out(kMcr, kMcrDtrRtsOut2);
    ports_.in(kLsr);
    ports_.in(kData);
    ports_.in(kMsr);
    if (controller_.has_interrupt)
        interrupt_.connect(controller_.interrupt_level, [this] { return service(); });
    interrupt_.synchronize([this] { ports_.out(kIer, kIerReceiveSendLine); });
}

void SerialPort::stop_uart() {
    interrupt_.synchronize([this] {
        ports_.out(kIer, 0);
        ports_.out(kMcr, 0);
    });
    interrupt_.disconnect();
    dpc_.cancel();
    if (!held_) release_resources(this);
    ports_ = PortRange();
}

bool SerialPort::service() {
    bool mine = false;
    for (int round = 0; round < kServiceRounds; ++round) {
        const std::uint8_t iir = ports_.in(kIir);
        if (iir & kIirNonePending) break;
        mine = true;
        switch (iir & kIirCauseMask) {
            case kIirLineStatus:
                ports_.in(kLsr);
                break;
            case kIirReceived:
            case kIirTimeout:
                while (ports_.in(kLsr)&kLsrDataReady) {
                    const std::uint8_t byte = ports_.in(kData);
                    if (received_.size() < kReceiveBuffer)
                        received_.push_back(byte);
                    else
                        ++dropped_;
                }
                dpc_.request();
                break;
            case kIirThrEmpty:
                send_locked();
                dpc_.request();
                break;
            default:
                ports_.in(kMsr);
                break;
        }
    }
    return mine;
}

void SerialPort::send_locked() {
    if (sending_.empty() || !(ports_.in(kLsr)&kLsrThrEmpty)) return;
    const std::size_t n = std::min(fifo_depth_, sending_.size());
    for (std::size_t i = 0; i < n; ++i) {
        ports_.out(kData, sending_.front());
        sending_.pop_front();
        ++sent_total_;
    }
}

NTSTATUS SerialPort::Read(Irp* irp) {
    if (irp->output_length() == 0) {
        irp->information() = 0;
        return STATUS_SUCCESS;
    }
    irp->mark_pending();
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        reads_.push_back({irp, 0});
    }
    if (arm_cancel(irp)) complete_reads();
    return STATUS_PENDING;
}

NTSTATUS SerialPort::Write(Irp* irp) {
    const ULONG n = irp->input_length();
    if (n == 0) {
        irp->information() = 0;
        return STATUS_SUCCESS;
    }
    irp->mark_pending();
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        std::uint64_t end = 0;
        const std::uint8_t* bytes = irp->system_buffer();
        interrupt_.synchronize([&] {
            sending_.insert(sending_.end(), bytes, bytes + n);
            queued_total_ += n;
            end = queued_total_;
            send_locked();
        });
        writes_.push_back({irp, end});
    }
    if (arm_cancel(irp)) complete_writes();
    return STATUS_PENDING;
}

// Entered with the cancel lock held; lets it go.
bool SerialPort::arm_cancel(Irp* irp) {
    irp->set_cancel_routine(cancel);
    const bool cancelled = irp->cancel_flag() && irp->set_cancel_routine(nullptr);
    release_cancel_lock();
    if (!cancelled) return true;
    take(irp);
    irp->information() = 0;
    irp->complete(STATUS_CANCELLED);
    return false;
}

void SerialPort::take(Irp* irp) {
    std::lock_guard lock(mutex_);
    auto read = std::find_if(reads_.begin(), reads_.end(),
                             [irp](const PendingRead& r) { return r.irp == irp; });
    if (read != reads_.end()) {
        // Only the first read is ever filled, so its bytes are the oldest.
        const std::uint8_t* held = irp->system_buffer();
        const ULONG filled = read->filled;
        if (filled)
            interrupt_.synchronize(
                [&] { received_.insert(received_.begin(), held, held + filled); });
        reads_.erase(read);
        return;
    }
    auto write = std::find_if(writes_.begin(), writes_.end(),
                              [irp](const PendingWrite& w) { return w.irp == irp; });
    if (write != writes_.end()) writes_.erase(write);
}

void SerialPort::cancel(Device& device, Irp* irp) {
    static_cast<SerialPort&>(device).take(irp);
    release_cancel_lock();
    irp->information() = 0;
    irp->complete(STATUS_CANCELLED);
}

void SerialPort::deferred() {
    complete_reads();
    complete_writes();
}

void SerialPort::complete_reads() {
    std::vector<Irp*> done;
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        while (!reads_.empty()) {
            PendingRead& read = reads_.front();
            const ULONG need = read.irp->output_length();
            interrupt_.synchronize([&] {
                const std::size_t n = std::min<std::size_t>(need - read.filled, received_.size());
                std::copy_n(received_.begin(), n, read.irp->system_buffer() + read.filled);
                received_.erase(received_.begin(), received_.begin() + n);
                read.filled += static_cast<ULONG>(n);
            });
            if (read.filled < need || !read.irp->set_cancel_routine(nullptr)) break;
            read.irp->information() = need;
            done.push_back(read.irp);
            reads_.pop_front();
        }
    }
    release_cancel_lock();
    for (Irp* irp : done) irp->complete(STATUS_SUCCESS);
}

void SerialPort::complete_writes() {
    std::vector<Irp*> done;
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        std::uint64_t sent = 0;
        interrupt_.synchronize([&] { sent = sent_total_; });
        while (!writes_.empty() && writes_.front().end <= sent) {
            Irp* irp = writes_.front().irp;
            if (!irp->set_cancel_routine(nullptr)) break;
            writes_.pop_front();
            irp->information() = irp->input_length();
            done.push_back(irp);
        }
    }
    release_cancel_lock();
    for (Irp* irp : done) irp->complete(STATUS_SUCCESS);
}

}  // namespace mv::platform::serial
