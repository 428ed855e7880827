/*
 * Feeds read_copydata with built command blocks, event records and plain byte runs, and checks the
 * kind it picks and the length it stores. The event and long-event bytes follow a counting
 * pattern, so data copied from a wrong place shows up as a wrong value.
 */
#include "hidden/channel/copydata_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/event_record.h"

namespace mv::hidden {
namespace {

TEST(CopyDataChannel, KindAndPendingClassDecide) {
    const CommandBlock pending = make_command_block(request_class::kOpenPlug, 0, 0);
    CommandBlock plain = pending;
    // Assigning the bare class removes the pending bit that make_command_block set, so the two
    // blocks differ in nothing else.
    plain.request_class = request_class::kOpenPlug;
    struct Case {
        ULONG_PTR kind;
        const CommandBlock* block;
        CopyDataKind expected;
    };
    const Case cases[] = {
        {0x8000, &pending, CopyDataKind::PstnRequest},
        {0xC000, &pending, CopyDataKind::PstnRequest},  // PSTN is tested first
        {0x4000, &pending, CopyDataKind::IpRequest},
        // A block without the pending bit is long-event data.
        {0x8000, &plain, CopyDataKind::LongEventData},
        {0x4000, &plain, CopyDataKind::LongEventData},
        {225, &pending, CopyDataKind::LongEventData},
    };
    for (const auto& c : cases) {
        const CopyDataMessage m = read_copydata(c.kind, c.block, sizeof *c.block);
        EXPECT_EQ(m.kind, c.expected) << "kind " << c.kind;
    }
    const CopyDataMessage m = read_copydata(0x8000, &pending, sizeof pending);
    // The returned block still has its pending bit; plain_class gives the class without it.
    EXPECT_EQ(plain_class(m.block), 4u);
}

TEST(CopyDataChannel, ShortBlocksAreIgnored) {
    const CommandBlock b = make_command_block(request_class::kCommand, 4103, 0);
    // 539 is one byte short of a block. The null pointer below claims a full 540 bytes but counts
    // as none.
    EXPECT_EQ(read_copydata(0x8000, &b, 539).kind, CopyDataKind::Ignored);
    EXPECT_EQ(read_copydata(0x4000, &b, 8).kind, CopyDataKind::Ignored);
    EXPECT_EQ(read_copydata(0x8000, nullptr, 540).kind, CopyDataKind::Ignored);
    // More bytes than a block: the block is read, the rest is not used.
    std::vector<std::uint8_t> longer(700, 0);
    // The 540-byte block is followed by 160 zero bytes that must not change the result.
    std::memcpy(longer.data(), &b, sizeof b);
    EXPECT_EQ(read_copydata(0x8000, longer.data(), 700).kind, CopyDataKind::PstnRequest);
}

TEST(CopyDataChannel, RequestDataLengthIsCut) {
    CommandBlock b = make_command_block(request_class::kCommand, 4351, 0);
    // Far more than the 512 data bytes a block holds, so a length passed on uncut would lead a
    // reader past the block.
    b.data_length = 100000;
    const CopyDataMessage m = read_copydata(0x8000, &b, sizeof b);
    EXPECT_EQ(m.block.data_length, 512u);
}

// Builds an event record with the code at 20, the parameter at 24, data from 28 to 539 and the
// length at 540; a smaller total cuts the record off.
std::vector<std::uint8_t> ip_event(DWORD code, DWORD parameter, DWORD length,
                                   std::size_t total = kEventRecordSize) {
    std::vector<std::uint8_t> bytes(total, 0);
    auto put = [&](std::size_t at, DWORD v) {
        // A field that does not fit whole is left out: with a total of 543 the length would need
        // bytes up to 544.
        if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, &v, 4);
    };
    put(20, code);
    put(24, parameter);
    // Each data byte holds the low 8 bits of its own offset, so the first one is 28.
    for (std::size_t i = 28; i < std::min<std::size_t>(total, 540); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    put(540, length);
    return bytes;
}

TEST(CopyDataChannel, IpEventDataIsBoundedByBufferAndBytesPresent) {
    struct Case {
        DWORD length;
        std::size_t total;
        CopyDataKind kind;
        std::size_t stored;
    };
    const Case cases[] = {
        {10, 604, CopyDataKind::IpEvent, 10},
        {258, 604, CopyDataKind::IpEvent, 258},
        {512, 604, CopyDataKind::IpEvent, 258},         // cut to the buffer
        {0xFFFFFFFF, 604, CopyDataKind::IpEvent, 258},  // a length that claims too much
        {0, 604, CopyDataKind::IpEvent, 0},
        {10, 543, CopyDataKind::Ignored, 0},  // ends before the length field
    };
    for (const auto& c : cases) {
        const auto bytes = ip_event(118, 7, c.length, c.total);
        const CopyDataMessage m = read_copydata(0x2000, bytes.data(), bytes.size());
        EXPECT_EQ(m.kind, c.kind) << c.length;
        EXPECT_EQ(m.length, c.stored) << c.length;
        // An ignored message carries no code or parameter to compare.
        if (m.kind != CopyDataKind::IpEvent) continue;
        EXPECT_EQ(m.code, 118u);
        EXPECT_EQ(m.parameter, 7u);
        // With a length of 0 nothing is copied and data[0] stays 0, so the pattern can be checked
        // only when bytes were stored.
        if (m.length) {
            EXPECT_EQ(m.data[0], 28);
        }
    }
}

TEST(CopyDataChannel, LongEventDataKeepsItsLengthEqualToTheBytesStored) {
    // 300 bytes are 42 more than the buffer takes, which lets the last case show the cut to 258.
    std::vector<std::uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    struct Case {
        DWORD count;
        std::size_t stored;
    };
    for (const Case c : {Case{0, 0}, Case{8, 8}, Case{258, 258}, Case{300, 258}}) {
        const CopyDataMessage m = read_copydata(225, bytes.data(), c.count);
        EXPECT_EQ(m.kind, CopyDataKind::LongEventData);
        // For long-event data the kind itself becomes the code.
        EXPECT_EQ(m.code, 225u);
        EXPECT_EQ(m.length, c.stored) << c.count;
        EXPECT_EQ(std::memcmp(m.data, bytes.data(), m.length), 0);
    }
    // Kind 226 has no request bit, so a null pointer is read as long-event data with no bytes,
    // whatever the count says.
    EXPECT_EQ(read_copydata(226, nullptr, 50).length, 0u);
}

}  // namespace
}  // namespace mv::hidden
