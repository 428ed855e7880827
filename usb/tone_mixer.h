// Tone synthesis toward the telephone set, at 8000 samples per second: a
// sine table of 4000 entries (one per 2 Hz of phase step), oscillators that
// step through it by half their frequency a sample (the odd half carried to
// the next sample, so every integer frequency is exact), and a mixer of up to
// eight of them that sums with saturation, each continuous, cycling on and
// off, or sounding once.
//
// The player's buffers are filled on the multimedia thread while requests
// change the tones on the caller's: a new set of tones is swapped in whole
// under a lock the fill takes too, never mixed half loaded.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

namespace mv::kdxusb {

inline constexpr int kSineEntries = 4000;
inline constexpr int kToneRate = 8000;

class SineTable {
  public:
    SineTable() { rebuild(); }
    // Entry k = 32767 · sin(2π (k + 1) / 4000), toward zero.
    void rebuild();
    std::int16_t operator[](int k) const { return table_[static_cast<std::size_t>(k)]; }

  private:
    std::array<std::int16_t, kSineEntries> table_{};
};

struct Oscillator {
    std::uint16_t frequency = 0;
    std::uint16_t level = 0;
    std::uint32_t on_length = 0, off_length = 0;  // samples
    std::uint32_t on_count = 0, off_count = 0;
    bool one_shot = false;
    bool enabled = false;
    int index = 0;  // 0-3999
    std::uint16_t accumulator = 0;

    // The next sample (the phase runs on whether it sounds or not).
    int next(const SineTable& sine);
};

// One item of PvGenerateTones (12 bytes, little-endian): off time 0 is
// continuous, -1 once.
struct ToneItem {
    std::uint16_t frequency;
    std::uint16_t level;
    std::uint32_t on_ms;
    std::int32_t off_ms;
};
static_assert(sizeof(ToneItem) == 12);

class ToneMixer {
  public:
    static constexpr int kOscillators = 8;

    // The active count becomes 0; more than eight items give -2 (silence);
    // else the items are loaded and 0.
    int load(std::span<const ToneItem> items);
    // A call-progress preset of the device commands (12, 28, 44, 60, 76,
    // 108 with 0-3); false for any other (nothing loaded).
    bool load_preset(int command, int data);
    // The CPE alerting signal (640 samples of 2130 + 2750 Hz, once).
    void load_alert(std::uint16_t level);
    void silence();
    int active();

    void fill(std::span<std::int16_t> out);
    SineTable& sine() { return sine_; }

  private:
    struct Tones {
        std::array<Oscillator, kOscillators> oscillators{};
        int active = 0;
    };
    void swap_in(const Tones& tones);

    std::mutex mutex_;
    SineTable sine_;
    Tones tones_;
};

}  // namespace mv::kdxusb
