/*
 * Matches measured bursts against the pattern table, holding for every pattern the index of the
 * pulse it expects next. The table is passed in at each stop and may have changed since the last
 * one, so the counters are fitted to it there.
 */
#include "usb/ring_recognition.h"

namespace mv::kdxusb {

namespace {

bool near(DWORD expected, DWORD measured) {
    // Subtracts the smaller from the larger, since the values are unsigned. The limit is
    // exclusive: 2000 expected accepts 1901 to 2099.
    DWORD d = expected > measured ? expected - measured : measured - expected;
    return d < kRingToleranceMs;
}

}  // namespace

void RingRecognizer::ring_started(DWORD now) {
    start_ = now;
    if (stop_) off_ = now - *stop_;
}

std::optional<RecognisedRing> RingRecognizer::ring_stopped(
    DWORD now, const std::vector<RingPattern>& patterns) {
    if (start_) on_ = now - *start_;
    stop_ = now;
    std::optional<RecognisedRing> found;
    if (on_ && off_) {
        if (counters_.size() < patterns.size()) counters_.resize(patterns.size(), 0);
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            const auto& pulses = patterns[p].pulses;
            int& c = counters_[p];
            // A pattern may have lost pulses since its counter was set, so one past the end starts
            // over.
            if (c < 0 || c >= static_cast<int>(pulses.size())) c = 0;
            if (pulses.empty()) continue;
            const RingPulse& pulse = pulses[c];
            if (!near(pulse.on_ms, *on_) || !near(pulse.off_ms, *off_)) continue;
            if (++c == static_cast<int>(pulses.size())) {
                c = 0;
                found = RecognisedRing{static_cast<int>(p) + 1, patterns[p].media};
                break;
            }
        }
    }
    on_.reset();
    off_.reset();
    return found;
}

void RingRecognizer::reset() {
    start_.reset();
    stop_.reset();
    on_.reset();
    off_.reset();
    counters_.clear();
}

int RingRecognizer::counter(int pattern_index) const {
    if (pattern_index < 0 || pattern_index >= static_cast<int>(counters_.size())) return 0;
    return counters_[pattern_index];
}

}  // namespace mv::kdxusb
