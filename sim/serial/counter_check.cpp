#include "sim/serial/counter_check.h"

#include <cstdio>

namespace mv::sim::serial {

std::string CounterReport::text() const {
    char t[160];
    std::snprintf(t, sizeof t, "bytes=%zu gaps=%zu lost=%zu intrusions=%zu foreign=%zu", bytes,
                  gaps, lost, intrusions, foreign);
    return t;
}

CounterReport check_counter(const std::vector<std::uint8_t>& bytes, unsigned max_gap) {
    CounterReport r;
    r.bytes = bytes.size();
    if (bytes.empty()) return r;
    auto step_of = [](std::uint8_t from, std::uint8_t to) {
        return static_cast<unsigned>(static_cast<std::uint8_t>(to - from));
    };
    auto continued_at = [&](std::size_t i) {
        return i + 1 >= bytes.size() || step_of(bytes[i], bytes[i + 1]) == 1;
    };
    std::uint8_t last = bytes[0];
    // An intrusion ends once the counter has gone on for two bytes: a foreign
    // byte that happens to be the counter's next value does not split it.
    bool in_intrusion = false;
    std::size_t counter_run = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        unsigned step = step_of(last, bytes[i]);
        // The byte after a gap is the counter's when the counter goes on from
        // it: at once, or after one more gap (two exchanges close together
        // leave a byte between their losses).
        bool goes_on = continued_at(i);
        if (!goes_on && i + 1 < bytes.size()) {
            unsigned next_step = step_of(bytes[i], bytes[i + 1]);
            goes_on = next_step >= 2 && next_step <= max_gap && continued_at(i + 1);
        }
        if (step == 1 || (step >= 2 && step <= max_gap && goes_on)) {
            if (step > 1) {
                ++r.gaps;
                r.lost += step - 1;
            }
            last = bytes[i];
            if (++counter_run >= 2) in_intrusion = false;
            continue;
        }
        ++r.foreign;
        if (!in_intrusion) ++r.intrusions;
        in_intrusion = true;
        counter_run = 0;
    }
    return r;
}

std::vector<std::uint8_t> counter_bytes(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}

}  // namespace mv::sim::serial
