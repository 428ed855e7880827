/*
 * Turns tone requests into 16-bit samples. A loader builds a complete set of oscillators aside and
 * swaps it in under the mutex, which fill holds for its whole buffer, so a change lands between
 * two fills. For each sample, fill advances the active oscillators and lets their on and off
 * counters decide which are heard. A refused load leaves silence, while an unknown preset leaves
 * the current tones playing.
 */
#include "usb/tone_mixer.h"

#include <algorithm>
#include <cmath>

namespace mv::kdxusb {
namespace {

// About half of the full 65535: one tone peaks at 16383 and two together at 32766, just inside 16
// bits.
constexpr std::uint16_t kPresetLevel = 32767;

Oscillator make(std::uint16_t hz, std::uint16_t level, std::uint32_t on, std::uint32_t off,
                bool once) {
    Oscillator o;
    o.frequency = hz;
    o.level = level;
    o.on_length = on;
    o.off_length = off;
    // Counts run from 1, and 0 means not in that phase, so a new oscillator starts out sounding.
    o.on_count = 1;
    o.off_count = 0;
    o.one_shot = once;
    o.enabled = true;
    return o;
}

}  // namespace

// Takes no lock, so it must not run while a fill is reading the table.
void SineTable::rebuild() {
    for (int k = 0; k < kSineEntries; ++k)
        table_[static_cast<std::size_t>(k)] =
            static_cast<std::int16_t>(32767.0 * std::sin(2.0 * M_PI * (k + 1) / kSineEntries));
}

int Oscillator::next(const SineTable& sine) {
    const std::uint16_t previous = accumulator;
    // The low bit carries the odd half: at 425 Hz the index moves by 212 and 213 entries in turn,
    // 212.5 on average.
    accumulator = static_cast<std::uint16_t>(frequency + (previous & 1));
    index = (index + previous / 2) % kSineEntries;
    return static_cast<int>(static_cast<std::int64_t>(sine[index]) * level / 65535);
}

void ToneMixer::swap_in(const Tones& tones) {
    std::lock_guard lock(mutex_);
    tones_ = tones;
}

void ToneMixer::silence() {
    std::lock_guard lock(mutex_);
    tones_.active = 0;
}

int ToneMixer::active() {
    std::lock_guard lock(mutex_);
    return tones_.active;
}

int ToneMixer::load(std::span<const ToneItem> items) {
    silence();
    if (items.empty()) return 0;
    if (items.size() > kOscillators) return -2;
    Tones t;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ToneItem& it = items[i];
        // A millisecond is 8 samples, so 250 ms becomes 2000. Off times -1 and 0 both give an off
        // length of 0; the once flag tells them apart.
        t.oscillators[i] =
            make(it.frequency, it.level, it.on_ms * 8,
                 it.off_ms == -1 ? 0 : static_cast<std::uint32_t>(it.off_ms) * 8, it.off_ms == -1);
    }
    t.active = static_cast<int>(items.size());
    swap_in(t);
    return 0;
}

bool ToneMixer::load_preset(int command, int data) {
    Tones t;
    auto pair = [&](std::uint16_t a, std::uint16_t b, std::uint32_t on, std::uint32_t off) {
        t.oscillators[0] = make(a, kPresetLevel, on, off, false);
        t.oscillators[1] = make(b, kPresetLevel, on, off, false);
        t.active = 2;
    };
    switch (command) {
        case 12:
            // The on length of 1 only has to be nonzero, because fill skips an oscillator whose on
            // length is 0; with no off time it is not counted.
            pair(350, 440, 1, 0);  // dial tone
            break;
        case 28:
            pair(440, 480, 16000, 32000);  // ringback
            break;
        case 44:
            pair(480, 620, 4000, 4000);  // busy
            break;
        case 60:
            pair(480, 620, 2000, 2000);  // reorder
            break;
        case 76:
            t.oscillators[0] = make(1000, kPresetLevel, 80, 8000, false);
            t.active = 1;
            break;
        case 108:
            switch (data) {
                case 0:
                    t.oscillators[0] = make(1000, kPresetLevel, 1, 0, false);
                    t.active = 1;
                    break;
                case 1:
                    t.oscillators[0] = make(1000, kPresetLevel, 5600, 0, true);
                    t.active = 1;
                    break;
                case 2: {
                    // Receiver off-hook tone.
                    const std::uint16_t f[] = {1400, 2060, 2450, 2600};
                    for (int i = 0; i < 4; ++i)
                        t.oscillators[static_cast<std::size_t>(i)] =
                            make(f[i], kPresetLevel, 800, 800, false);
                    t.active = 4;
                    break;
                }
                case 3:
                    t.oscillators[0] = make(2130, kPresetLevel, 640, 0, true);
                    t.oscillators[1] = make(2750, kPresetLevel, 640, 0, true);
                    t.active = 2;
                    break;
                default:
                    return false;
            }
            break;
        default:
            return false;
    }
    swap_in(t);
    return true;
}

void ToneMixer::load_alert(std::uint16_t level) {
    Tones t;
    t.oscillators[0] = make(2130, level, 640, 0, true);
    t.oscillators[1] = make(2750, level, 640, 0, true);
    t.active = 2;
    swap_in(t);
}

void ToneMixer::fill(std::span<std::int16_t> out) {
    std::lock_guard lock(mutex_);
    for (std::int16_t& sample : out) {
        int sum = 0;
        for (int i = 0; i < tones_.active; ++i) {
            Oscillator& o = tones_.oscillators[static_cast<std::size_t>(i)];
            if (o.on_length == 0) continue;
            // Stepped before the on/off decision, so the phase keeps moving through the silent
            // part.
            const int v = o.next(sine_);
            bool sounds = false;
            if (o.off_length == 0 && !o.one_shot) {
                sounds = true;
            } else if (o.on_count != 0) {
                sounds = true;
                // With an on length of 80 the count reaches 81 after the 80th sample, so exactly
                // 80 sound. A one-shot then has both counts at 0 and stays silent, though still
                // active.
                if (++o.on_count > o.on_length) {
                    o.on_count = 0;
                    if (!o.one_shot) o.off_count = 1;
                }
            } else if (o.off_count != 0) {
                if (++o.off_count > o.off_length) {
                    o.off_count = 0;
                    o.on_count = 1;
                }
            }
            if (sounds) sum = std::clamp(sum + v, -32768, 32767);
        }
        sample = static_cast<std::int16_t>(sum);
    }
}

}  // namespace mv::kdxusb
