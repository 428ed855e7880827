// The values the control's members send, its tone table and its ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "phonectrl/control_values.h"
#include "phonectrl/event_mapping.h"
#include "phonectrl/event_ring.h"
#include "phonectrl/tone_monitor_table.h"

namespace {

using namespace mv::phonectrl;

// Checks the control's small helpers by calling them directly, with no hub, window or automation
// host involved. The first four tests pin pure conversions: the joined caller id text, the level
// scale, the packed record parameter and the cut of string arguments. The others drive the tone
// table and the event ring through filling, overflow, removal and reuse, since order and capacity
// are what can break there.
TEST(CallerIdText, NumberDateAndNameJoinedByBars) {
    struct Case {
        const char* number;
        const char* date;
        const char* name;
        const char* text;
    } cases[] = {
        {"5551234", "01021230", "JOHN", "5551234|01021230|JOHN"},
        {"5551234", "", "JOHN", "5551234||JOHN"},
        {"5551234", "", "", "5551234"},
        {"5551234", "0102", "", "5551234|"},  // a date of another length is dropped
        {"5551234", "01021230", "", "5551234|01021230"},
        {"", "", "JOHN", "||JOHN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caller_id_text(c.number, c.date, c.name), c.text)
            << c.number << "," << c.date << "," << c.name;
    // Each part is cut on its own, not the joined text. With an empty date, number and name at the
    // limit plus two bars give 2 * kStringArgumentMax + 2.
    const std::string long_part(300, 'x');
    EXPECT_EQ(caller_id_text(long_part, "", "").size(), kStringArgumentMax);
    EXPECT_EQ(caller_id_text(long_part, "", long_part).size(), 2 * kStringArgumentMax + 2);
}

TEST(LevelScale, DeviceLevelsAndBack) {
    EXPECT_EQ(device_level(32), 0xFFFFu);
    // One level is 2048 device units, so 31 gives 63488. Level 32 would give 65536, one more than
    // 16 bits hold, so the top level is 0xFFFF instead.
    EXPECT_EQ(device_level(31), 63488u);
    EXPECT_EQ(device_level(0), 0u);
    EXPECT_FALSE(device_level(33));
    EXPECT_FALSE(device_level(-1));
    // 65535 / 2048 rounds down to 31, so full scale needs its own case to come back as 32. Other
    // values round down: 2047 is still level 0.
    EXPECT_EQ(level_from_device(0xFFFF), 32);
    EXPECT_EQ(level_from_device(63488), 31);
    EXPECT_EQ(level_from_device(2047), 0);
    EXPECT_EQ(level_from_device(2048), 1);
}

TEST(RecordParameter, FormatAndTimeInRange) {
    EXPECT_EQ(record_parameter(1, 30), 65536u + 30u);
    // The format fills the high word and the time the low word. A time of 65536 would carry into
    // the format, so it is refused rather than wrapped.
    EXPECT_EQ(record_parameter(4095, 65535), 4095u * 65536u + 65535u);
    EXPECT_FALSE(record_parameter(4096, 1));
    EXPECT_FALSE(record_parameter(1, 65536));
    EXPECT_FALSE(record_parameter(-1, 1));
    EXPECT_FALSE(record_parameter(1, -1));
}

TEST(StringArgument, TakesAtMost259Characters) {
    mv::com::Bstr s(std::string(300, 'a'));
    EXPECT_EQ(string_argument(s.get()).size(), 259u);
    EXPECT_EQ(string_argument(nullptr), "");
}

std::vector<ToneEntry> entries(const ToneMonitorTable& t) {
    const auto bytes = t.bytes();
    std::vector<ToneEntry> out(bytes.size() / sizeof(ToneEntry));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

TEST(ToneMonitorTable, AddsInOrderAndRemovesById) {
    ToneMonitorTable t;
    ASSERT_TRUE(t.add(5, 700, 0, 0, 0));
    ASSERT_TRUE(t.add(6, 100, 350, 440, 0));
    ASSERT_TRUE(t.add(5, 200, 480, 620, 0));
    auto e = entries(t);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].id, 5u);
    EXPECT_EQ(e[0].id_again, 5u);
    EXPECT_EQ(e[0].duration, 700u);
    EXPECT_EQ(e[1].frequency2, 440u);
    // Removal takes every entry with the id, here the durations 700 and 200, and leaves the one
    // between them.
    t.remove(5);
    e = entries(t);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].id, 6u);
    // The result tells whether there was anything to clear, so the second call returns false.
    EXPECT_TRUE(t.clear());
    EXPECT_FALSE(t.clear());
    EXPECT_EQ(t.bytes().size(), 0u);
}

TEST(ToneMonitorTable, HoldsWhatOneBlockCarriesAndRemovesFromAFullTable) {
    ToneMonitorTable t;
    for (DWORD i = 0; i < kTonesInABlock; ++i) ASSERT_TRUE(t.add(i, 10, 1, 2, 3));
    EXPECT_EQ(t.bytes().size(), 504u);
    EXPECT_FALSE(t.add(99, 10, 1, 2, 3));
    EXPECT_EQ(t.count(), kTonesInABlock);
    // Zero is an ordinary id. Removing the first entry moves the next one to the front and frees
    // room for one more add.
    t.remove(0);
    EXPECT_EQ(t.count(), kTonesInABlock - 1);
    EXPECT_EQ(entries(t)[0].id, 1u);
    EXPECT_TRUE(t.add(99, 10, 1, 2, 3));
}

TEST(EventRing, HoldsThirtyNineAndKeepsTheirOrder) {
    EventRing ring;
    EXPECT_TRUE(ring.empty());
    for (DWORD i = 0; i < kRingEntries - 1; ++i) {
        ASSERT_FALSE(ring.full()) << i;
        ring.slot().code = i;
        ring.commit();
    }
    EXPECT_TRUE(ring.full());
    // The slot may be written even when the ring is full; commit then drops it, and the loop below
    // still reads the old codes in order.
    ring.slot().code = 999;
    ring.commit();  // a full ring takes nothing
    RingEntry e;
    for (DWORD i = 0; i < kRingEntries - 1; ++i) {
        ASSERT_TRUE(ring.take(e));
        EXPECT_EQ(e.code, i);
    }
    EXPECT_FALSE(ring.take(e));
    ring.slot().code = 7;
    ring.commit();
    ring.discard();
    EXPECT_TRUE(ring.empty());
}

}  // namespace
