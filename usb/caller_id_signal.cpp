/*
 * Turns a caller-ID record into what is sent to the telephone set. For FSK, cid_message() lays out
 * the bytes with their checksum and fsk_signal() renders them as samples; for DTMF,
 * dtmf_caller_id_codes() goes straight from the record to tone codes. The functions keep no state
 * between calls, and the record's name and number lengths pass through one shared cut to the field
 * size.
 */
#include "usb/caller_id_signal.h"

#include <algorithm>

namespace mv::kdxusb {
namespace {

constexpr std::size_t kField = 50;
constexpr int kSeizureBytes = 30;
constexpr int kMarkSamples = 1200;
constexpr std::uint16_t kMark = 1200, kSpace = 2200;
// Three bits take 20 samples, an average of 6.67, which is 8000 / 1200.
constexpr int kBitSamples[3] = {7, 6, 7};

// A length of 200 becomes 50, which also keeps the one-byte lengths in the message from
// overflowing.
std::size_t cut(std::uint8_t length) {
    return std::min<std::size_t>(length, kField);
}

void put_parameter(std::vector<std::uint8_t>& m, std::uint8_t type, const char* value,
                   std::size_t n) {
    m.push_back(type);
    m.push_back(static_cast<std::uint8_t>(n));
    m.insert(m.end(), value, value + n);
}

// Codes of A, B, C and D.
constexpr int kA = 12, kB = 13, kC = 14, kD = 15;
constexpr int kStar = 10, kHash = 11;

// Gives -1 for a character without a tone, lower-case letters included; the caller skips it.
int code_of(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c == '*') return kStar;
    if (c == '#') return kHash;
    if (c >= 'A' && c <= 'D') return kA + (c - 'A');
    return -1;
}

}  // namespace

std::vector<std::uint8_t> cid_message(const CidRecord& r) {
    std::vector<std::uint8_t> m;
    const std::size_t number = cut(r.number_length), name = cut(r.name_length);
    if (r.mode == 0) {
        m.push_back(0x04);
        // The date's eight characters count too: a ten-digit number gives 18.
        m.push_back(static_cast<std::uint8_t>(8 + number));
        m.insert(m.end(), r.date, r.date + 8);
        m.insert(m.end(), r.number, r.number + number);
    } else {
        m.push_back(0x80);
        m.push_back(0);  // the length, below
        // Either reason withholds both number and name, but not the date. With both flags set 'P'
        // wins here, while the DTMF codes test out-of-area first.
        const bool hidden = r.flags & (cid_flag::kOutOfArea | cid_flag::kPrivate);
        if (r.flags & cid_flag::kDate) put_parameter(m, 1, r.date, 8);
        if ((r.flags & cid_flag::kNumber) && !hidden) put_parameter(m, 2, r.number, number);
        if ((r.flags & cid_flag::kName) && !hidden) put_parameter(m, 7, r.name, name);
        if (hidden) {
            const char reason = (r.flags & cid_flag::kPrivate) ? 'P' : 'O';
            put_parameter(m, 4, &reason, 1);
            put_parameter(m, 8, &reason, 1);
        }
        if (r.flags & cid_flag::kMessageWaiting)
            put_parameter(m, 11, reinterpret_cast<const char*>(&r.message_waiting), 1);
        // Type and length bytes are not counted. A date (2 + 8) and a ten-digit number (2 + 10)
        // give 22; the largest message gives 117, so the byte cannot overflow.
        m[1] = static_cast<std::uint8_t>(m.size() - 2);
    }
    std::uint8_t sum = 0;
    for (std::uint8_t b : m) sum = static_cast<std::uint8_t>(sum + b);
    // Makes all bytes, checksum included, add up to 0 modulo 256: a sum of 0xF0 gives 0x10.
    m.push_back(static_cast<std::uint8_t>(-sum));
    return m;
}

std::vector<std::int16_t> fsk_signal(const std::vector<std::uint8_t>& message, std::uint16_t level,
                                     const SineTable& sine) {
    Oscillator o;
    o.level = level;
    std::vector<std::int16_t> out;
    // Reserves for 7 samples per bit, the longest, so the vector does not grow while filling.
    out.reserve(static_cast<std::size_t>((kSeizureBytes + message.size()) * 10 * 7) + kMarkSamples);
    int bit_counter = 0;
    auto tone = [&](std::uint16_t hz, int samples) {
        o.frequency = hz;
        for (int i = 0; i < samples; ++i) out.push_back(static_cast<std::int16_t>(o.next(sine)));
    };
    // The counter runs on across bytes. Ten bits are no multiple of three, so a byte takes 67 or
    // 66 samples, and the 30 seizure bytes exactly 2000.
    auto bit = [&](bool one) { tone(one ? kMark : kSpace, kBitSamples[bit_counter++ % 3]); };
    auto byte = [&](std::uint8_t v) {
        bit(false);
        for (int i = 0; i < 8; ++i) bit((v >> i) & 1);
        bit(true);
    };
    for (int i = 0; i < kSeizureBytes; ++i) byte(0x55);
    tone(kMark, kMarkSamples);
    for (std::uint8_t v : message) byte(v);
    return out;
}

std::vector<int> dtmf_caller_id_codes(const CidRecord& r) {
    const bool mode3 = r.mode == 3;
    if (r.flags & cid_flag::kOutOfArea)
        return mode3 ? std::vector<int>{kD, 3, kHash} : std::vector<int>{kB, 0, 0, kC};
    if (r.flags & cid_flag::kPrivate)
        return mode3 ? std::vector<int>{kD, 1, kHash} : std::vector<int>{kB, 1, 0, kC};
    // For the number "12-3", mode 3 gives 12, 1, 2, 3, 11 and mode 2 gives 15, 1, 2, 3, 14; the
    // dash is dropped.
    std::vector<int> codes = {mode3 ? kA : kD};
    for (std::size_t i = 0; i < cut(r.number_length); ++i)
        if (int c = code_of(r.number[i]); c >= 0) codes.push_back(c);
    codes.push_back(mode3 ? kHash : kC);
    return codes;
}

}  // namespace mv::kdxusb
