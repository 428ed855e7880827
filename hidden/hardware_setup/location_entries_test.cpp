// The entries of the set-up's list and the numbers of the manual
// configuration, and what the USB probe takes from the library's events.
#include "hidden/hardware_setup/location_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hidden/hardware_setup/probe_record.h"

namespace mv::hidden {
namespace {

// parse_location works on plain text, so no dialog is needed. The rows cover its three routes: the
// USB prefix gives 96, the exact PC-card text gives 0, and other entries take their number after
// "COM".
TEST(LocationEntries, EachEntryGivesItsComPort) {
    const struct {
        const char* entry;
        DWORD port;
    } cases[] = {
        {"Desktop on COM1", 1},
        {"Desktop on COM10", 10},  // the whole number, not its first digit
        {"Desktop on COM123", 123},
        {"desktop on com7", 7},
        {"A PCMCIA device", 0},
        {"A PCMCIA card on COM4", 4},
        {"A USB device", 96},
        {"A USB device: Zu@r", 96},
        {"A USB device: Mini-Zu@r", 96},
        {"a usb device", 0},     // plug-and-play entries begin with a capital A
        {"Desktop on LPT1", 0},  // no "COM": no port
        {"Desktop on COM", 0},
        {"Desktop on COM99999999999", 0},  // too large for a port number
    };
    // The entry is streamed into the message so that a failing row names itself while the loop
    // goes on to the next rows.
    for (const auto& c : cases) EXPECT_EQ(parse_location(c.entry), c.port) << c.entry;
}

// The numbers are bitmap resource ids: draw_entry in the set-up dialog passes them to LoadBitmap,
// so they must change together with the resources. The two named USB models share one description
// but have their own pictures, and an unknown model falls back to the plain USB pair.
TEST(LocationEntries, DescriptionsAndPictures) {
    const struct {
        const char* entry;
        const char* description;
        int picture, selected;
    } cases[] = {
        {"Desktop on COM3", "Desktop on COM3", 128, 131},
        {"A PCMCIA device", "PCMCIA device", 129, 130},
        {"A PCMCIA card on COM4", "PCMCIA device", 129, 130},
        {"A USB device", "USB device", 156, 155},
        {"A USB DEVICE: other", "USB device", 156, 155},
        {"A USB device: Zu@r", "USB device", 158, 159},
        {"A USB device: Mini-Zu@r", "USB device", 160, 161},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(location_description(c.entry), c.description) << c.entry;
        EXPECT_EQ(entry_picture(c.entry, false), c.picture) << c.entry;
        EXPECT_EQ(entry_picture(c.entry, true), c.selected) << c.entry;
    }
}

TEST(ManualNumbers, DigitsByBaseAndNothingElse) {
    const struct {
        const char* text;
        bool hexadecimal;
        bool ok;
        DWORD value;
    } cases[] = {
        {"2f8", true, true, 0x2F8},    {"2F8", true, true, 0x2F8},
        {"100", true, true, 0x100},    {"2g8", true, false, 0},
        {"2f8", false, false, 0},      {"15", false, true, 15},
        {"", true, true, 0},           {" 3", false, false, 0},
        {"-3", false, false, 0},       {"ffffffff", true, true, 0xFFFFFFFF},
        {"100000000", true, false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 12345, so the check shows both a write after a refusal and a missing
        // write of 0 for the empty text.
        DWORD out = 12345;
        EXPECT_EQ(parse_number(c.text, c.hexadecimal, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 12345u) << c.text;  // a failure leaves it alone
    }
}

TEST(ManualNumbers, AddressesOfTheFourPorts) {
    EXPECT_EQ(com_port_of_address(0x3F8), 1u);
    EXPECT_EQ(com_port_of_address(0x2F8), 2u);
    EXPECT_EQ(com_port_of_address(0x3E8), 3u);
    EXPECT_EQ(com_port_of_address(0x2E8), 4u);
    EXPECT_EQ(com_port_of_address(0x300), 0u);
    // The two functions must be inverses for ports 1 to 4: the manual box goes from port to
    // address, and OK goes back from address to port.
    for (DWORD port = 1; port <= 4; ++port) {
        DWORD address = 0, irq = 0;
        ASSERT_TRUE(address_preset(port, address, irq));
        EXPECT_EQ(com_port_of_address(address), port);
        // Odd ports expect interrupt 4 and even ports 3, so COM3 gives 4 and COM4 gives 3.
        EXPECT_EQ(irq, port % 2 ? 4u : 3u);
    }
    // Starting from 7 shows that a refused port leaves the address as the caller set it.
    DWORD address = 7, irq = 7;
    EXPECT_FALSE(address_preset(5, address, irq));
    EXPECT_FALSE(address_preset(0, address, irq));
    EXPECT_EQ(address, 7u);
}

TEST(ProbeRecord, TakesTheRepliesAndOnlyAWholeCapabilityReply) {
    ProbeRecord r;
    r.take(192, 0x1A5, nullptr);  // model byte only
    r.take(193, 7, nullptr);
    // Replies alone do not mark the device as opened; event 127 does.
    EXPECT_FALSE(r.opened);
    r.take(127, 0, nullptr);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.model, 0xA5u);
    EXPECT_EQ(r.revision, 7u);

    // Code, length, capability word (least significant first), extended
    // word (24 bits), build.
    const std::uint8_t reply[] = {226, 8, 0x01, 0x02, 0x03, 0x84, 0x11, 0x22, 0x33, 0xF0};
    // The length argument decides, even though the array itself holds all ten bytes.
    r.take(226, 7, reply);  // says less than the reply: not read
    EXPECT_EQ(r.capabilities, 0u);
    r.take(226, 8, nullptr);
    EXPECT_EQ(r.capabilities, 0u);
    // Bytes 01 02 03 84 read from the lowest up give 0x84030201, 11 22 33 give 0x332211, and the
    // last byte F0 is the build.
    r.take(226, 8, reply);
    EXPECT_EQ(r.capabilities, 0x84030201u);
    EXPECT_EQ(r.extended_capabilities, 0x332211u);
    EXPECT_EQ(r.build, 0xF0u);
}

}  // namespace
}  // namespace mv::hidden
