/*
 * Builds a complete WAVE image in memory: a 44-byte header written field by field, then the
 * samples, all through two helpers for little-endian numbers and four-letter tags.
 */
#include "hidden/ui/ringer_wave.h"

#include <cmath>
#include <numbers>

namespace mv::hidden {
namespace {

constexpr std::uint32_t kRate = 8000;
constexpr std::uint32_t kSamples = kRate;  // one second
constexpr double kAmplitude = 8000.0;      // of each tone

// Lowest byte first, as RIFF needs: 8000 in four bytes is 40 1F 00 00 in hexadecimal.
void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Copies exactly four characters and no terminator, so a tag must not be shorter.
void put(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<std::uint8_t> make_ringer_wave() {
    constexpr std::uint32_t data_bytes = kSamples * 2;
    std::vector<std::uint8_t> out;
    out.reserve(44 + data_bytes);
    put(out, "RIFF");
    // Counts everything after this field: 36 header bytes and 16000 data bytes.
    put(out, 36 + data_bytes, 4);
    put(out, "WAVE");
    put(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2);          // PCM
    put(out, 1, 2);          // mono
    put(out, kRate, 4);      // samples per second
    put(out, kRate * 2, 4);  // bytes per second
    put(out, 2, 2);          // block
    put(out, 16, 2);         // bits
    put(out, "data");
    put(out, data_bytes, 4);
    for (std::uint32_t n = 0; n < kSamples; ++n) {
        const double t = static_cast<double>(n) / kRate;
        // The sum stays within 16000 either way and fits 16 bits. Both tones complete whole cycles
        // in the second, so the loop joins smoothly.
        const double v = kAmplitude * (std::sin(2 * std::numbers::pi * 440 * t) +
                                       std::sin(2 * std::numbers::pi * 480 * t));
        put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))), 2);
    }
    return out;
}

}  // namespace mv::hidden
