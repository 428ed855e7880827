/*
 * Checks command blocks from making to reading back, mostly at the limits of the data field, and
 * the sequence counter of the event records. Expected values are written as plain numbers, so a
 * change to the constants of the wire format shows up here.
 */
#include "common/command_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/event_record.h"

namespace mv {
namespace {

TEST(CommandBlock, MadeBlocksArePendingAndBounded) {
    const CommandBlock b = make_command_block(request_class::kOpenPlug, 0, 0);
    EXPECT_EQ(b.size, 540u);
    // Class 4 with the pending bit 0x8000 added.
    EXPECT_EQ(b.request_class, 0x8004u);
    EXPECT_TRUE(is_pending(b));
    EXPECT_EQ(plain_class(b), 4u);
    EXPECT_EQ(b.data_length, 0u);

    // Longer than the data field by 88 bytes, so the block must cut it to 512.
    const std::vector<std::uint8_t> big(600, 0x55);
    const CommandBlock c = make_command_block(3, 4320, 0, big.data(), big.size(), -5, 7);
    EXPECT_EQ(c.data_length, 512u);
    EXPECT_EQ(c.default_result, -5);
    EXPECT_EQ(c.client_index, 7u);

    const CommandBlock t = make_text_block(3, 4241, 0, "5551234");
    EXPECT_EQ(t.data_length, 8u);  // the number and its zero
    EXPECT_EQ(block_text(t), "5551234");
    // The cut text fills the field exactly: 511 characters and the zero at index 511.
    const CommandBlock l = make_text_block(3, 4351, 0, std::string(700, 'x'));
    EXPECT_EQ(l.data_length, 512u);
    EXPECT_EQ(l.data[511], 0);
    EXPECT_EQ(block_text(l).size(), 511u);
}

TEST(CommandBlock, ReadingChecksTheByteCountAndCutsTheLength) {
    CommandBlock sent = make_text_block(3, 4351, 0, "hello");
    CommandBlock got{};
    EXPECT_TRUE(read_command_block(&sent, sizeof sent, got));
    // The length of 6 is within bounds, so reading changes nothing and the copy matches byte for
    // byte.
    EXPECT_EQ(std::memcmp(&got, &sent, sizeof sent), 0);
    // One byte short of a whole block.
    EXPECT_FALSE(read_command_block(&sent, 539, got));
    EXPECT_FALSE(read_command_block(nullptr, 540, got));

    sent.data_length = 0xFFFFFFFF;
    ASSERT_TRUE(read_command_block(&sent, sizeof sent, got));
    EXPECT_EQ(got.data_length, 512u);
}

TEST(CommandBlock, TextWithoutZeroEndsAtTheLength) {
    // Only three of the six characters go into the block, and its length does not count a zero.
    CommandBlock b = make_command_block(3, 4351, 0, "abcdef", 3);
    EXPECT_EQ(block_text(b), "abc");
    // Leaves no zero in the whole field, so only the bounded length can end the text.
    std::memset(b.data, 'z', sizeof b.data);
    b.data_length = 9999;  // a length that claims more than the field
    EXPECT_EQ(block_text(b), std::string(512, 'z'));
}

TEST(EventRecord, SequenceNeverBecomesMinusOne) {
    EXPECT_EQ(next_sequence(0), 1);
    EXPECT_EQ(next_sequence(-3), -2);
    // -2 + 1 would be -1, so the counter steps over it to 0.
    EXPECT_EQ(next_sequence(-2), 0);
    // The highest value wraps round to the lowest LONG.
    EXPECT_EQ(next_sequence(0x7FFFFFFF), static_cast<LONG>(0x80000000u));
}

}  // namespace
}  // namespace mv
