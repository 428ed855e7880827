// A modem on a COM port's line, as far as a program that finds it talks to
// it: it answers every command line that begins with "AT" (any case) and
// ends with a carriage return with "\r\nOK\r\n", and passes over anything
// else. It does not echo, dials nothing and has no carrier; DSR and CTS are
// on while it is there. It keeps the command lines it was sent, for the
// steering's "commands".
//
// Pure logic on the machine's time, called by the UART under the machine's
// lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/serial/uart16550.h"

namespace mv::sim::serial {

class Modem : public LinePeer {
  public:
    static constexpr std::size_t kLineLimit = 256;

    explicit Modem(Uart16550& uart) : uart_(uart) {}

    void byte_from_pc(std::uint8_t byte, bool readable, MachineTime at) override;
    void break_from_pc(bool, MachineTime) override {}
    void modem_control(std::uint8_t, MachineTime) override {}
    std::uint8_t modem_status() override;

    const std::vector<std::string>& commands() const { return commands_; }
    void clear_commands() { commands_.clear(); }

  private:
    void answer(const char* text, MachineTime at);

    Uart16550& uart_;
    std::string line_;
    std::vector<std::string> commands_;
};

}  // namespace mv::sim::serial
