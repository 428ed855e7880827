/*
 * Keeps, for each of two sides, queues of samples heard, samples to be recorded and samples still
 * to come from the generator. Playing mixes PC and generator audio into what is heard, and capture
 * drains what a side says. Silence is only counted, and is written out as zeros when the next
 * sound arrives, so recordings neither begin nor end with silence added by the count.
 */
#include "sim/usb/audio_model.h"

#include <algorithm>

namespace mv::sim::usb {

void AudioModel::step(SideAudio& s, std::span<const std::int16_t> played) {
    const std::size_t from_generator = std::min(s.generator.size(), kStep);
    // The step lasts as long as the longer source, at most 160 samples.
    const std::size_t n = std::max(std::min(played.size(), kStep), from_generator);
    if (n == 0) {
        if (s.heard_something) s.silence = std::min(s.silence + kStep, kKeep);
        return;
    }
    if (s.heard_something) s.heard.insert(s.heard.end(), s.silence, 0);
    s.heard_something = true;
    // The unused rest of the step counts as silence: 100 samples leave 60.
    s.silence = kStep - n;
    for (std::size_t i = 0; i < n; ++i) {
        int v = i < played.size() ? played[i] : 0;
        if (i < from_generator) v += s.generator[i];
        // The sum is made in int and then limited, so 30000 + 10000 becomes 32767 and does not
        // wrap.
        s.heard.push_back(static_cast<std::int16_t>(std::clamp(v, -32768, 32767)));
    }
    s.generator.erase(s.generator.begin(), s.generator.begin() + static_cast<long>(from_generator));
    while (s.heard.size() > kKeep) s.heard.pop_front();
}

void AudioModel::hear_paced(std::span<const std::int16_t> samples, Side to) {
    SideAudio& s = side(to);
    if (samples.empty()) {
        if (s.heard_something) s.silence = std::min(s.silence + kStep, kKeep);
    } else {
        if (s.heard_something) s.heard.insert(s.heard.end(), s.silence, 0);
        s.heard_something = true;
        // Unlike step, a short batch leaves no remainder to count as silence.
        s.silence = 0;
        s.heard.insert(s.heard.end(), samples.begin(), samples.end());
        while (s.heard.size() > kKeep) s.heard.pop_front();
    }
    // The other side heard nothing in this step, and counting that keeps both timelines moving
    // together.
    SideAudio& other = side(to == Side::Line ? Side::Set : Side::Line);
    if (other.heard_something) other.silence = std::min(other.silence + kStep, kKeep);
}

void AudioModel::play(std::span<const std::int16_t> samples, Side to) {
    // Both sides step even though one gets no PC audio, because the generator may be sounding
    // there.
    step(line_, to == Side::Line ? samples : std::span<const std::int16_t>{});
    step(set_, to == Side::Set ? samples : std::span<const std::int16_t>{});
}

void AudioModel::capture(std::span<std::int16_t> out, Side from) {
    auto& q = side(from).says;
    const std::size_t n = std::min(q.size(), out.size());
    std::copy_n(q.begin(), n, out.begin());
    std::fill(out.begin() + static_cast<long>(n), out.end(), 0);
    q.erase(q.begin(), q.begin() + static_cast<long>(n));
}

bool AudioModel::say(Side s, std::span<const std::int16_t> samples) {
    auto& q = side(s).says;
    if (q.size() + samples.size() > kKeep) return false;
    q.insert(q.end(), samples.begin(), samples.end());
    return true;
}

// Where say refuses a batch that does not fit, this accepts it and drops the newest samples beyond
// the minute.
void AudioModel::generate(Side s, std::span<const std::int16_t> samples) {
    auto& q = side(s).generator;
    q.insert(q.end(), samples.begin(), samples.end());
    while (q.size() > kKeep) q.pop_back();
}

// Steps are limited before the multiplication, so a very long sleep cannot overflow the product.
void AudioModel::pass_silence(std::size_t steps) {
    for (SideAudio* s : {&line_, &set_})
        if (s->heard_something)
            s->silence = std::min(s->silence + std::min(steps, kKeep) * kStep, kKeep);
}

std::vector<std::int16_t> AudioModel::take_heard(Side s) {
    SideAudio& a = side(s);
    std::vector<std::int16_t> out(a.heard.begin(), a.heard.end());
    a.heard.clear();
    // Forgetting the earlier sound stops the silence count until something is heard again.
    a.heard_something = false;
    a.silence = 0;
    return out;
}

}  // namespace mv::sim::usb
