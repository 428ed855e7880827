// G.711 mu-law: a 16-bit sample to its byte (bias 132; magnitudes from 32636
// up give the top code). The magnitude code of a byte u is (~u) & 0x7F, 0
// the quietest; bit 7 of u is set for positive samples.
#pragma once

#include <cstdint>

namespace mv::kdxusb {

std::uint8_t mu_law_encode(std::int16_t sample);

inline int mu_law_magnitude(std::uint8_t u) {
    return (~u) & 0x7F;
}
inline bool mu_law_positive(std::uint8_t u) {
    return (u & 0x80) != 0;
}

}  // namespace mv::kdxusb
