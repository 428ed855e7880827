/*
 * Checks the volume table against SpanDSP's G.711 codec for each level and byte, then pins the
 * values where rounding through the codec or clipping matters.
 */
#include "kernel/core/volume_table.h"

#include <gtest/gtest.h>
#include <spandsp.h>

using mv::kernel::gVolumes;

namespace {

TEST(VolumeTable, EveryEntryIsTheScaledValueOfAnIndependentCodec) {
    for (int level = 1; level <= 32; ++level)
        for (int b = 0; b < 256; ++b) {
            auto in = static_cast<std::uint8_t>(b);
            std::uint8_t expected =
                level == 16 ? in : linear_to_ulaw(ulaw_to_linear(in) * level / 16);
            ASSERT_EQ(gVolumes[level - 1][b], expected) << "level " << level << " byte " << b;
        }
}

TEST(VolumeTable, UnityKeepsNegativeZeroAndOtherLevelsScale) {
    // 0x7F is negative zero: it decodes to 0, which encodes as 0xFF, so only the copied row of
    // level 16 keeps it.
    EXPECT_EQ(gVolumes[15][0x7F], 0x7F);
    for (int level : {1, 8, 15, 17, 32}) EXPECT_EQ(gVolumes[level - 1][0x7F], 0xFF) << level;
    // Level 8 halves the largest positive value; level 32 doubles a
    // mid-size one and clips the largest.
    EXPECT_EQ(ulaw_to_linear(gVolumes[7][0x80]), ulaw_to_linear(linear_to_ulaw(32124 / 2)));
    std::uint8_t mid = linear_to_ulaw(3000);
    EXPECT_EQ(gVolumes[31][mid], linear_to_ulaw(ulaw_to_linear(mid) * 2));
    // Doubling 32124 gives 64248, beyond 16 bits, so the encoder clips it back to the largest
    // code.
    EXPECT_EQ(gVolumes[31][0x80], 0x80);
    EXPECT_EQ(gVolumes[31][0x00], 0x00);
}

}  // namespace
