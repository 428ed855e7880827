// A 16550A UART (or a 16450, which has no FIFOs) as the ports of a COM port
// show it, with the line at its back and the timing of the characters.
//
// Registers at offsets 0-7 from the base: receive buffer / transmit holding
// (divisor latch low while DLAB is set), interrupt enable (divisor high),
// interrupt identification on read / FIFO control on write, line control,
// modem control, line status, modem status, scratch.
//  - FIFOs of 16 characters each way, enabled, cleared and given their
//    receive trigger level (1, 4, 8, 14) by the FIFO control; a 16450 has a
//    holding register each way instead and identifies itself without the
//    FIFO bits (0xC0) of the identification register.
//  - Interrupts by priority: receiver line status (an overrun, parity,
//    framing or break shown in the line status and not yet read), received
//    data at the trigger level, character time-out (data waiting and no
//    character in or out for four character times), transmitter holding
//    register empty, modem status. OUT2 of the modem control gates the
//    interrupt output onto the interrupt line.
//  - Line status errors belong to the character they came with and are
//    shown when it reaches the top of the FIFO; reading the line status
//    clears them (bit 7 stays while an errored character is in the FIFO).
//  - Break both ways: a break the device holds for a character time or more
//    puts one 0x00 character with break and framing error into the FIFO;
//    the break bit of the line control holds the transmit line at space, so
//    the device sees a break and no character shifted meanwhile.
//  - Characters take their time on the line: start, data, parity and stop
//    bits at the divisor's rate (divisor 1 is 115200 bit/s). The device
//    speaks 8 data bits, no parity, 1 stop bit at 115200; characters sent or
//    received with other settings arrive garbled (framing error).
//
// Pure logic on the machine's time: the machine moves it forward
// (advance_to) and reads and writes its registers at the time of the
// access. Not thread-safe: the machine serialises every call.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>

#include "platform/driverkit/machine.h"

namespace mv::sim::serial {

using dk::MachineTime;
inline constexpr MachineTime kNever = std::numeric_limits<MachineTime>::max();
// One bit at 115200 bit/s, and one 8N1 character (ten bits).
inline constexpr MachineTime kBitTime = 5;
inline constexpr MachineTime kCharTime = 10 * kBitTime;

// Register offsets and bits.
namespace reg {
inline constexpr unsigned kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5,
                          kMsr = 6, kScratch = 7;
}  // namespace reg
inline constexpr std::uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrParity = 0x04,
                              kLsrFraming = 0x08, kLsrBreak = 0x10, kLsrThrEmpty = 0x20,
                              kLsrTxEmpty = 0x40, kLsrFifoError = 0x80;
inline constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08;
inline constexpr std::uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
inline constexpr std::uint8_t kLcrBreak = 0x40, kLcrDlab = 0x80;

// The device at the far end of the line.
class LinePeer {
  public:
    virtual ~LinePeer() = default;
    // A character the PC sent has arrived; `readable` is false when it was
    // sent with settings other than the device's (it arrives garbled).
    virtual void byte_from_pc(std::uint8_t byte, bool readable, MachineTime at) = 0;
    virtual void break_from_pc(bool on, MachineTime at) = 0;
    virtual void modem_control(std::uint8_t mcr, MachineTime at) = 0;
    // The modem status lines the device drives (kMsrCts ...).
    virtual std::uint8_t modem_status() = 0;
};

class Uart16550 {
  public:
    enum class Model { Uart16550A, Uart16450 };

    explicit Uart16550(Model model = Model::Uart16550A) : model_(model) {}

    Model model() const { return model_; }
    void attach(LinePeer* peer);

    std::uint8_t read(unsigned offset, MachineTime now);
    void write(unsigned offset, std::uint8_t value, MachineTime now);

    // The device side of the line: a character (or a break of `duration`)
    // starting at `start`, which must not be before line_free_at().
    void line_byte(std::uint8_t value, MachineTime start, bool framing_error = false);
    void line_break(MachineTime start, MachineTime duration);
    MachineTime line_free_at() const { return line_free_at_; }

    void advance_to(MachineTime t);
    // The next time something happens without a register access.
    MachineTime next_event() const;
    // The interrupt output as the interrupt line sees it (gated by OUT2).
    bool irq_output() const;

    std::uint8_t modem_control_register() const { return mcr_; }
    std::uint8_t line_control_register() const { return lcr_; }
    std::uint16_t divisor() const { return divisor_; }
    std::size_t rx_waiting() const { return rx_.size(); }
    std::size_t tx_waiting() const { return tx_.size() + (tsr_busy_ ? 1 : 0); }
    // Overruns since the start, for diagnostics.
    std::uint64_t overruns() const { return overruns_; }

  private:
    struct RxChar {
        std::uint8_t value;
        std::uint8_t errors;  // kLsrParity | kLsrFraming | kLsrBreak
    };
    struct Symbol {
        bool is_break;
        std::uint8_t value;
        bool framing_error;
        MachineTime start;
        MachineTime end;
        bool break_char_done = false;
    };

    bool fifo_on() const { return fifo_enabled_ && model_ == Model::Uart16550A; }
    std::size_t rx_capacity() const { return fifo_on() ? 16 : 1; }
    std::size_t tx_capacity() const { return fifo_on() ? 16 : 1; }
    MachineTime own_char_time() const;
    bool own_format_is_device_format() const;
    std::uint8_t identification() const;
    std::uint8_t line_status() const;
    void receive(std::uint8_t value, std::uint8_t errors, MachineTime at);
    void pop_rx(MachineTime now);
    void start_transmit(MachineTime at);
    void refresh_modem_status();
    MachineTime next_rx_event() const;

    Model model_;
    LinePeer* peer_ = nullptr;
    MachineTime now_ = 0;

    std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scratch_ = 0;
    std::uint16_t divisor_ = 12;
    bool fifo_enabled_ = false;
    std::size_t trigger_ = 1;

    std::deque<RxChar> rx_;
    std::uint8_t lsr_errors_ = 0;  // shown and not yet read
    MachineTime rx_activity_ = 0;
    std::deque<Symbol> line_;
    MachineTime line_free_at_ = 0;
    std::uint64_t overruns_ = 0;

    std::deque<std::uint8_t> tx_;
    bool tsr_busy_ = false;
    std::uint8_t tsr_byte_ = 0;
    MachineTime tsr_done_ = 0;
    bool tsr_broken_ = false;  // a break fell into the character
    bool thre_pending_ = false;

    std::uint8_t msr_lines_ = 0;
    std::uint8_t msr_delta_ = 0;
};

}  // namespace mv::sim::serial
