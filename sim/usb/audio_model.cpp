#include "sim/usb/audio_model.h"

#include <cmath>

namespace mv::sim::usb {

void AudioModel::play(std::span<const std::int16_t> samples, Side to) {
    auto& q = heard(to);
    q.insert(q.end(), samples.begin(), samples.end());
    while (q.size() > kKeep) q.pop_front();
}

void AudioModel::capture(std::span<std::int16_t> out, Side from) {
    auto& q = said(from);
    for (auto& s : out) {
        if (q.empty()) {
            s = 0;
            continue;
        }
        s = q.front();
        q.pop_front();
    }
}

void AudioModel::say(Side side, std::span<const std::int16_t> samples) {
    auto& q = said(side);
    q.insert(q.end(), samples.begin(), samples.end());
    while (q.size() > kKeep) q.pop_front();
}

std::vector<std::int16_t> AudioModel::take_heard(Side side) {
    auto& q = heard(side);
    std::vector<std::int16_t> out(q.begin(), q.end());
    q.clear();
    return out;
}

std::vector<std::int16_t> sine_tone(int hertz, int milliseconds, int amplitude) {
    std::vector<std::int16_t> out(static_cast<size_t>(milliseconds) * AudioModel::kRate / 1000);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(
            amplitude * std::sin(2.0 * M_PI * hertz * static_cast<double>(i) / AudioModel::kRate));
    return out;
}

double rms(std::span<const std::int16_t> samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (auto s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace mv::sim::usb
