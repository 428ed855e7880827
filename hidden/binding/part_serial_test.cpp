// The part and serial number texts of the reply to query 49, by length.
#include "hidden/binding/part_serial.h"

#include <gtest/gtest.h>

#include <string>

namespace mv::hidden {
namespace {

std::optional<PartAndSerial> format(const std::string& data, bool old_layout = false) {
    return format_part_and_serial(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                  old_layout);
}

TEST(PartSerialTest, LayoutsByLength) {
    struct Case {
        std::string data;
        bool old_layout;
        std::string serial;
        std::optional<std::string> part;
    };
    const Case cases[] = {
        // 25: serial first, part after it.
        {"1234567890ABCDEAABBCCDDEE", false, "1234-567890-ABCDE", "AA-BB-CC-DD-EE"},
        {"1234567890ABCDEAABBBCCCDD", true, "1234-567890-ABCDE", "AA-BBB-CCC-DD"},
        // 28: an 8-character last piece of the serial.
        {"1234567890ABCDEFGHPPQQRRSSTT", false, "1234-567890-ABCDEFGH", "PP-QQ-RR-SS-TT"},
        // 22: part first; its layout follows the setting.
        {"AABBBCCCDD1234567890AB", true, "1234-56-7890AB", "AA-BBB-CCC-DD"},
        {"AABBCCDDEE1234567890AB", false, "1234-56-7890AB", "AA-BB-CC-DD-EE"},
        // 23: the new layout whatever the setting.
        {"AABBCCDDEE1234567890ABC", true, "1234-56-7890ABC", "AA-BB-CC-DD-EE"},
        // Other lengths: one dash before the last 9 characters, no part.
        {"ABC123456789", false, "ABC-123456789", std::nullopt},
        {"XY", false, "XY", std::nullopt},
        // 21: the dash before the last 12.
        {"123456789ABCDEFGHIJKL", false, "123456789-ABCDEFGHIJKL", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = format(c.data, c.old_layout);
        ASSERT_TRUE(got) << c.data;
        EXPECT_EQ(got->serial, c.serial) << c.data;
        EXPECT_EQ(got->part, c.part) << c.data;
    }
}

TEST(PartSerialTest, BytesWithBit7ShowAsX) {
    const auto got = format(std::string("AB\x80\xff") + "123456789");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->serial, "ABxx-123456789");
}

TEST(PartSerialTest, AShortPartNumberEndsAtTheMissingPiece) {
    std::string data = "1234567890ABCDE" + std::string("AABBC") + std::string(5, '\0');
    const auto got = format(data);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->part, "AA-BB");
}

TEST(PartSerialTest, LengthsOutsideTheRangeGiveNothing) {
    EXPECT_FALSE(format(""));
    EXPECT_FALSE(format("1"));
    EXPECT_FALSE(format(std::string(62, '1')));
    EXPECT_TRUE(format(std::string(61, '1')));
    EXPECT_FALSE(format_part_and_serial(nullptr, 25, false));
}

}  // namespace
}  // namespace mv::hidden
