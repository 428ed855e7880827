/*
 * Decides which client formats are accepted, works out buffer lengths and converts samples in both
 * directions. form_of reduces a format to one of six sample layouts; check_format turns that into
 * a code, and device_byte uses it to build one mu-law byte from a client frame. For playback,
 * playback_length gives the size that to_device fills. For recording, recording_read_length gives
 * the device bytes to fetch, from_device expands them and recorded_length tells how many client
 * bytes they make. No state is kept, so each call starts at the beginning of a rate block.
 */
#include "wave/audio_conversion.h"

#include <cstdio>
#include <cstring>

namespace mv::wave {
namespace {

bool eight_khz(DWORD rate) {
    return rate == 8000 || rate == kToneRate;
}

// The client's sample form, from its tag, channels and block align.
enum class Form { Mulaw, Alaw, Mono8, Mono16, Stereo8, Stereo16, None };

// A block align that does not fit the tag and channels gives None. Later code relies on this:
// device_byte reads a whole frame without a length test, and to_device divides by the block align,
// which cannot be 0 for the other forms.
Form form_of(const ClientFormat& f) {
    if (f.tag == kFormatMulaw)
        return f.channels == 1 && f.block_align == 1 ? Form::Mulaw : Form::None;
    if (f.tag == kFormatAlaw)
        return f.channels == 1 && f.block_align == 1 ? Form::Alaw : Form::None;
    if (f.tag != kFormatPcm) return Form::None;
    if (f.channels == 1 && f.block_align == 1) return Form::Mono8;
    if (f.channels == 1 && f.block_align == 2) return Form::Mono16;
    if (f.channels == 2 && f.block_align == 2) return Form::Stereo8;
    if (f.channels == 2 && f.block_align == 4) return Form::Stereo16;
    return Form::None;
}

std::int16_t read16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

// One device byte from the client frame at `frame`.
std::uint8_t device_byte(Form form, const std::uint8_t* f) {
    switch (form) {
        case Form::Mulaw:
            return f[0];
        case Form::Alaw:
            return static_cast<std::uint8_t>(f[0] ^ kAlawXor);
        case Form::Mono8:
            // Unsigned 8-bit audio rests at 128, so 0xC0 becomes 64 * 256 = 16384.
            return encode_sample(static_cast<std::int16_t>((f[0] - 128) * 256));
        case Form::Stereo8:
            return encode_sample(static_cast<std::int16_t>((((f[0] + f[1]) >> 1) - 128) * 256));
        case Form::Mono16:
            // The 16-bit forms change sign here while the 8-bit ones do not, and from_device
            // applies no negation. Negating -32768 gives 32768, which the cast wraps back to
            // -32768.
            return encode_sample(static_cast<std::int16_t>(-read16(f)));
        case Form::Stereo16:
            return encode_sample(static_cast<std::int16_t>(-((read16(f) + read16(f + 2)) >> 1)));
        case Form::None:
            break;
    }
    return kMulawSilence;
}

}  // namespace

LONG check_format(const ClientFormat& f, bool playback) {
    const Form form = form_of(f);
    if (form == Form::None) return 0;
    const bool law = form == Form::Mulaw || form == Form::Alaw;
    const bool stereo = f.channels == 2;
    if (eight_khz(f.rate)) {
        if (!playback && (stereo || (law && f.rate == kToneRate))) return 0;
        switch (form) {
            case Form::Mono16:
                return -2;
            case Form::Stereo8:
                return -3;
            case Form::Stereo16:
                return -4;
            default:
                return -1;
        }
    }
    if (law) return 0;
    if (f.rate != 11025 && f.rate != 22050) return 0;
    if (!playback && (stereo || f.rate == 22050)) return 0;
    LONG bits = 0;
    switch (form) {
        case Form::Mono8:
            bits = 0x1;
            break;
        case Form::Mono16:
            bits = 0x4;
            break;
        case Form::Stereo8:
            bits = 0x2;
            break;
        default:
            bits = 0x8;
            break;
    }
    // The 22050 Hz bits lie four places above those of 11025 Hz, so 0x4 becomes 0x40.
    return f.rate == 22050 ? bits << 4 : bits;
}

DWORD playback_length(const ClientFormat& f, DWORD length) {
    // 64 bits, because length * 320 can exceed 32. The ratio 11025 / 8000 reduces to 441 / 320, so
    // 100 bytes of 8-bit mono give 32000 / 441 = 72. A rate outside the branches leaves 0, which
    // is raised to 10.
    std::uint64_t n = 0;
    const DWORD align = f.block_align ? f.block_align : 1;
    if (eight_khz(f.rate))
        n = length / align;
    else if (f.rate == 11025)
        n = std::uint64_t{length} * 320 / (441u * align);
    else if (f.rate == 22050)
        n = std::uint64_t{length} * 160 / (441u * align);
    return n < 10 ? 10 : static_cast<DWORD>(n);
}

DWORD recording_read_length(const ClientFormat& f, DWORD length) {
    const DWORD align = f.block_align == 2 ? 2 : 1;
    if (eight_khz(f.rate)) return length / align;
    // The extra byte makes up for rounding down: a 100-byte 8-bit buffer needs 73 device bytes,
    // since 72 expand to only 99.
    return static_cast<DWORD>(std::uint64_t{length} * 320 / (441u * align) + 1);
}

DWORD recorded_length(const ClientFormat& f, DWORD bytes_read, DWORD client_length) {
    const DWORD align = f.block_align == 2 ? 2 : 1;
    std::uint64_t n = eight_khz(f.rate) ? std::uint64_t{bytes_read} * align
                                        : std::uint64_t{bytes_read} * 441 * align / 320;
    // The extra byte read can expand past the client's buffer: 321 bytes as 16-bit at 11025 Hz
    // come to 884, which is cut to 882.
    return n < client_length ? static_cast<DWORD>(n) : client_length;
}

std::size_t to_device(const ClientFormat& f, std::uint8_t* out, std::size_t out_length,
                      const std::uint8_t* source, std::size_t source_length, bool silent) {
    const Form form = form_of(f);
    if (silent || form == Form::None) {
        std::memset(out, kMulawSilence, out_length);
        return out_length;
    }
    const std::size_t align = f.block_align;
    // A null source counts as no frames, and a trailing partial frame is dropped.
    const std::size_t frames = source ? source_length / align : 0;
    if (eight_khz(f.rate)) {
        const std::size_t n = out_length < frames ? out_length : frames;
        for (std::size_t k = 0; k < n; ++k) out[k] = device_byte(form, source + k * align);
        std::memset(out + n, kMulawSilence, out_length - n);
        return out_length;
    }
    // The down table is built for 11025 Hz. At 22050 Hz sample k sits at entry 2k, so sample 1
    // takes frame down[2] = 3, and a block of 441 frames yields 160 bytes instead of 320.
    const std::size_t step = f.rate == 22050 ? 2 : 1;
    std::size_t x = 0, block = 0;
    for (std::size_t k = 0; k < out_length; ++k) {
        const std::size_t frame = block + kRateTables.down[x];
        out[k] = frame < frames ? device_byte(form, source + frame * align) : kMulawSilence;
        x += step;
        if (x >= 320) {
            x = 0;
            block += 441;
        }
    }
    return out_length;
}

std::size_t from_device(const ClientFormat& f, std::uint8_t* out, std::size_t out_length,
                        const std::uint8_t* source, std::size_t source_length) {
    auto code_at = [&](std::size_t i) { return i < source_length ? source[i] : kMulawSilence; };
    const bool sixteen = f.block_align == 2;
    auto put = [&](std::size_t k, std::uint8_t code) {
        if (sixteen) {
            const std::int16_t v = decode_sample(code);
            out[2 * k] = static_cast<std::uint8_t>(v & 0xFF);
            out[2 * k + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        } else if (f.tag == kFormatPcm) {
            out[k] = decode_sample8(code);
        } else if (f.tag == kFormatAlaw) {
            out[k] = static_cast<std::uint8_t>(code ^ kAlawXor);
        } else {
            out[k] = code;
        }
    };
    // With 16-bit samples an odd last output byte is left unwritten.
    const std::size_t samples = sixteen ? out_length / 2 : out_length;
    if (eight_khz(f.rate)) {
        for (std::size_t k = 0; k < samples; ++k) put(k, code_at(k));
    } else if (f.rate == 11025) {
        // Every 441 output samples use up 320 source bytes, so k = 441 starts again at source byte
        // 320.
        for (std::size_t k = 0; k < samples; ++k)
            put(k, code_at(320 * (k / 441) + kRateTables.up[k % 441]));
    } else {
        return 0;
    }
    return sixteen ? samples * 2 : samples;
}

std::string format_trace_text(const char* label, int slot, const ClientFormat& f,
                              const char* text) {
    // The tag is not looked at, so A-law and mu-law appear as 8bit.
    const char* shape = f.channels == 2 ? (f.block_align == 4 ? "stereo,16bit" : "stereo,8bit")
                                        : (f.block_align == 2 ? "mono,16bit" : "mono,8bit");
    char line[256];
    std::snprintf(line, sizeof line, " %s(%d) %lu,%s: %s", label, slot,
                  static_cast<unsigned long>(f.rate), shape, text);
    return line;
}

}  // namespace mv::wave
