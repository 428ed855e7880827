/*
 * Simulates a 16550-style UART in machine time. The PC's side calls read and write, the line's
 * side queues characters and breaks, and a LinePeer gets what the PC sends. Register accesses
 * first run advance_to, which plays what has become due in order of time, so a register shows the
 * state at the moment of access. The interrupt output is worked out on demand from the queues, the
 * error bits and the pending flags. next_event tells when the state is next due to change by
 * itself.
 */
#include "sim/serial/uart16550.h"

#include <algorithm>

namespace mv::sim::serial {
namespace {

constexpr std::uint8_t kErrorBits = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;
// Line-control bits that give the character's format.
constexpr std::uint8_t kDeviceFormat = 0x03;  // 8 data bits, 1 stop bit, no parity

}  // namespace

// Symbols still queued from the former peer are dropped. The new peer's lines are compared with
// the old ones, so a change shows up as a modem status change; no peer counts as all lines off.
void Uart16550::attach(LinePeer* peer) {
    peer_ = peer;
    line_.clear();
    line_free_at_ = now_;
    refresh_modem_status();
}

// Start bit, 5 to 8 data bits, parity if enabled, and stop bits. A line control of 0x03 gives 1 +
// 5 + 3 + 0 + 1 = 10 bits. A divisor of 0 counts as 65536.
MachineTime Uart16550::own_char_time() const {
    int bits = 1 + 5 + (lcr_ & 0x03) + ((lcr_ & 0x08) ? 1 : 0) + ((lcr_ & 0x04) ? 2 : 1);
    MachineTime divisor = divisor_ ? divisor_ : 65536;
    return bits * kBitTime * divisor;
}

bool Uart16550::own_format_is_device_format() const {
    // The mask leaves out the break and divisor-latch bits, which don't change the format.
    return divisor_ == 1 && (lcr_ & 0x3F) == kDeviceFormat;
}

// The order of the tests is the priority of the causes, and bit 0 set means none is pending. With
// the FIFO on, a trigger of 8 and 3 characters waiting, nothing is reported until four character
// times pass without activity; then the answer is 0xCC.
std::uint8_t Uart16550::identification() const {
    std::uint8_t fifo_bits = fifo_on() ? 0xC0 : 0x00;
    if ((ier_ & 0x04) && (lsr_errors_ & kErrorBits)) return fifo_bits | 0x06;
    if (ier_ & 0x01) {
        if (!rx_.empty() && rx_.size() >= (fifo_on() ? trigger_ : 1)) return fifo_bits | 0x04;
        if (fifo_on() && !rx_.empty() && now_ >= rx_activity_ + 4 * own_char_time())
            return fifo_bits | 0x0C;
    }
    if ((ier_ & 0x02) && thre_pending_) return fifo_bits | 0x02;
    if ((ier_ & 0x08) && (msr_delta_ & 0x0F)) return fifo_bits | 0x00;
    return fifo_bits | 0x01;
}

std::uint8_t Uart16550::line_status() const {
    std::uint8_t lsr = lsr_errors_ & kErrorBits;
    if (!rx_.empty()) lsr |= kLsrDataReady;
    if (tx_.empty()) lsr |= kLsrThrEmpty;
    if (tx_.empty() && !tsr_busy_) lsr |= kLsrTxEmpty;
    // Looks at the whole queue, while the single error bits appear only once their character
    // reaches the front.
    if (fifo_on() && std::any_of(rx_.begin(), rx_.end(), [](const RxChar& c) { return c.errors; }))
        lsr |= kLsrFifoError;
    return lsr;
}

bool Uart16550::irq_output() const {
    // OUT2 gates the interrupt line, as on a PC, so a pending cause stays unseen while it is off.
    return (mcr_ & kMcrOut2) && !(identification() & 0x01);
}

void Uart16550::refresh_modem_status() {
    std::uint8_t lines = peer_ ? peer_->modem_status() : 0;
    std::uint8_t changed = lines ^ msr_lines_;
    if (changed & kMsrCts) msr_delta_ |= 0x01;
    if (changed & kMsrDsr) msr_delta_ |= 0x02;
    // Ring sets its change bit only when it goes off, unlike the other three lines, which report
    // both directions.
    if ((msr_lines_ & kMsrRi) && !(lines & kMsrRi)) msr_delta_ |= 0x04;
    if (changed & kMsrDcd) msr_delta_ |= 0x08;
    msr_lines_ = lines;
}

std::uint8_t Uart16550::read(unsigned offset, MachineTime now) {
    advance_to(now);
    switch (offset & 7) {
        case reg::kData:
            if (lcr_ & kLcrDlab) return static_cast<std::uint8_t>(divisor_ & 0xFF);
            if (rx_.empty()) return 0;
            {
                std::uint8_t v = rx_.front().value;
                pop_rx(now);
                return v;
            }
        case reg::kIer:
            if (lcr_ & kLcrDlab) return static_cast<std::uint8_t>(divisor_ >> 8);
            return ier_;
        case reg::kIir: {
            std::uint8_t iir = identification();
            // Only a read that reports the transmitter clears it; hidden behind a higher cause, it
            // stays pending for a later read.
            if ((iir & 0x0F) == 0x02) thre_pending_ = false;
            return iir;
        }
        case reg::kLcr:
            return lcr_;
        case reg::kMcr:
            return mcr_;
        case reg::kLsr: {
            std::uint8_t lsr = line_status();
            lsr_errors_ = 0;
            return lsr;
        }
        case reg::kMsr: {
            refresh_modem_status();
            std::uint8_t msr = msr_lines_ | msr_delta_;
            msr_delta_ = 0;
            return msr;
        }
        default:
            return scratch_;
    }
}

void Uart16550::write(unsigned offset, std::uint8_t value, MachineTime now) {
    advance_to(now);
    switch (offset & 7) {
        case reg::kData:
            if (lcr_ & kLcrDlab) {
                divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
                return;
            }
            // Must come before start_transmit: an idle transmitter takes the byte at once, which
            // empties the holding register and can raise the interrupt again.
            thre_pending_ = false;
            // A full transmitter drops what comes.
            if (tx_.size() < tx_capacity()) tx_.push_back(value);
            if (!tsr_busy_) start_transmit(now);
            return;
        case reg::kIer:
            if (lcr_ & kLcrDlab) {
                divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
                return;
            }
            // Enabling the transmitter interrupt with the holding register
            // empty raises it at once.
            if ((value & 0x02) && !(ier_ & 0x02) && tx_.empty()) thre_pending_ = true;
            ier_ = value & 0x0F;
            return;
        case reg::kFcr: {
            if (model_ != Model::Uart16550A) return;
            bool enable = value & 0x01;
            // Switching the FIFO on or off empties both queues, even without the reset bits.
            if (enable != fifo_enabled_) {
                rx_.clear();
                tx_.clear();
            }
            fifo_enabled_ = enable;
            if (!enable) return;
            if (value & 0x02) {
                rx_.clear();
                rx_activity_ = now;
            }
            if (value & 0x04) tx_.clear();
            static constexpr std::size_t kTriggers[4] = {1, 4, 8, 14};
            // The top two bits pick the level: 0x81 >> 6 is 2, which gives 8 characters.
            trigger_ = kTriggers[value >> 6];
            return;
        }
        case reg::kLcr: {
            bool was_break = lcr_ & kLcrBreak;
            lcr_ = value;
            bool is_break = lcr_ & kLcrBreak;
            // The byte now being shifted out is spoiled for good, even if the break ends before it
            // is done.
            if (is_break && tsr_busy_) tsr_broken_ = true;
            if (is_break != was_break && peer_) peer_->break_from_pc(is_break, now);
            return;
        }
        case reg::kMcr: {
            std::uint8_t old = mcr_;
            mcr_ = value & 0x1F;
            if (mcr_ != old && peer_) peer_->modem_control(mcr_, now);
            return;
        }
        case reg::kScratch:
            scratch_ = value;
            return;
        default:
            return;  // the status registers are read-only
    }
}

// The queue must not be empty. Taking a character restarts the timeout and brings up the errors of
// the next one.
void Uart16550::pop_rx(MachineTime now) {
    rx_.pop_front();
    rx_activity_ = now;
    if (!rx_.empty()) lsr_errors_ |= rx_.front().errors;
}

void Uart16550::receive(std::uint8_t value, std::uint8_t errors, MachineTime at) {
    rx_activity_ = at;
    if (rx_.size() >= rx_capacity()) {
        ++overruns_;
        lsr_errors_ |= kLsrOverrun;
        // Without a FIFO the new character takes the holding register.
        if (fifo_on()) return;
        rx_.clear();
    }
    rx_.push_back({value, errors});
    if (rx_.size() == 1) lsr_errors_ |= errors;
}

void Uart16550::start_transmit(MachineTime at) {
    if (tx_.empty()) return;
    tsr_byte_ = tx_.front();
    tx_.pop_front();
    tsr_busy_ = true;
    tsr_done_ = at + own_char_time();
    tsr_broken_ = lcr_ & kLcrBreak;
    // Latched only while the interrupt is enabled; the write that enables it later checks for an
    // empty register itself.
    if (tx_.empty() && (ier_ & 0x02)) thre_pending_ = true;
}

// A symbol waits for the one before it, so symbols never overlap. Its length is the device's
// character time, not the one the PC has set.
void Uart16550::line_byte(std::uint8_t value, MachineTime start, bool framing_error) {
    start = std::max(start, line_free_at_);
    line_.push_back({false, value, framing_error, start, start + kCharTime});
    line_free_at_ = start + kCharTime;
}

void Uart16550::line_break(MachineTime start, MachineTime duration) {
    start = std::max(start, line_free_at_);
    line_.push_back({true, 0, false, start, start + duration});
    line_free_at_ = start + duration;
}

MachineTime Uart16550::next_rx_event() const {
    if (line_.empty()) return kNever;
    const Symbol& s = line_.front();
    if (s.is_break && !s.break_char_done) return std::min(s.start + own_char_time(), s.end);
    return s.end;
}

MachineTime Uart16550::next_event() const {
    MachineTime t = next_rx_event();
    if (tsr_busy_) t = std::min(t, tsr_done_);
    if (fifo_on() && !rx_.empty()) {
        MachineTime timeout = rx_activity_ + 4 * own_char_time();
        // A timeout already reached is left out, or this would keep naming a moment in the past.
        if (timeout > now_) t = std::min(t, timeout);
    }
    return t;
}

void Uart16550::advance_to(MachineTime t) {
    for (;;) {
        MachineTime rx = next_rx_event();
        MachineTime tx = tsr_busy_ ? tsr_done_ : kNever;
        MachineTime next = std::min(rx, tx);
        if (next > t) break;
        now_ = std::max(now_, next);
        // When both fall due together the transmitter goes first. The next byte starts at tx and
        // not at t, so queued bytes follow without a gap.
        if (tx <= rx) {
            tsr_busy_ = false;
            bool delivered = !tsr_broken_ && !(lcr_ & kLcrBreak);
            if (delivered && peer_)
                peer_->byte_from_pc(tsr_byte_, own_format_is_device_format(), tx);
            start_transmit(tx);
            continue;
        }
        Symbol& s = line_.front();
        if (s.is_break) {
            MachineTime char_end = s.start + own_char_time();
            // A long break gives one break character after the first character time; the symbol
            // then stays queued until the break ends and is removed without a second one.
            if (!s.break_char_done && char_end <= s.end && rx >= char_end && rx < s.end) {
                s.break_char_done = true;
                receive(0x00, kLsrBreak | kLsrFraming, rx);
                continue;
            }
            if (!s.break_char_done) {
                // Held a character time (or, shorter, cut one): a break
                // character, or a broken one.
                receive(0x00, char_end <= s.end ? (kLsrBreak | kLsrFraming) : kLsrFraming, rx);
            }
            line_.pop_front();
            continue;
        }
        // A wrong speed or format on the PC's side marks the character with a framing error but
        // leaves its value as sent.
        std::uint8_t errors = (s.framing_error || !own_format_is_device_format()) ? kLsrFraming : 0;
        receive(s.value, errors, rx);
        line_.pop_front();
    }
    now_ = std::max(now_, t);
}

}  // namespace mv::sim::serial
