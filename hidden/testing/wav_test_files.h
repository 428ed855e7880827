// For tests: RIFF WAVE files built byte by byte, sound or spoilt, and a look
// at the fields of one that was written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mm/mmsystem.h"

namespace mv::hidden::testing {

inline std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

inline std::uint32_t dword_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A chunk whose size field says `size_field`, whatever its body holds.
inline std::vector<std::uint8_t> wav_chunk(const char* id, std::uint32_t size_field,
                                           const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> c(id, id + 4);
    const auto size = le32(size_field);
    c.insert(c.end(), size.begin(), size.end());
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

// A PCM format record of `bytes` bytes (mono, 16 bits, 8000 Hz in its first
// 16).
inline std::vector<std::uint8_t> wav_format_bytes(std::size_t bytes) {
    std::vector<std::uint8_t> f = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    f.resize(bytes, 0);
    return f;
}

inline std::vector<std::uint8_t> wav_riff(const char* form,
                                          const std::vector<std::uint8_t>& chunks) {
    std::vector<std::uint8_t> body(form, form + 4);
    body.insert(body.end(), chunks.begin(), chunks.end());
    return wav_chunk("RIFF", static_cast<std::uint32_t>(body.size()), body);
}

// A sound file of 16-bit mono 8000 Hz PCM with these data bytes.
inline std::vector<std::uint8_t> wav_file(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> c = wav_chunk("fmt ", 16, wav_format_bytes(16));
    const auto d = wav_chunk("data", static_cast<std::uint32_t>(data.size()), data);
    c.insert(c.end(), d.begin(), d.end());
    return wav_riff("WAVE", c);
}

struct SpoiltWav {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* line;  // the player's error line; "" when the file plays
};

// Files the player must refuse, each with its line, and one whose data size
// says more than it holds (it plays what is there: 100 bytes).
inline std::vector<SpoiltWav> spoilt_wavs() {
    std::vector<std::uint8_t> beyond = wav_file(std::vector<std::uint8_t>(100, 0x11));
    beyond[41] = 0x27;  // the data size says 0x2764 bytes
    return {
        {"no RIFF", wav_chunk("LIST", 4, {'W', 'A', 'V', 'E'}), "!ERROR-File Descend WAVE"},
        {"no WAVE", wav_riff("AVI ", wav_chunk("fmt ", 16, wav_format_bytes(16))),
         "!ERROR-File Descend WAVE"},
        {"no fmt", wav_riff("WAVE", wav_chunk("data", 4, {1, 2, 3, 4})), "!ERROR-File Descend fmt"},
        {"fmt of 8 bytes", wav_riff("WAVE", wav_chunk("fmt ", 8, wav_format_bytes(8))),
         "!ERROR-File Read Format"},
        {"fmt of 4096 bytes, no data after it",
         wav_riff("WAVE", wav_chunk("fmt ", 4096, wav_format_bytes(4096))),
         "!ERROR-File Descend data"},
        {"fmt cut short", wav_riff("WAVE", wav_chunk("fmt ", 16, wav_format_bytes(10))),
         "!ERROR-File Read Format"},
        {"no data", wav_riff("WAVE", wav_chunk("fmt ", 16, wav_format_bytes(16))),
         "!ERROR-File Descend data"},
        {"data size 0", wav_file({}), "!ERROR-File size = 0"},
        {"data beyond the file", beyond, ""},
    };
}

// A recording's file as the player writes it: RIFF "WAVE", an 18-byte "fmt "
// chunk of a PCM format (extra size 0) and `bytes` of data, with its sizes.
inline void expect_recording_file(const std::vector<std::uint8_t>& f, std::uint32_t bytes,
                                  WORD channels, WORD bits, DWORD rate) {
    ASSERT_EQ(f.size(), 46u + bytes + (bytes & 1));
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(dword_at(f, 4), f.size() - 8);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(dword_at(f, 16), 18u);
    WAVEFORMATEX format{};
    std::memcpy(&format, f.data() + 20, sizeof format);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, channels);
    EXPECT_EQ(format.wBitsPerSample, bits);
    EXPECT_EQ(format.nSamplesPerSec, rate);
    EXPECT_EQ(format.nBlockAlign, channels * bits / 8);
    EXPECT_EQ(format.nAvgBytesPerSec, rate * format.nBlockAlign);
    EXPECT_EQ(format.cbSize, 0);
    EXPECT_EQ(std::string(f.begin() + 38, f.begin() + 42), "data");
    EXPECT_EQ(dword_at(f, 42), bytes);
}

}  // namespace mv::hidden::testing
