/*
 * Parses an on/off cadence and answers from the elapsed time alone whether a burst is on; no
 * position is kept between calls, so times may be asked in any order.
 */
#include "sim/usb/ring_cadence.h"

#include <cstdlib>
#include <numeric>

namespace mv::sim::usb {

RingCadence::RingCadence(std::vector<std::uint32_t> on_off, int repeats)
    : steps_(std::move(on_off)), repeats_(repeats < 0 ? 0 : repeats) {
    period_ = std::accumulate(steps_.begin(), steps_.end(), std::uint64_t{0});
}

std::optional<RingCadence> RingCadence::parse(const std::string& text, int repeats) {
    std::vector<std::uint32_t> steps;
    size_t pos = 0;
    // The <= lets a trailing comma yield one last empty part, so "2000,4000," is refused.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string part =
            text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        char* end = nullptr;
        unsigned long v = std::strtoul(part.c_str(), &end, 10);
        if (part.empty() || !end || *end || v < 10 || v > 60000) return std::nullopt;
        steps.push_back(static_cast<std::uint32_t>(v));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (steps.empty() || steps.size() % 2 || steps.size() > 16) return std::nullopt;
    return RingCadence(std::move(steps), repeats);
}

std::optional<bool> RingCadence::burst_at(std::uint64_t elapsed) const {
    // An empty cadence has no period to divide by.
    if (period_ == 0) return std::nullopt;
    if (repeats_ > 0 && elapsed >= period_ * static_cast<std::uint64_t>(repeats_))
        return std::nullopt;
    // With steps 2000,4000, elapsed 9000 leaves 3000; less 2000 that is 1000, inside step 1, and
    // odd steps are gaps.
    std::uint64_t t = elapsed % period_;
    for (size_t i = 0; i < steps_.size(); ++i) {
        if (t < steps_[i]) return i % 2 == 0;
        t -= steps_[i];
    }
    return false;
}

}  // namespace mv::sim::usb
