/*
 * Turns the raw reply bytes into a serial text and, for four known lengths, a part number text.
 * The length is checked first, because the fixed byte positions used afterwards rely on it. The
 * known lengths cut the serial into three pieces and group the part number; other lengths take the
 * whole reply as the serial.
 */
#include "hidden/binding/part_serial.h"

#include <span>

namespace mv::hidden {
namespace {

constexpr std::size_t kMinLength = 2;
constexpr std::size_t kMaxLength = 61;
constexpr std::size_t kPartLength = 10;

// Both ends are included, so from 0 to 3 gives four characters.
std::string bytes(const std::uint8_t* data, std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i <= to; ++i) s.push_back(static_cast<char>(data[i]));
    return s;
}

// Three pieces joined by "-".
std::string serial_of(const std::uint8_t* data, std::size_t a, std::size_t b, std::size_t c,
                      std::size_t end) {
    // The arguments a, b and c are where the pieces start, and end is the last byte. With 0, 4, 10
    // and 14 the pieces are bytes 0-3, 4-9 and 10-14.
    return bytes(data, a, b - 1) + "-" + bytes(data, b, c - 1) + "-" + bytes(data, c, end);
}

// The ten part-number characters in pieces; a piece the text does not hold
// (a zero byte ends it) ends the result.
std::string part_of(const std::uint8_t* data, bool old_layout) {
    // Stops at a zero byte, so the text can be shorter than ten characters.
    std::string text;
    for (std::size_t i = 0; i < kPartLength && data[i] != 0; ++i)
        text.push_back(static_cast<char>(data[i]));
    static constexpr std::size_t kOldPieces[] = {2, 3, 3, 2};
    static constexpr std::size_t kNewPieces[] = {2, 2, 2, 2, 2};
    const std::span<const std::size_t> pieces = old_layout
                                                    ? std::span<const std::size_t>(kOldPieces)
                                                    : std::span<const std::size_t>(kNewPieces);
    std::string out;
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        // An incomplete piece is dropped whole: "AABBC" gives "AA-BB", since 4 + 2 is more than 5.
        if (at + piece > text.size()) break;
        if (!out.empty()) out += "-";
        out += text.substr(at, piece);
        at += piece;
    }
    return out;
}

std::string plain_serial(const std::uint8_t* data, std::size_t n) {
    // Below 9 the unsigned subtraction wraps round, which is why the loop also tests n >= 9. For n
    // = 12 the dash goes before index 3.
    const std::size_t dash = n == 21 ? n - 12 : n - 9;
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == dash && n >= 9) s.push_back('-');
        s.push_back((data[i] & 0x80) ? 'x' : static_cast<char>(data[i]));
    }
    return s;
}

}  // namespace

std::optional<PartAndSerial> format_part_and_serial(const std::uint8_t* data, std::size_t n,
                                                    bool old_part_layout) {
    if (!data || n < kMinLength || n > kMaxLength) return std::nullopt;
    switch (n) {
        case 22:
            return PartAndSerial{serial_of(data, 10, 14, 16, 21), part_of(data, old_part_layout)};
        case 23:
            return PartAndSerial{serial_of(data, 10, 14, 16, 22), part_of(data, false)};
        case 25:
            return PartAndSerial{serial_of(data, 0, 4, 10, 14),
                                 part_of(data + 15, old_part_layout)};
        case 28:
            return PartAndSerial{serial_of(data, 0, 4, 10, 17),
                                 part_of(data + 18, old_part_layout)};
        default:
            return PartAndSerial{plain_serial(data, n), std::nullopt};
    }
}

}  // namespace mv::hidden
