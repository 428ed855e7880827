// The USB event callback's data handling: the capability reply reordered
// from the USB form into the device form, the long-event copy bounds, RING
// packing and the DTMF origin bits.
#include "hidden/binding/usb_event_data.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/device_event_codes.h"

namespace mv::hidden {
namespace {

// The block the USB library hands with event 226: the event code, the
// length, then the record least significant byte first, the build last.
using Record = std::array<std::uint8_t, 8>;
std::array<std::uint8_t, 10> usb_caps_block(const Record& record) {
    // 0xE2 is 226, the event code, and 8 is the length of the record; the record itself therefore
    // starts at index 2.
    std::array<std::uint8_t, 10> block{0xE2, 8};
    for (std::size_t i = 0; i < record.size(); ++i) block[2 + i] = record[i];
    return block;
}

TEST(UsbEventDataTest, CapabilityReplyIsReorderedIntoTheDeviceForm) {
    struct Case {
        Record record;
        DeviceCaps expected;
    };
    // In the first row the bytes 01 02 03 04, least significant first, give 0x04030201, the next
    // three give 0x070605, and the last byte, 08, stands alone as the third value. The second row
    // has the top bit of the first value set and the third fills the fields, so a sign extension
    // or a lost byte would show.
    const Case cases[] = {
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, {0x04030201, 0x070605, 8}},
        {{0x01, 0x00, 0x00, 0x80, 0x10, 0x00, 0x00, 0x05}, {0x80000001, 0x000010, 5}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFFFFFFFF, 0xFFFFFF, 0xFF}},
    };
    for (const Case& c : cases) {
        const auto block = usb_caps_block(c.record);
        std::uint8_t buffer[kLongEventBufferSize] = {};
        EXPECT_EQ(store_long_event(device_event::kCapabilityReply, 8, block.data(), buffer), 8u);
        EXPECT_EQ(caps_from_long_event(buffer), c.expected)
            << std::hex << "record starting " << int(c.record[0]);
    }
}

TEST(UsbEventDataTest, CapabilityReplyInTheDeviceFormByteForByte) {
    const auto block = usb_caps_block({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    std::uint8_t buffer[kLongEventBufferSize] = {};
    store_long_event(device_event::kCapabilityReply, 8, block.data(), buffer);
    // The first four bytes are reversed as one group and the last four as another, which brings
    // the build from the end of the block to index 4.
    const std::uint8_t device_form[] = {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05};
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 8),
              std::vector<std::uint8_t>(std::begin(device_form), std::end(device_form)));
}

TEST(UsbEventDataTest, OtherLongEventsAreCopiedAsTheyComeAndCutToTheBuffer) {
    // 300 bytes are more than the 258 that may be stored, so the cut is reached. Byte 258 of the
    // source is 2 (258 modulo 256) and not zero, which lets the check behind the buffer notice a
    // copy that runs one byte too far.
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    struct Case {
        DWORD code;
        DWORD length;
        std::size_t stored;
    };
    const Case cases[] = {
        {device_event::kCallerId, 12, 12},
        {device_event::kCapabilityReply, 5, 5},  // not the 8-byte reply: as it comes
        {device_event::kPartSerialReply, 258, 258},
        {device_event::kLongData, 300, 258},
        {device_event::kLongData, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t buffer[kLongEventBufferSize + 4] = {};
        auto& bounded = *reinterpret_cast<std::uint8_t(*)[kLongEventBufferSize]>(buffer);
        EXPECT_EQ(store_long_event(c.code, c.length, data.data(), bounded), c.stored) << c.code;
        for (std::size_t i = 0; i < c.stored; ++i) ASSERT_EQ(buffer[i], data[i]) << c.code;
        EXPECT_EQ(buffer[kLongEventBufferSize], 0) << "written past the buffer";
    }
}

TEST(UsbEventDataTest, NullDataStoresNothing) {
    // The 7 is a marker: with null data the call must report 0 and leave this byte as it was, for
    // the capability reply as well as for a plain copy.
    std::uint8_t buffer[kLongEventBufferSize] = {7};
    EXPECT_EQ(store_long_event(device_event::kCapabilityReply, 8, nullptr, buffer), 0u);
    EXPECT_EQ(store_long_event(device_event::kCallerId, 40, nullptr, buffer), 0u);
    EXPECT_EQ(buffer[0], 7);
}

TEST(UsbEventDataTest, RingPatternAndMediaModePackIntoTheParameter) {
    // Pattern 0 gives 0 whatever the media mode. Otherwise the pattern goes into the high word and
    // the low 16 bits of the media mode into the low word: 0xABCD1234 loses its 0xABCD, and with
    // pattern 2 the result is 0x21234.
    EXPECT_EQ(ring_parameter(0, 0x1234), 0u);
    EXPECT_EQ(ring_parameter(3, 0x10), 3u * 65536 + 0x10);
    EXPECT_EQ(ring_parameter(2, 0xABCD1234), 2u * 65536 + 0x1234);
}

TEST(UsbEventDataTest, DtmfOriginBecomesABitOfTheParameter) {
    EXPECT_EQ(dtmf_parameter_with_origin(5, 0), 5u);
    // Origin 1 adds 0x8000, so digit 5 becomes 0x8005; origin 2 adds 0x10000, so 15 becomes
    // 0x1000F. Origins 0 and 3 leave the digit alone.
    EXPECT_EQ(dtmf_parameter_with_origin(5, 1), 5u | 0x8000);
    EXPECT_EQ(dtmf_parameter_with_origin(15, 2), 15u | 0x10000);
    EXPECT_EQ(dtmf_parameter_with_origin(5, 3), 5u);
}

}  // namespace
}  // namespace mv::hidden
