/*
 * Reads a WAV file whole into memory and walks its chunks by byte offset; writing builds the
 * complete file image first and stores it in one go. Reading fills the caller's WavSound as chunks
 * are met, so its contents count only when the result is true. Both directions copy integers in
 * the machine's byte order, which has to be little-endian to match the format.
 */
#include "tools/mvtapi/wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace mv::tools::tapi {
namespace {

// Makes no bounds check: the caller must know that four bytes follow `at`. Copying with memcpy
// allows offsets that are not aligned for a 32-bit read.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

void put(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

}  // namespace

bool read_wav(const std::string& path, WavSound* sound, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)),
                                      std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        *error = "not a WAV file";
        return false;
    }
    bool have_format = false, have_data = false;
    // The condition keeps a whole chunk header in range, so `body` never passes the end and the
    // subtraction below cannot wrap. A repeated chunk replaces what the earlier one gave.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = u32_at(b, at + 4);
        const std::size_t body = at + 8;
        // A chunk that says more than the file holds is cut to the file.
        const std::size_t length = std::min<std::size_t>(size, b.size() - body);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && length >= 16) {
            sound->format.wFormatTag = u16_at(b, body);
            sound->format.nChannels = u16_at(b, body + 2);
            sound->format.nSamplesPerSec = u32_at(b, body + 4);
            sound->format.nAvgBytesPerSec = u32_at(b, body + 8);
            sound->format.nBlockAlign = u16_at(b, body + 12);
            sound->format.wBitsPerSample = u16_at(b, body + 14);
            sound->format.cbSize = 0;
            have_format = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            sound->data.assign(b.begin() + static_cast<std::ptrdiff_t>(body),
                               b.begin() + static_cast<std::ptrdiff_t>(body + length));
            have_data = true;
        }
        // Chunks start on even offsets: one at 12 with 3 bytes of content has its body at 20 and
        // the next header at 24, not 23.
        at = body + length + (length & 1);
    }
    if (!have_format || !have_data) {
        *error = "the WAV file lacks its format or its data";
        return false;
    }
    if (sound->format.wFormatTag != WAVE_FORMAT_PCM) {
        *error = "not PCM sound";
        return false;
    }
    return true;
}

bool write_wav(const std::string& path, const WavSound& sound) {
    std::vector<std::uint8_t> out;
    const auto data_size = static_cast<std::uint32_t>(sound.data.size());
    // Counts only what follows this size field: 1000 bytes of sound give 1036 here and a file of
    // 1044 bytes.
    const std::uint32_t riff_size = 4 + 8 + 16 + 8 + data_size;
    put(out, "RIFF", 4);
    put(out, &riff_size, 4);
    put(out, "WAVEfmt ", 8);
    const std::uint32_t fmt_size = 16;
    put(out, &fmt_size, 4);
    // Stops after 16 bytes to agree with fmt_size, which leaves cbSize out of the file.
    put(out, &sound.format, 16);
    put(out, "data", 4);
    put(out, &data_size, 4);
    put(out, sound.data.data(), sound.data.size());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(f);
}

}  // namespace mv::tools::tapi
