// The audio of the simulated adapter: what the PC plays goes to the line or
// to the telephone set, and what it records comes from one of them, as the
// switching mode of the state report says (OutputState::audio_on_line).
// Samples are 16-bit mono at 8000 per second, in steps of 20 ms.
//
// What each side hears is kept (the last minute) for assertions and WAV
// dumps: from the first sound after the last take to the last sound, with
// the silences between them as they were, so that a dump is a true timeline.
// The device's own tone generator (DTMF pairs) sounds toward a side beside
// what the PC plays there. What each side "says" is queued by steering and
// taken by the PC's recording; a side with nothing queued gives silence.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "sim/audio/tones.h"

namespace mv::sim::usb {

enum class Side { Line, Set };

using audio::rms;
using audio::sine_tone;

class AudioModel {
  public:
    static constexpr int kRate = 8000;
    static constexpr std::size_t kStep = kRate / 50;  // 20 ms
    static constexpr std::size_t kKeep = 60 * kRate;

    // One 20 ms step: the PC played these samples (at most a step's worth;
    // none when it played nothing) toward `to`, and the generator sounds its
    // next step.
    void play(std::span<const std::int16_t> samples, Side to);
    // One step of audio that comes at its own pace (the serial adapter's
    // line, a byte at a time): every sample that came in the step is heard,
    // and only a step in which none came counts as silence, so that the
    // jitter of the pace leaves no gaps.
    void hear_paced(std::span<const std::int16_t> samples, Side to);
    // The PC records: fills `out` from what the side says, silence after it.
    void capture(std::span<std::int16_t> out, Side from);
    // Steering: the side says these samples (queued after what it says now);
    // false, and nothing queued, when they do not fit in the minute kept.
    bool say(Side side, std::span<const std::int16_t> samples);
    // The device's generator sounds these samples toward a side, after what
    // it sounds there now.
    void generate(Side side, std::span<const std::int16_t> samples);
    // What a side heard since the last call (then forgotten).
    std::vector<std::int16_t> take_heard(Side side);
    // Whether the generator still has samples to sound (the clock must step).
    bool sounding() const { return !line_.generator.empty() || !set_.generator.empty(); }
    // Steps that passed in silence while nothing was played or sounded (the
    // clock slept): the same as that many plays of nothing.
    void pass_silence(std::size_t steps);

  private:
    struct SideAudio {
        std::deque<std::int16_t> heard, says, generator;
        bool heard_something = false;
        std::size_t silence = 0;  // since the last sound
    };
    SideAudio& side(Side s) { return s == Side::Line ? line_ : set_; }
    void step(SideAudio& s, std::span<const std::int16_t> played);

    SideAudio line_, set_;
};

}  // namespace mv::sim::usb
