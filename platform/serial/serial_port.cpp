/*
 * Drives one UART as an exclusive serial device. Reads, writes and event waits are queued as
 * pending IRPs; the interrupt routine moves bytes between the UART and two in-memory queues and
 * requests the DPC, which completes whatever requests have become ready. Where locks nest, the
 * order is the cancel lock, then mutex_, then interrupt_.synchronize, and IRPs are completed after
 * all of them are let go. The byte queues, their totals, the wait mask and the noted events are
 * shared with the interrupt routine, so other code reaches them through synchronize. An open
 * programs the UART before interrupts are enabled, and a close undoes that.
 */
#include "platform/serial/serial_port.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mv::platform::serial {
namespace {

// UART registers and bits.
constexpr std::uint32_t kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5,
                        kMsr = 6;
constexpr std::uint8_t kLsrDataReady = 0x01, kLsrBreak = 0x10, kLsrThrEmpty = 0x20;
constexpr std::uint8_t kIirNonePending = 0x01, kIirCauseMask = 0x0E, kIirLineStatus = 0x06,
                       kIirReceived = 0x04, kIirTimeout = 0x0C, kIirThrEmpty = 0x02,
                       kIirFifos = 0xC0;
constexpr std::uint8_t kLcrDlab = 0x80, kLcrBreak = 0x40, kLcrTwoStopBits = 0x04;
// 0x87 is 0x81 with both clear bits added (0x02 and 0x04), so start_uart empties the FIFOs while
// purge can pick which one to empty.
constexpr std::uint8_t kFcrEnableClearTrigger8 = 0x87, kFcrEnableTrigger8 = 0x81,
                       kFcrClearReceive = 0x02, kFcrClearTransmit = 0x04;
constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
constexpr std::uint8_t kIerReceiveSendLine = 0x07;
constexpr DWORD kClockRate = 115200;  // the rate of divisor 1
constexpr std::uint32_t kUartPorts = 8;
constexpr std::size_t kFifoDepth = 16;
// More causes than a UART can show in one interrupt: a line that keeps
// asking is left for its next edge.
constexpr int kServiceRounds = 64;

// The index is one below the COM number the driver publishes: COM3 is made with index 2 and
// becomes \Device\Serial2.
std::string device_name(int index) {
    return "\\Device\\Serial" + std::to_string(index);
}

}  // namespace

SerialPort::SerialPort(DriverObject& driver, int index, const ControllerDescription& controller)
    : Device(driver, device_name(index), FILE_DEVICE_SERIAL_PORT, DO_BUFFERED_IO | DO_EXCLUSIVE),
      controller_(controller) {
    dpc_.set_routine([this] { deferred(); });
}

// The interrupt goes first because service() requests the DPC; cancelling the DPC before that
// could let a late interrupt queue it again on a dying object.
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

// A successful claim here lasts across opens and closes. When it fails, each Create tries its own
// claim and stop_uart gives that one back.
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

// Ends every request still queued when the handle goes. The IRPs are gathered under the locks and
// completed after them, since completion runs other code that may come back into the driver.
NTSTATUS SerialPort::CleanUp(Irp* irp) {
    std::vector<Irp*> cancelled;
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        for (const PendingRead& r : reads_) {
            // A null return means a cancel has already taken the IRP and will complete it, so it
            // must not be completed here too. Clearing the lists below does no harm to that
            // cancel: take() then finds nothing to remove.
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
        if (wait_ && wait_->set_cancel_routine(nullptr)) {
            wait_->information() = 0;
            cancelled.push_back(wait_);
        }
        wait_ = nullptr;
    }
    release_cancel_lock();
    for (Irp* r : cancelled) r->complete(STATUS_CANCELLED);
    return irp->status() = STATUS_SUCCESS;
}

NTSTATUS SerialPort::Close(Irp* irp) {
    stop_uart();
    return irp->status() = STATUS_SUCCESS;
}

// Brings the port to a known state for a new open. The order matters: UART interrupts are off
// while the queues, line settings and FIFOs are set up, and they are enabled last, when service()
// is connected and has consistent state to work on.
void SerialPort::start_uart() {
    interrupt_.synchronize([this] {
        received_.clear();
        sending_.clear();
        queued_total_ = sent_total_ = 0;
    });
    interrupt_.synchronize([this] {
        wait_mask_ = 0;
        events_ = 0;
    });
    {
        std::lock_guard lock(mutex_);
        break_on_ = false;
        dtr_ = dcb_.fDtrControl != DTR_CONTROL_DISABLE;
        rts_ = dcb_.fRtsControl == RTS_CONTROL_ENABLE || dcb_.fRtsControl == RTS_CONTROL_HANDSHAKE;
    }
    ports_.out(kIer, 0);
    apply_line_settings();
    ports_.out(kFcr, kFcrEnableClearTrigger8);
    // Both top bits of the interrupt identification register read back as set when the FIFOs work.
    // Without them send_locked may load only one byte each time the transmitter empties.
    fifo_depth_ = (ports_.in(kIir)&kIirFifos) == kIirFifos ? kFifoDepth : 1;
    // These reads throw away a stale line status, received byte and modem status, so an old
    // condition does not show up as the first interrupt of this open.
    ports_.in(kLsr);
    ports_.in(kData);
    ports_.in(kMsr);
    if (controller_.has_interrupt)
        interrupt_.connect(controller_.interrupt_level, [this] { return service(); });
    interrupt_.synchronize([this] { ports_.out(kIer, kIerReceiveSendLine); });
}

// Silences the UART before disconnecting, then cancels the DPC once nothing can request it.
// Resources go back only if they were claimed for this open; a port held since load stays claimed.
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

// Gives 115200 baud, 8 data bits, no parity and one stop bit, with DTR and RTS raised. Its values
// pass the checks of set_state, including the one that XonChar and XoffChar differ.
DCB SerialPort::default_state() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = CBR_115200;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonLim = 1024;
    dcb.XoffLim = 1024;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

// Turns dcb_ and the break, DTR and RTS flags into register values under mutex_, then writes them
// in one step the interrupt routine cannot split. Every change of line state ends here, so the
// registers are always rebuilt whole.
void SerialPort::apply_line_settings() {
    // OUT2 is kept on in every modem control value because on PC hardware it gates the UART's
    // interrupt onto the interrupt line.
    std::uint8_t lcr = 0, mcr = kMcrOut2;
    std::uint16_t divisor = 1;
    {
        std::lock_guard lock(mutex_);
        // Adding half the baud rate rounds to the nearest divisor: 9600 gives (115200 + 4800) /
        // 9600 = 12, and 110 gives 115255 / 110 = 1047. The division relies on set_state refusing
        // a rate of zero.
        divisor = static_cast<std::uint16_t>(
            std::max<DWORD>(1, (kClockRate + dcb_.BaudRate / 2) / dcb_.BaudRate));
        static constexpr std::uint8_t kParity[] = {0x00, 0x08, 0x18, 0x28, 0x38};
        // The word length is stored as size minus 5, and Parity indexes the table, so both need
        // the ranges set_state checks. Eight bits with even parity give 3 | 0x18 = 0x1B.
        lcr = static_cast<std::uint8_t>((dcb_.ByteSize - 5) | kParity[dcb_.Parity]);
        if (dcb_.StopBits != ONESTOPBIT) lcr |= kLcrTwoStopBits;
        if (break_on_) lcr |= kLcrBreak;
        if (dtr_) mcr |= kMcrDtr;
        if (rts_) mcr |= kMcrRts;
    }
    interrupt_.synchronize([&] {
        // While DLAB is set, offsets 0 and 1 address the divisor latch instead of the data and
        // interrupt enable registers. A divisor of 1047 (0x0417) goes out as 0x17 and 0x04. The
        // interrupt routine must not run in between, or its data reads would hit the latch;
        // writing lcr without DLAB restores the normal registers.
        ports_.out(kLcr, static_cast<std::uint8_t>(lcr | kLcrDlab));
        ports_.out(kData, static_cast<std::uint8_t>(divisor & 0xFF));
        ports_.out(kIer, static_cast<std::uint8_t>(divisor >> 8));
        ports_.out(kLcr, lcr);
        ports_.out(kMcr, mcr);
    });
}

// Reading the line status clears its break bit, so the reads in service() and send_locked() go
// through here to keep a break from being lost. It is noted only if the wait mask asks for it, and
// the DPC then finishes the wait.
std::uint8_t SerialPort::read_line_status() {
    const std::uint8_t lsr = ports_.in(kLsr);
    if ((lsr & kLsrBreak) && (wait_mask_ & EV_BREAK)) {
        events_ |= EV_BREAK;
        dpc_.request();
    }
    return lsr;
}

// Interrupt routine: serves causes until the UART reports none, because a cause left pending on an
// edge-triggered line would raise no new edge. The result tells whether this UART had asked at
// all.
bool SerialPort::service() {
    bool mine = false;
    for (int round = 0; round < kServiceRounds; ++round) {
        const std::uint8_t iir = ports_.in(kIir);
        if (iir & kIirNonePending) break;
        mine = true;
        switch (iir & kIirCauseMask) {
            case kIirLineStatus:
                read_line_status();
                break;
            case kIirReceived:
            case kIirTimeout:
                // Empties the receiver completely. A byte is read even when the buffer is full,
                // and then counted as dropped, because leaving it would keep data-ready set and
                // this loop would not end.
                while (read_line_status() & kLsrDataReady) {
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
                // Reading the modem status register is what clears that cause.
                ports_.in(kMsr);
                break;
        }
    }
    return mine;
}

// Must run in the interrupt routine or inside synchronize. An empty transmitter means the whole
// FIFO is free, so up to fifo_depth_ bytes can follow one status check: with 40 bytes queued and a
// depth of 16, three calls send 16, 16 and 8.
void SerialPort::send_locked() {
    if (sending_.empty() || !(read_line_status() & kLsrThrEmpty)) return;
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
    // Marked before it is queued, since the DPC or a cancel may complete the IRP before this
    // method returns.
    irp->mark_pending();
    // Held until arm_cancel lets it go, so complete_reads, which takes the same lock, cannot meet
    // a queued IRP that has no cancel routine yet.
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        reads_.push_back({irp, 0});
    }
    // The bytes wanted may already be in the buffer, and no further interrupt would come to
    // announce them, so the queue is tried at once.
    if (arm_cancel(irp)) complete_reads();
    return STATUS_PENDING;
}

// Copies the bytes into the send queue and remembers the running total at which this write ends.
// If 100 bytes were queued before and this write has 20, its end is 120, and it completes once
// sent_total_ reaches 120.
NTSTATUS SerialPort::Write(Irp* irp) {
    const ULONG n = irp->input_length();
    if (n == 0) {
        irp->information() = 0;
        return STATUS_SUCCESS;
    }
    irp->mark_pending();
    acquire_cancel_lock();
    {
        // Held over both the queueing of the bytes and the push into writes_, so the list keeps
        // the order of the bytes and its end marks rise. complete_writes depends on that when it
        // looks only at the front.
        std::lock_guard lock(mutex_);
        std::uint64_t end = 0;
        const std::uint8_t* bytes = irp->system_buffer();
        interrupt_.synchronize([&] {
            sending_.insert(sending_.end(), bytes, bytes + n);
            queued_total_ += n;
            end = queued_total_;
            // Starts an idle transmitter. The UART reports an empty transmitter when it becomes
            // empty, so an idle one would raise no interrupt for these bytes.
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
    // A cancel that came before the routine was set called nobody, so the flag is checked
    // afterwards. Whoever gets the routine back owns the IRP: here that means ending it as
    // cancelled, while a null return leaves it to the cancel routine.
    const bool cancelled = irp->cancel_flag() && irp->set_cancel_routine(nullptr);
    release_cancel_lock();
    if (!cancelled) return true;
    take(irp);
    irp->information() = 0;
    irp->complete(STATUS_CANCELLED);
    return false;
}

// Removes an IRP from whichever queue holds it and does nothing if it is already gone. Callers
// complete the IRP afterwards, so bytes it holds must be rescued here first.
void SerialPort::take(Irp* irp) {
    std::lock_guard lock(mutex_);
    if (wait_ == irp) {
        wait_ = nullptr;
        return;
    }
    auto read = std::find_if(reads_.begin(), reads_.end(),
                             [irp](const PendingRead& r) { return r.irp == irp; });
    if (read != reads_.end()) {
        // Only the first read is ever filled, so its bytes are the oldest.
        const std::uint8_t* held = irp->system_buffer();
        const ULONG filled = read->filled;
        // The bytes go back to the front, ahead of later arrivals, so the next read sees the
        // stream in order.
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

// Entered with the cancel lock held. The IRP leaves the queues under that lock, which is let go
// before completion.
void SerialPort::cancel(Device& device, Irp* irp) {
    static_cast<SerialPort&>(device).take(irp);
    release_cancel_lock();
    irp->information() = 0;
    irp->complete(STATUS_CANCELLED);
}

// DPC routine, requested by service() and read_line_status(). It tries all three kinds of request,
// as one interrupt may have served several causes; a call with nothing ready changes nothing.
void SerialPort::deferred() {
    complete_reads();
    complete_writes();
    complete_wait();
}

NTSTATUS SerialPort::DeviceControl(Irp* irp) {
    namespace sc = mv::platform::serial_control;
    const DWORD code = irp->ioctl_code();
    DWORD value = 0;
    // The value is copied out first because replies are written into the same system buffer as the
    // input.
    if (irp->input_length() >= sizeof value)
        std::memcpy(&value, irp->system_buffer(), sizeof value);
    const bool has_value = irp->input_length() >= sizeof value;
    // The answer for a buffer that is too short: those cases just break out and leave it as it is.
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    irp->information() = 0;
    switch (code) {
        case sc::kSetState:
            status = set_state(irp);
            break;
        case sc::kGetState:
            if (irp->output_length() < sizeof(DCB)) break;
            {
                std::lock_guard lock(mutex_);
                std::memcpy(irp->system_buffer(), &dcb_, sizeof dcb_);
            }
            irp->information() = sizeof(DCB);
            status = STATUS_SUCCESS;
            break;
        case sc::kEscape:
            if (has_value) status = escape(value);
            break;
        case sc::kSetWaitMask:
            if (has_value) status = set_wait_mask(value);
            break;
        case sc::kGetWaitMask:
            if (irp->output_length() < sizeof value) break;
            interrupt_.synchronize([&] { value = wait_mask_; });
            std::memcpy(irp->system_buffer(), &value, sizeof value);
            irp->information() = sizeof value;
            status = STATUS_SUCCESS;
            break;
        case sc::kWaitOnMask:
            if (irp->output_length() < sizeof value) break;
            // Returns directly because the wait may already be completed by now; setting a status
            // on the IRP at the end would touch a request this method no longer owns.
            return wait_on_mask(irp);
        case sc::kPurge:
            if (has_value) status = purge(value);
            break;
        default:
            status = STATUS_INVALID_DEVICE_REQUEST;
            break;
    }
    return irp->status() = status;
}

NTSTATUS SerialPort::set_state(Irp* irp) {
    if (irp->input_length() < sizeof(DCB)) return STATUS_INVALID_PARAMETER;
    DCB dcb;
    std::memcpy(&dcb, irp->system_buffer(), sizeof dcb);
    // Checked before anything is stored, so a refused state leaves the old one in force.
    // apply_line_settings divides by BaudRate and indexes a table with Parity without checking
    // again.
    if (dcb.BaudRate == 0 || dcb.BaudRate > kClockRate || dcb.ByteSize < 5 || dcb.ByteSize > 8 ||
        dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS || dcb.XonChar == dcb.XoffChar)
        return STATUS_INVALID_PARAMETER;
    dcb.DCBlength = sizeof(DCB);
    {
        std::lock_guard lock(mutex_);
        dcb_ = dcb;
        // A new state overrides DTR and RTS levels set earlier through escape(). A break that is
        // on stays on.
        dtr_ = dcb.fDtrControl != DTR_CONTROL_DISABLE;
        rts_ = dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    }
    apply_line_settings();
    return STATUS_SUCCESS;
}

NTSTATUS SerialPort::escape(DWORD function) {
    {
        std::lock_guard lock(mutex_);
        switch (function) {
            case SETRTS:
            case CLRRTS:
                rts_ = function == SETRTS;
                break;
            case SETDTR:
            case CLRDTR:
                dtr_ = function == SETDTR;
                break;
            case SETBREAK:
            case CLRBREAK:
                break_on_ = function == SETBREAK;
                break;
            default:
                // Leaves before the registers are rewritten, so an unknown function has no effect
                // on the line.
                return STATUS_INVALID_PARAMETER;
        }
    }
    apply_line_settings();
    return STATUS_SUCCESS;
}

// A new mask forgets events noted under the old one and ends an outstanding wait successfully with
// an event value of zero, which tells the waiter that the mask changed and no event occurred.
NTSTATUS SerialPort::set_wait_mask(DWORD mask) {
    Irp* ended = nullptr;
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        interrupt_.synchronize([&] {
            wait_mask_ = mask;
            events_ = 0;
        });
        if (wait_ && wait_->set_cancel_routine(nullptr)) ended = wait_;
        wait_ = nullptr;
    }
    release_cancel_lock();
    if (ended) {
        const DWORD none = 0;
        std::memcpy(ended->system_buffer(), &none, sizeof none);
        ended->information() = sizeof none;
        ended->complete(STATUS_SUCCESS);
    }
    return STATUS_SUCCESS;
}

NTSTATUS SerialPort::wait_on_mask(Irp* irp) {
    {
        std::lock_guard lock(mutex_);
        DWORD mask = 0;
        interrupt_.synchronize([&] { mask = wait_mask_; });
        // Only one wait may be outstanding, and with an empty mask no event could ever end it.
        if (wait_ || mask == 0) {
            irp->information() = 0;
            return irp->status() = STATUS_INVALID_PARAMETER;
        }
    }
    irp->mark_pending();
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        wait_ = irp;
    }
    // An event noted between setting the mask and this wait is still in events_, so the wait may
    // be able to finish at once.
    if (arm_cancel(irp)) complete_wait();
    return STATUS_PENDING;
}

// Ends the wait if a noted event is in the mask; otherwise the wait stays queued for a later DPC.
// Delivered events are cleared, so one break does not satisfy two waits.
void SerialPort::complete_wait() {
    Irp* done = nullptr;
    DWORD events = 0;
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        if (wait_) {
            interrupt_.synchronize([&] {
                events = events_ & wait_mask_;
                if (events) events_ = 0;
            });
            if (events && wait_->set_cancel_routine(nullptr)) {
                done = wait_;
                wait_ = nullptr;
            }
        }
    }
    release_cancel_lock();
    if (!done) return;
    std::memcpy(done->system_buffer(), &events, sizeof events);
    done->information() = sizeof events;
    done->complete(STATUS_SUCCESS);
}

// The abort flags end queued requests, the clear flags drop buffered bytes. On the send side
// either flag does both, because a write whose bytes are gone could not finish. Unknown flags are
// refused before anything changes.
NTSTATUS SerialPort::purge(DWORD flags) {
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return STATUS_INVALID_PARAMETER;
    std::vector<Irp*> aborted;
    acquire_cancel_lock();
    {
        std::lock_guard lock(mutex_);
        if (flags & PURGE_RXABORT) {
            for (const PendingRead& r : reads_) {
                if (!r.irp->set_cancel_routine(nullptr)) continue;
                // The bytes it held go back to the buffer (cleared below when
                // asked for).
                const std::uint8_t* held = r.irp->system_buffer();
                const ULONG filled = r.filled;
                if (filled)
                    interrupt_.synchronize(
                        [&] { received_.insert(received_.begin(), held, held + filled); });
                r.irp->information() = 0;
                aborted.push_back(r.irp);
            }
            reads_.clear();
        }
        if (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) {
            // Writes whose bytes are dropped end with them.
            for (const PendingWrite& w : writes_) {
                if (!w.irp->set_cancel_routine(nullptr)) continue;
                w.irp->information() = 0;
                aborted.push_back(w.irp);
            }
            writes_.clear();
        }
        interrupt_.synchronize([&] {
            std::uint8_t fcr = 0;
            if (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) {
                sending_.clear();
                // The dropped bytes count as sent, which keeps later end marks reachable. With 120
                // queued and 100 sent, the total jumps to 120, and a following write of 5 bytes
                // ends at 125 as it should.
                sent_total_ = queued_total_;
                fcr |= kFcrClearTransmit;
            }
            if (flags & PURGE_RXCLEAR) {
                received_.clear();
                fcr |= kFcrClearReceive;
            }
            // The FIFO enable and trigger bits are written again with the clear bits, since the
            // register is written whole and a zero enable bit would turn the FIFOs off.
            if (fcr) ports_.out(kFcr, static_cast<std::uint8_t>(kFcrEnableTrigger8 | fcr));
        });
    }
    release_cancel_lock();
    for (Irp* irp : aborted) irp->complete(STATUS_CANCELLED);
    return STATUS_SUCCESS;
}

// Fills reads strictly in order and completes one only when it is full. A read of 10 that finds 4
// bytes keeps them and waits; if 8 more arrive it takes 6 and leaves 2 for the next read.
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
            // Stops at the first read that is not full, so no later read overtakes it. A full read
            // that a cancel has already taken also stops the loop: its bytes must return through
            // take() before the next read is filled.
            if (read.filled < need || !read.irp->set_cancel_routine(nullptr)) break;
            read.irp->information() = need;
            done.push_back(read.irp);
            reads_.pop_front();
        }
    }
    release_cancel_lock();
    for (Irp* irp : done) irp->complete(STATUS_SUCCESS);
}

// Completes writes from the front while their end mark has been reached. Sent here means handed to
// the UART, so the last bytes may still be in its FIFO when the write completes.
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
