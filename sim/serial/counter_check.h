// The counter pattern (0, 1, ... 255, 0 ...) that the audio tests send each
// way, and what a receiver makes of it: whether the bytes came in order, how
// many went missing where the protocol's exchanges take the line, and
// whether bytes that are not the counter's got into the stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv::sim::serial {

struct CounterReport {
    std::size_t bytes = 0;
    std::size_t gaps = 0;        // places where bytes went missing
    std::size_t lost = 0;        // bytes missing there
    std::size_t intrusions = 0;  // runs of bytes that are not the counter's
    std::size_t foreign = 0;     // bytes in them
    std::string text() const;
};

// A byte continues the counter when it is the next one, or one up to
// `max_gap` further on that the byte after it continues, directly or after
// one more gap of at most `max_gap`.
CounterReport check_counter(const std::vector<std::uint8_t>& bytes, unsigned max_gap = 64);

// `count` bytes of the counter from `first` on.
std::vector<std::uint8_t> counter_bytes(std::uint8_t first, std::size_t count);

}  // namespace mv::sim::serial
