// The UART byte protocol: power, resets, the waits on the UART, commands,
// the interrupt handler and the deferred procedure.
#include <algorithm>

#include "kernel/core/lm_port_device.h"
#include "kernel/core/lumo_codes.h"
#include "kernel/core/uart_registers.h"
#include "platform/driverkit/kernel.h"

namespace mv::kernel {
namespace {

// Talks to the device behind the UART byte by byte. Resets and commands run under line_lock_ and
// mask the UART's interrupts while their sequence is on the wire. Isr_Irq sorts received bytes,
// and on a break it only masks the UART and sets break_pending_; DpcFor_Irq then asks the device
// for the event code, hands it to a waiting request and turns interrupts on again. State shared
// with the handler, such as long_remaining_ and silenced_payload_, is changed elsewhere through
// synchronized().
constexpr int kRegisterPolls = 1000;
// Waits on the transmitter end after the time a full FIFO and the shift
// register need, with room to spare (machine time: 64 characters).
constexpr dk::MachineTime kCharacterTime = 50;
constexpr dk::MachineTime kTransmitterWait = 64 * kCharacterTime;
// A safety net for a machine whose clock does not move.
constexpr int kTransmitterPolls = 1000000;
// A command waits for a long event's payload at most this long (255 bytes
// at 8000 a second, twice).
constexpr dk::MachineTime kPayloadWait = dk::kMachineUnitsPerSecond * 64 / 1000;
constexpr dk::MachineTime kSampleTime = 72;

}  // namespace

void LmPortDevice::send(std::initializer_list<UCHAR> bytes) const {
    for (UCHAR b : bytes) out(uart::kData, b);
}

void LmPortDevice::disable_uart_interrupts() {
    // Synchronised: once this returns the interrupt handler is not inside
    // the UART, and the UART raises nothing more.
    synchronized([&] { out(uart::kInterruptEnable, uart::kIerOff); });
}

LONG LmPortDevice::ImpPowerUp() {
    std::lock_guard line(line_lock_);
    if (port_open_) return kPortOpenAlready;
    // With DLAB set, the first two registers hold the baud divisor. Reading the value back also
    // shows that a UART is there: the 1000th wrong read gives up.
    out(uart::kLineControl, uart::kLcrDlab);
    int polls = 0;
    while (in(uart::kLineControl) != uart::kLcrDlab)
        if (++polls >= kRegisterPolls) {
            trace("IOCTL failed: OpenPort");
            return kPortNoUart;
        }
    out(uart::kData, 0x01);
    out(uart::kInterruptEnable, 0x00);
    for (polls = 0; in(uart::kLineControl) == 0;)
        if (++polls >= kRegisterPolls) {
            trace("IOCTL failed: OpenPort");
            return kPortNoUart;
        }
    // Clearing DLAB brings the data and interrupt enable registers back; the steps below need
    // them.
    out(uart::kLineControl, uart::kLcr8N1);
    out(uart::kModemControl, uart::kMcrOpen);
    out(uart::kFifoControl, uart::kFcrEnable);
    // A 16550A shows both top bits once its FIFO is enabled; 0x80 alone fails here too.
    if ((in(uart::kInterruptId)&0xC0) != 0xC0) {
        trace("IOCTL failed: OpenPort - no UART without FIFO");
        return kPortNoFifo;
    }
    out(uart::kFifoControl, uart::kFcrClearTrigger14);
    // These reads throw away an old line error and a stale byte before interrupts are enabled.
    in(uart::kLineStatus);
    in(uart::kData);
    out(uart::kInterruptEnable, uart::kIerReceive);
    synchronized([&] { port_open_ = 1; });
    return 0;
}

// Interrupts go off before the modem lines drop. A port already closed is reported as kPortNotOpen
// and the UART is not touched.
LONG LmPortDevice::ImpPowerDown() {
    std::lock_guard line(line_lock_);
    if (!port_open_) return kPortNotOpen;
    disable_uart_interrupts();
    out(uart::kModemControl, uart::kMcrClosed);
    synchronized([&] { port_open_ = 0; });
    return 0;
}

// Polls until all of bits are set in the line status. The status is tested before the clock, so a
// transmitter found ready after the deadline still counts. With drain, each poll also discards one
// received byte.
bool LmPortDevice::wait_transmitter(UCHAR bits, bool drain) {
    dk::MachineTime deadline = dk::machine_time() + kTransmitterWait;
    for (int polls = 0; polls < kTransmitterPolls; ++polls) {
        UCHAR lsr = in(uart::kLineStatus);
        if (drain && (lsr & uart::kLsrDataReady)) in(uart::kData);
        if ((lsr & bits) == bits) return true;
        if (dk::machine_time() > deadline) break;
    }
    return false;
}

bool LmPortDevice::WaitForShiftRegEmpty(bool drain) {
    return wait_transmitter(uart::kLsrTxEmpty, drain);
}

// Returns the first byte equal to expected, or any byte when expected is 0. While nothing arrives
// it feeds zeros to the transmitter. The twentieth wrong byte or twentieth zero ends the wait with
// *byte at 0. For expected 0x10, the input FF FF 10 skips two bytes and succeeds.
bool LmPortDevice::WaitForDataRecv(UCHAR expected, UCHAR* byte) {
    int wrong = 0, zeros = 0;
    for (;;) {
        UCHAR lsr = in(uart::kLineStatus);
        if (lsr & uart::kLsrDataReady) {
            UCHAR b = in(uart::kData);
            if (expected == 0 || b == expected) {
                *byte = b;
                return true;
            }
            if (++wrong >= 20) break;
        } else if (lsr & uart::kLsrThrEmpty) {
            out(uart::kData, 0x00);
            if (++zeros >= 20) break;
        }
    }
    *byte = 0;
    return false;
}

void LmPortDevice::ImpHardwareReset() {
    std::lock_guard line(line_lock_);
    disable_uart_interrupts();
    // The two zeros time each modem-control level, which holds until they have left the FIFO or
    // the wait runs out; bytes received meanwhile are discarded.
    auto pulse = [&](UCHAR mcr) {
        out(uart::kModemControl, mcr);
        send({0x00, 0x00});
        wait_transmitter(uart::kLsrThrEmpty, true);
    };
    // A UART taken by its COM port name gets the long sequence first.
    if (flavor_ == Flavor::Nt4 && !pc_card_) {
        pulse(0x0A);
        pulse(0x08);
        pulse(uart::kMcrOpen);
    }
    pulse(uart::kMcrRtsOff);
    pulse(uart::kMcrOpen);
    out(uart::kInterruptEnable, uart::kIerReceive);
}

void LmPortDevice::ImpCommand(UCHAR command, UCHAR parameter) {
    switch (command) {
        case 6:
        case 22:
            synchronized([&] { alaw_ = command == 6; });
            return;
        case 123:
        case 107:
            if (flavor_ == Flavor::Wdm) {
                synchronized([&] { delay_on_ = command == 123; });
                return;
            }
            break;
        default:
            break;
    }
    // A command never goes out while a long event's payload comes in: its
    // FIFO reset would cut the payload.
    std::unique_lock line(line_lock_);
    dk::MachineTime deadline = dk::machine_time() + kPayloadWait;
    while (synchronized([&] { return long_remaining_ != 0; }) && dk::machine_time() < deadline) {
        // Interrupts are still on and line_lock_ is free during the pause, because the handler
        // takes in the payload and DpcFor_Irq needs the lock to end one on a break. After the
        // deadline the command goes out anyway.
        line.unlock();
        dk::stall(kSampleTime);
        line.lock();
    }
    disable_uart_interrupts();
    out(uart::kFifoControl, uart::kFcrClearTrigger14);
    out(uart::kLineControl, uart::kLcr8N1Break);
    // The line is held in break for as long as these two characters take to shift out.
    send({0x00, 0x00});
    WaitForShiftRegEmpty(false);
    out(uart::kLineControl, uart::kLcr8N1);
    // Command 123 goes out as FF 10 7B 00; one with the 0x80 bit, such as 0x81 with parameter 5,
    // as FF 10 81 05 00.
    send({0xFF, 0x10, command});
    if (command & 0x80) send({parameter});
    send({0x00});
    WaitForShiftRegEmpty(false);
    out(uart::kInterruptEnable, uart::kIerReceive);
}

// Masking the UART keeps the handler quiet until DpcFor_Irq has asked for the event and enabled
// interrupts again.
void LmPortDevice::break_step() {
    out(uart::kInterruptEnable, uart::kIerOff);
    break_pending_ = 1;
}

bool LmPortDevice::Isr_Irq() {
    bool handled = false;
    for (;;) {
        UCHAR iir = in(uart::kInterruptId);
        UCHAR lsr = in(uart::kLineStatus);
        // The top bits only tell that the FIFO is on: 0xCC counts as 0x0C, a timeout.
        switch (iir & 0x0F) {
            case uart::kIirLineStatus:
                if (lsr & (uart::kLsrBreak | uart::kLsrFifoError)) {
                    break_step();
                    handled = true;
                }
                continue;
            case uart::kIirTimeout:
                handled = true;
                if (lsr & (uart::kLsrBreak | uart::kLsrFifoError)) {
                    break_step();
                    continue;
                }
                // Each status read may show a break that came meanwhile.
                while ((lsr = in(uart::kLineStatus)) & uart::kLsrDataReady) {
                    if (lsr & (uart::kLsrBreak | uart::kLsrFifoError)) {
                        break_step();
                        break;
                    }
                    // Bytes fetched on a timeout do not go to audio_step: they are stored in a
                    // long event, counted off a silenced payload, or dropped.
                    UCHAR b = in(uart::kData);
                    QITEM* item =
                        long_remaining_ && !resetting_ ? long_queue_.getUnused() : nullptr;
                    if (item && item->buffer && item->done < item->length) {
                        item->buffer[item->done++] = b;
                        if (--long_remaining_ == 0 || item->done >= item->length)
                            mark_long_filled();
                    } else if (silenced_payload_) {
                        --silenced_payload_;
                    }
                }
                continue;
            case uart::kIirReceived:
                audio_step();
                handled = true;
                continue;
            default:
                break;
        }
        break;
    }
    if (break_pending_ || read_done_ || write_done_ || long_done_) dpc_.request();
    return handled;
}

void LmPortDevice::DpcFor_Irq() {
    if (synchronized([&] { return break_pending_ != 0; })) {
        std::lock_guard line(line_lock_);
        // A BREAK ends a payload that was still coming: what came is the
        // event, the rest is never audio.
        synchronized([&] {
            if (long_remaining_) {
                silenced_payload_ = long_remaining_;
                mark_long_filled();
            }
        });
        out(uart::kFifoControl, uart::kFcrClearTrigger14);
        out(uart::kLineControl, uart::kLcr8N1Break);
        send({0x00, 0x00});
        // Draining clears what came in during the break, so the search for 0x10 starts on fresh
        // bytes.
        WaitForShiftRegEmpty(true);
        out(uart::kLineControl, uart::kLcr8N1);
        send({0xFF, 0x06});
        UCHAR sync = 0, code = 0, parameter = 0;
        if (WaitForDataRecv(0x10, &sync) && WaitForDataRecv(0, &code)) {
            if (code & 0x80) WaitForDataRecv(0, &parameter);
            if (code == 0x7F) synchronized([&] { alaw_ = 0; });
            if (flavor_ == Flavor::Wdm) {
                if (code >= 0x40 && code <= 0x4F)
                    synchronized([&] {
                        dtmf_hold_ = 1;
                        CleanDelayBuffer();
                    });
                else if (code == 0x5F)
                    synchronized([&] { dtmf_hold_ = 0; });
            }
            if (code >= 0xE0) {
                complete_filled([&] {
                    // The count includes the code itself: parameter 3 gives 4, and AddLongEvent
                    // takes one off for the code it stores.
                    long_remaining_ = static_cast<ULONG>(parameter) + 1;
                    bool had_item = false;
                    dk::Irp* r = AddLongEvent(&code, 1, &had_item);
                    // A payload nobody asked for is read as silence.
                    if (!had_item) silenced_payload_ = parameter;
                    if (r) long_queue_.remove();
                    return r;
                });
            } else {
                complete_filled([&] {
                    dk::Irp* r = AddEvent(code, parameter);
                    if (r) event_queue_.remove();
                    return r;
                });
            }
        }
        // Cleared before interrupts come back: the other way round, a new break could set it and
        // be wiped out here.
        synchronized([&] { break_pending_ = 0; });
        out(uart::kInterruptEnable, uart::kIerReceive);
    }
    auto take = [&](UCHAR& flag) {
        // Testing and clearing in one step keeps a flag that the handler sets in between from
        // being lost.
        return synchronized([&] {
            bool set = flag != 0;
            flag = 0;
            return set;
        });
    };
    if (take(long_done_)) CompleteDpc(long_queue_);
    if (take(read_done_)) CompleteDpc(read_queue_);
    if (take(write_done_)) CompleteDpc(write_queue_);
}

}  // namespace mv::kernel
