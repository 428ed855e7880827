// The call audio's conversion: the device carries 8 kHz mono G.711 mu-law,
// one byte a sample; clients play and record PCM (8-bit unsigned or 16-bit
// signed, mono or stereo) at 8000, 11025 or 22050 Hz, or A-law or mu-law at
// 8000 Hz. The rate is changed by picking samples through two index tables,
// without filtering and without floating point. The rate 1234 marks an 8 kHz
// stream that plays a tone and converts as 8000 Hz.
//
// Every conversion reads only the source bytes it is given: a sample the
// source does not hold converts as silence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/g711.h"
#include "platform/core/win_types.h"

namespace mv::wave {

inline constexpr WORD kFormatPcm = 1;
inline constexpr WORD kFormatAlaw = 6;
inline constexpr WORD kFormatMulaw = 7;
inline constexpr DWORD kToneRate = 1234;
inline constexpr std::uint8_t kMulawSilence = 0xFF;
// "A-law" as the device's streams know it: each byte XOR 0x2A.
inline constexpr std::uint8_t kAlawXor = 0x2A;

// What the conversion looks at in a client's format.
struct ClientFormat {
    WORD tag = kFormatPcm;
    WORD channels = 1;
    DWORD rate = 8000;
    WORD block_align = 1;
};

// The down table: entry j is the input sample, within a block of 441 at
// 11025 Hz, that becomes 8 kHz sample j (ceil(j * 11025 / 8000)). The up
// table: entry i is the 8 kHz sample, within a block of 320, that becomes
// 11025 Hz sample i (floor(i * 8000 / 11025)). Both come from one loop.
struct RateTables {
    std::array<std::uint16_t, 320> down{};
    std::array<std::uint16_t, 441> up{};
};

constexpr RateTables make_rate_tables() {
    RateTables t;
    int accumulator = 0;
    std::size_t written = 0;
    for (std::size_t j = 0; j < 320; ++j) {
        t.down[j] = static_cast<std::uint16_t>(written);
        while (accumulator < 11025) {
            if (written < 441) t.up[written++] = static_cast<std::uint16_t>(j);
            accumulator += 8000;
        }
        accumulator -= 11025;
    }
    return t;
}
inline constexpr RateTables kRateTables = make_rate_tables();

// The magnitudes of the mu-law codes 0x80 to 0xFF in order (32124 ... 0):
// the standard decoding table.
constexpr std::array<std::uint16_t, 128> make_mulaw_magnitudes() {
    std::array<std::uint16_t, 128> m{};
    for (int i = 0; i < 128; ++i)
        m[i] =
            static_cast<std::uint16_t>(g711::mulaw_to_linear(static_cast<std::uint8_t>(0x80 + i)));
    return m;
}
inline constexpr std::array<std::uint16_t, 128> kMulawMagnitudes = make_mulaw_magnitudes();

// One mu-law byte of a 16-bit value (bias 132, magnitudes of 32636 and more
// clipped).
constexpr std::uint8_t encode_sample(std::int16_t value) {
    return g711::linear_to_mulaw(value);
}
constexpr std::int16_t decode_sample(std::uint8_t code) {
    return (code & 0x80) ? static_cast<std::int16_t>(kMulawMagnitudes[code & 0x7F])
                         : static_cast<std::int16_t>(-kMulawMagnitudes[code]);
}
constexpr std::uint8_t decode_sample8(std::uint8_t code) {
    return (code & 0x80) ? static_cast<std::uint8_t>(128 + (kMulawMagnitudes[code & 0x7F] >> 8))
                         : static_cast<std::uint8_t>(128 - (kMulawMagnitudes[code] >> 8));
}

// The format check. 0 refuses the format; else -1 for 8000 Hz (or 1234) mono
// with block align 1 (PCM 8-bit, A-law, mu-law), -2 PCM 8 kHz mono 16-bit,
// -3 PCM 8 kHz stereo 8-bit, -4 PCM 8 kHz stereo 16-bit; at 11025 Hz the wave
// format bits 1 (mono 8-bit), 4 (mono 16-bit), 2 (stereo 8-bit), 8 (stereo
// 16-bit); at 22050 Hz 0x10, 0x40, 0x20, 0x80. Recording takes PCM mono at
// 8000 and 11025 Hz and A-law and mu-law at 8000 Hz only.
LONG check_format(const ClientFormat& format, bool playback);

// Bytes of 8 kHz mu-law a client buffer of `length` bytes plays as (at least
// 10), and reads when recording.
DWORD playback_length(const ClientFormat& format, DWORD length);
DWORD recording_read_length(const ClientFormat& format, DWORD length);
// Client bytes `bytes_read` device bytes become, at most `client_length`.
DWORD recorded_length(const ClientFormat& format, DWORD bytes_read, DWORD client_length);

// Client data to `out_length` bytes of 8 kHz mu-law; `silent` (a held
// stream) gives mu-law silence without reading the source. Answers the bytes
// written (out_length).
std::size_t to_device(const ClientFormat& format, std::uint8_t* out, std::size_t out_length,
                      const std::uint8_t* source, std::size_t source_length, bool silent);

// 8 kHz mu-law to the client's format, `out_length` client bytes at most.
// Answers the client bytes written (whole samples).
std::size_t from_device(const ClientFormat& format, std::uint8_t* out, std::size_t out_length,
                        const std::uint8_t* source, std::size_t source_length);

// The format's trace text: " <label>(<slot>) <rate>,<mono|stereo>,<8|16>bit: <text>".
std::string format_trace_text(const char* label, int slot, const ClientFormat& format,
                              const char* text);

}  // namespace mv::wave
