/*
 * Converts between sample vectors and WAV files, in memory and on disk. Reading loads the whole
 * file and leaves every format check to parse_wav, which walks the chunks up to the first "data".
 * Writing builds the complete image with make_wav before it touches the disk. Numbers pass through
 * the little-endian helpers, so the host's byte order does not matter. Readers report failure in
 * the WavRead, the writer through its return value and errno.
 */
#include "sim/audio/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mv::sim::audio {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 does not fit a
    // signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

WavRead failed(const char* why) {
    WavRead r;
    r.error = why;
    return r;
}

}  // namespace

WavRead parse_wav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return failed("not a RIFF WAVE file");
    // The RIFF size leaves out its own first 8 bytes. Taking the smaller bound ignores bytes after
    // the RIFF part and also keeps a size that is too large from leading past the buffer.
    std::size_t end = std::min<std::size_t>(bytes.size(), 8 + std::size_t{le32(bytes.data() + 4)});
    bool have_format = false;
    std::size_t pos = 12;
    while (pos + 8 <= end) {
        const std::uint8_t* chunk = bytes.data() + pos;
        // The loop condition guarantees a whole chunk header, so this subtraction cannot wrap
        // below zero.
        const std::size_t length = std::min<std::size_t>(le32(chunk + 4), end - pos - 8);
        const std::uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below end at byte 16 of the body, so this check has to come first.
            if (length < 16) return failed("the fmt chunk is shorter than 16 bytes");
            const std::uint16_t tag = le16(body), channels = le16(body + 2);
            const std::uint32_t rate = le32(body + 4);
            const std::uint16_t bits = le16(body + 14);
            if (tag != 1 || channels != 1 || rate != kSampleRate || bits != 16)
                return failed("not 16-bit mono PCM at 8000 samples per second");
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) return failed("the data chunk comes before the fmt chunk");
            WavRead r;
            r.ok = true;
            // An odd last byte is dropped: a length of 51 gives 25 samples.
            r.samples.resize(length / 2);
            for (std::size_t i = 0; i < r.samples.size(); ++i)
                r.samples[i] = static_cast<std::int16_t>(le16(body + 2 * i));
            return r;
        }
        // Chunks are padded to an even length, so one of 3 bytes takes 8 + 3 + 1 = 12.
        pos += 8 + length + (length & 1);
    }
    return failed(have_format ? "no data chunk" : "no fmt chunk");
}

WavRead read_wav_file(const std::string& path, std::size_t max_bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return failed("not a regular file");
    }
    // Checked before the buffer is allocated, so the limit also bounds the memory used.
    if (static_cast<std::size_t>(st.st_size) > max_bytes) {
        close(fd);
        return failed("the file is too long");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the buffer is full or
    // nothing more comes.
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    // Cut to what was read, so that the parser does not take the zero filling for file content.
    bytes.resize(got);
    return parse_wav(bytes);
}

std::vector<std::uint8_t> make_wav(std::span<const std::int16_t> samples) {
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + data);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The 44 header bytes less the first 8, plus the samples: 100 samples give 236.
    put32(out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kSampleRate);
    // Bytes per second, followed by the bytes per sample frame and the bits per sample.
    put32(out, kSampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, data);
    for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

bool write_wav_file(const std::string& path, std::span<const std::int16_t> samples) {
    const std::vector<std::uint8_t> bytes = make_wav(samples);
    // The temporary file lies beside the target, so the rename stays within one directory; the
    // process id keeps two processes from writing to the same one.
    const std::string temp = path + ".part-" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
        if (n <= 0) break;
        put += static_cast<std::size_t>(n);
    }
    // Kept before close, which may change errno.
    const int saved = errno;
    // The rename is reached only after a successful close with all bytes written, so a short file
    // never replaces the target.
    if (close(fd) != 0 || put != bytes.size() || rename(temp.c_str(), path.c_str()) != 0) {
        // A short write reports the errno kept from the loop, otherwise the one from close or
        // rename counts. It is set again after unlink, which may overwrite it.
        const int e = put != bytes.size() ? saved : errno;
        unlink(temp.c_str());
        errno = e;
        return false;
    }
    return true;
}

}  // namespace mv::sim::audio
