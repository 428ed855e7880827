/*
 * Reads and writes WAV files through a byte buffer of the whole file. read_wav loads the file up
 * to a size limit and hands it to parse_wav_bytes, which walks the RIFF chunks until it has the
 * format and then the data. write_wav builds the smallest layout, one fmt and one data chunk, and
 * passes it on to be written in one step.
 */
#include "tools/mvctl/wav_pcm.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/session_root.h"

namespace mv::tools {
namespace {

constexpr std::size_t kLargestFile = 64u << 20;

// Puts a little-endian value together byte by byte, so p needs no alignment. The top byte is
// widened to unsigned before its shift, as shifting it into the sign bit of an int would be wrong.
std::uint32_t get32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Lowest byte first: the value 16 in 4 bytes becomes 10 00 00 00 in hex.
void append(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

// On failure the format in out may already have been filled, so callers must go by the return
// value.
bool parse_wav_bytes(std::span<const std::uint8_t> file, WavData* out, std::string* error) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        *error = "not a RIFF WAVE file";
        return false;
    }
    // The RIFF length counts from byte 8. The smaller of it and the real size bounds the walk.
    const std::size_t end = std::min<std::size_t>(file.size(), 8 + std::size_t{get32(&file[4])});
    bool format = false;
    for (std::size_t at = 12; at + 8 <= end;) {
        const std::uint8_t* chunk = file.data() + at;
        // The loop condition guarantees at + 8 <= end, so this subtraction cannot wrap.
        const std::size_t length = std::min<std::size_t>(get32(chunk + 4), end - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) {
                *error = "the fmt chunk is shorter than 16 bytes";
                return false;
            }
            // Only 16 bytes are copied, so clearing first leaves the rest of the record at zero.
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
        // Chunks start at even offsets: a length of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    *error = format ? "no data chunk" : "no fmt chunk";
    return false;
}

bool read_wav(const std::string& path, WavData* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> file;
    char part[65536];
    // The last, short read fails but still reports its bytes, which the gcount test keeps.
    while (in.read(part, sizeof part) || in.gcount() > 0) {
        file.insert(file.end(), part, part + in.gcount());
        if (file.size() > kLargestFile) {
            *error = "larger than 64 MB";
            return false;
        }
    }
    return parse_wav_bytes(file, out, error);
}

bool write_wav(const std::string& path, const WavData& wav, std::string* error) {
    std::vector<std::uint8_t> file;
    append(file, "RIFF");
    // The length after this field: "WAVE", the fmt header and its 16 bytes, and the data header
    // make 36, plus the data.
    append(file, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + wav.data.size()), 4);
    append(file, "WAVE");
    append(file, "fmt ");
    append(file, 16, 4);
    const auto* f = reinterpret_cast<const std::uint8_t*>(&wav.format);
    file.insert(file.end(), f, f + 16);
    append(file, "data");
    append(file, static_cast<std::uint32_t>(wav.data.size()), 4);
    file.insert(file.end(), wav.data.begin(), wav.data.end());
    if (!platform::write_file_atomic(
            path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()))) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace mv::tools
