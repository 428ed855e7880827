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
    std::uint8_t last = bytes[0];
    bool in_intrusion = false;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        unsigned step = static_cast<std::uint8_t>(bytes[i] - last);
        bool next_continues =
            i + 1 == bytes.size() || bytes[i + 1] == static_cast<std::uint8_t>(bytes[i] + 1);
        if (step == 1 || (step >= 2 && step <= max_gap && next_continues)) {
            if (step > 1) {
                ++r.gaps;
                r.lost += step - 1;
            }
            last = bytes[i];
            in_intrusion = false;
            continue;
        }
        ++r.foreign;
        if (!in_intrusion) ++r.intrusions;
        in_intrusion = true;
    }
    return r;
}

std::vector<std::uint8_t> counter_bytes(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}

}  // namespace mv::sim::serial
