/*
 * Compresses a sample to sign, segment and four-bit step, all bits inverted.
 */
#include "usb/mu_law.h"

namespace mv::kdxusb {

std::uint8_t mu_law_encode(std::int16_t sample) {
    constexpr int kBias = 132;
    constexpr int kClip = 32635;
    int s = sample;
    int mask = 0xFF;  // positive samples keep bit 7 set
    if (s < 0) {
        s = -s;
        mask = 0x7F;
    }
    if (s > kClip) s = kClip;
    s += kBias;
    int segment = 0;
    // Sample 1000 becomes 1132: segment 3, step 1, code 0x31, byte 0xCE.
    for (int v = s >> 8; v; v >>= 1) ++segment;
    const int code = (segment << 4) | ((s >> (segment + 3)) & 0x0F);
    return static_cast<std::uint8_t>(code ^ mask);
}

}  // namespace mv::kdxusb
