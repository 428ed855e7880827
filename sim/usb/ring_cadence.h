// A ring cadence of the simulated line: bursts and gaps in milliseconds,
// played from its start a number of times (0: until stopped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mv::sim::usb {

class RingCadence {
  public:
    // "on,off[,on,off...]" in milliseconds, each between 10 and 60000.
    static std::optional<RingCadence> parse(const std::string& text, int repeats = 0);
    static RingCadence standard() { return RingCadence({2000, 4000}, 0); }

    RingCadence(std::vector<std::uint32_t> on_off, int repeats);

    // Whether a burst is on `elapsed_ms` after the start; nullopt once the
    // cadence has played its repeats.
    std::optional<bool> burst_at(std::uint64_t elapsed_ms) const;
    const std::vector<std::uint32_t>& steps() const { return steps_; }
    int repeats() const { return repeats_; }

  private:
    std::vector<std::uint32_t> steps_;  // on, off, on, off ...
    std::uint64_t period_ = 0;
    int repeats_ = 0;
};

}  // namespace mv::sim::usb
