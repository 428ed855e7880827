/*
 * Converts between WAV files and plain mu-law bytes, working on a whole file held in memory.
 * Reading loads the file and walks its chunks: the format chunk must come before the data chunk,
 * whose samples are copied if they are mu-law or encoded if they are 16-bit PCM. Writing builds
 * the complete image first and then stores it in one go. Both directions assemble numbers byte by
 * byte, lowest first, so the host's byte order does not matter.
 */
#include "sim/serial/wav_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/g711.h"

namespace mv::sim::serial {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    // The top byte is widened to unsigned before the shift; as a promoted int, a value of 0x80 or
    // more would be shifted into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> parse_wav_mulaw(const std::vector<std::uint8_t>& f,
                                                         std::string* error) {
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 ||
        std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
        *error = "not a WAV file";
        return std::nullopt;
    }
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    bool have_format = false;
    // A chunk needs its full 8-byte header to be looked at, which also keeps the subtraction below
    // from wrapping.
    for (std::size_t at = 12; at + 8 <= f.size();) {
        std::uint32_t size = le32(&f[at + 4]);
        std::size_t body = at + 8;
        // A data chunk that claims 1000 bytes with 600 left yields 600.
        std::size_t length = std::min<std::size_t>(size, f.size() - body);
        if (std::memcmp(&f[at], "fmt ", 4) == 0 && length >= 16) {
            format = le16(&f[body]);
            channels = le16(&f[body + 2]);
            rate = le32(&f[body + 4]);
            bits = le16(&f[body + 14]);
            have_format = true;
        } else if (std::memcmp(&f[at], "data", 4) == 0) {
            // Samples cannot be interpreted without a format, so data that comes first ends the
            // search with the "no audio" error.
            if (!have_format) break;
            if (channels != 1 || rate != 8000) {
                *error = "the audio must be mono at 8000 samples a second";
                return std::nullopt;
            }
            std::vector<std::uint8_t> out;
            if (format == 7 && bits == 8) {
                out.assign(f.begin() + static_cast<long>(body),
                           f.begin() + static_cast<long>(body + length));
            } else if (format == 1 && bits == 16) {
                // An odd last byte is half a sample and is dropped: 5 bytes give 2 samples.
                for (std::size_t i = 0; i + 1 < length; i += 2)
                    out.push_back(
                        g711::linear_to_mulaw(static_cast<std::int16_t>(le16(&f[body + i]))));
            } else {
                *error = "the audio must be 16-bit PCM or mu-law";
                return std::nullopt;
            }
            return out;
        }
        // Chunks start at even offsets, so a body of 5 bytes is stepped over as 6. Unknown chunks,
        // and format chunks shorter than 16 bytes, are passed over here too.
        at = body + length + (length & 1);
    }
    *error = "no audio in the WAV file";
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_wav_mulaw(const std::string& path,
                                                        std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> f((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    return parse_wav_mulaw(f, error);
}

bool write_wav_mulaw(const std::string& path, const std::vector<std::uint8_t>& mulaw,
                     std::string* error) {
    std::vector<std::uint8_t> f;
    auto data = static_cast<std::uint32_t>(mulaw.size());
    f.insert(f.end(), {'R', 'I', 'F', 'F'});
    // Counts what follows this field: "WAVE", the format chunk (8 + 18), the data header, the
    // samples and their padding. Five samples give 4 + 26 + 8 + 5 + 1 = 44.
    put32(f, 4 + 26 + 8 + data + (data & 1));
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(f, 18);
    put16(f, 7);  // mu-law
    put16(f, 1);
    put32(f, 8000);
    // Bytes per second, equal to the sample rate because a mono mu-law sample is one byte.
    put32(f, 8000);
    put16(f, 1);
    put16(f, 8);
    put16(f, 0);  // no extra format bytes
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    put32(f, data);
    f.insert(f.end(), mulaw.begin(), mulaw.end());
    // The padding byte is left out of the data chunk's own size, so reading the file back does not
    // return it as a sample.
    if (data & 1) f.push_back(0);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(f.data()), static_cast<long>(f.size()))) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace mv::sim::serial
