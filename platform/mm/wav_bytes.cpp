/*
 * Walks the chunks of a RIFF WAVE image and copies out the format and the sample bytes. The walk
 * stops at the first data chunk, which counts only if a fmt chunk came before it; other chunks are
 * skipped. On failure `out` may already hold a format.
 */
#include "platform/mm/wav_bytes.h"

#include <algorithm>
#include <cstring>

namespace mv::platform::mm {
namespace {

// Builds the value low byte first, so host byte order and alignment don't matter: 24 00 00 00
// gives 36.
std::uint32_t get32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

bool parse_wav_bytes(std::span<const std::uint8_t> file, WavData* out, std::string* error) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        *error = "not a RIFF WAVE file";
        return false;
    }
    // The RIFF size leaves out its own 8 header bytes: a field of 36 ends the walk at 44, or
    // sooner if the file is shorter.
    const std::size_t end = std::min<std::size_t>(file.size(), 8 + std::size_t{get32(&file[4])});
    bool format = false;
    for (std::size_t at = 12; at + 8 <= end;) {
        const std::uint8_t* chunk = file.data() + at;
        // The loop condition keeps `end - at - 8` from wrapping below zero.
        const std::size_t length = std::min<std::size_t>(get32(chunk + 4), end - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) {
                *error = "the fmt chunk is shorter than 16 bytes";
                return false;
            }
            // Only 16 bytes are copied below, so clearing first leaves cbSize at 0.
            std::memset(&out->format, 0, sizeof out->format);
            std::memcpy(&out->format, chunk + 8, 16);
            format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) {
                *error = "the data chunk comes before the fmt chunk";
                return false;
            }
            out->data.assign(chunk + 8, chunk + 8 + length);
            return true;
        }
        // Chunks are padded to even offsets: a length of 5 moves on by 14.
        at += 8 + length + (length & 1);
    }
    *error = format ? "no data chunk" : "no fmt chunk";
    return false;
}

}  // namespace mv::platform::mm
