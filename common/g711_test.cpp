/*
 * Compares the mu-law conversion in both directions with the one in spandsp, and pins the codes
 * for zero and the largest magnitude.
 */
#include "common/g711.h"

#include <gtest/gtest.h>

#include <spandsp.h>
#include <algorithm>

namespace {

TEST(G711, MulawAgreesWithAnIndependentCodec) {
    for (int b = 0; b < 256; ++b)
        ASSERT_EQ(mv::g711::mulaw_to_linear(static_cast<std::uint8_t>(b)),
                  ulaw_to_linear(static_cast<std::uint8_t>(b)))
            << b;
    for (int v = -40000; v <= 40000; ++v) {
        // Values beyond 16 bits are clamped first, so both encoders receive the same sample.
        std::int16_t clipped = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
        ASSERT_EQ(mv::g711::linear_to_mulaw(clipped), linear_to_ulaw(clipped)) << v;
    }
    EXPECT_EQ(mv::g711::linear_to_mulaw(0), 0xFF);
    EXPECT_EQ(mv::g711::mulaw_to_linear(0x80), 32124);
    EXPECT_EQ(mv::g711::mulaw_to_linear(0x7F), 0);
}

}  // namespace
