// The audio of the simulated adapter: what the PC plays goes to the line or
// to the telephone set, and what it records comes from one of them, as the
// switching mode of the state report says (OutputState::audio_on_line).
// Samples are 16-bit mono at 8000 per second. What each side "hears" is kept
// (the last ten seconds) for assertions, and what each side "says" is queued
// by steering; a side with nothing queued gives silence.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace mv::sim::usb {

enum class Side { Line, Set };

class AudioModel {
  public:
    static constexpr int kRate = 8000;
    static constexpr std::size_t kKeep = 10 * kRate;

    // The PC plays samples toward one side.
    void play(std::span<const std::int16_t> samples, Side to);
    // The PC records: fills `out` from what the side says, silence after it.
    void capture(std::span<std::int16_t> out, Side from);
    // Steering: the side says these samples (queued after what it says now).
    void say(Side side, std::span<const std::int16_t> samples);
    // What the PC played toward a side since the last call (then forgotten).
    std::vector<std::int16_t> take_heard(Side side);

  private:
    std::deque<std::int16_t>& heard(Side s) { return s == Side::Line ? line_heard_ : set_heard_; }
    std::deque<std::int16_t>& said(Side s) { return s == Side::Line ? line_says_ : set_says_; }

    std::deque<std::int16_t> line_heard_, set_heard_, line_says_, set_says_;
};

// A sine tone for steering ("the caller says a 1 kHz tone").
std::vector<std::int16_t> sine_tone(int hertz, int milliseconds, int amplitude = 8000);
// Root mean square of samples (0 for none).
double rms(std::span<const std::int16_t> samples);

}  // namespace mv::sim::usb
