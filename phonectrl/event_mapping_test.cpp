// What the hidden application's events become for the control's hosts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "phonectrl/event_mapping.h"

namespace {

using mv::phonectrl::EventMapper;
using mv::phonectrl::FiredEvent;
using mv::phonectrl::RingEntry;
namespace ev = mv::phonectrl::control_event;

// These must equal the record_kind values the mapper compares with, since a record of another kind
// fires nothing.
constexpr LONG kText = 1, kEvent = 2;

// Builds a record as the ring would hold it. The length comes from the data and is capped at the
// array, while the parameter is given separately, so a case can make the two disagree, as with
// parameter 150 over five bytes.
RingEntry entry(LONG kind, DWORD value, DWORD code, DWORD parameter, const std::string& data = {}) {
    RingEntry e;
    e.kind = kind;
    e.value = value;
    e.code = code;
    e.parameter = parameter;
    e.length = static_cast<DWORD>(std::min<std::size_t>(data.size(), sizeof e.data));
    std::memcpy(e.data, data.data(), e.length);
    return e;
}

FiredEvent short_event(LONG code, LONG data) {
    return {ev::kShortEvent, code, data, {}};
}

// One row of the table: the record put in and the exact events expected, in order. An empty list
// means the record must be dropped, and the text is printed when the row fails.
struct MappingCase {
    const char* what;
    RingEntry entry;
    std::vector<FiredEvent> fired;
};

// Lays two values out in the machine's own byte order, the same way the mapper copies them back,
// so words(7, 9) reads as 7 at offset 0 and 9 at offset 4.
std::string words(DWORD a, DWORD b) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &a, 4);
    std::memcpy(s.data() + 4, &b, 4);
    return s;
}

// Covers each branch of the mapper with single records, including the edges: 8191 as the last
// system code, 2047 as the highest value still at level 0, and data shorter or longer than its
// parameter.
TEST(EventMapping, EachRecordBecomesItsEvents) {
    const MappingCase cases[] = {
        {"ring", entry(kEvent, 0, 118, 0), {short_event(118, 0)}},
        {"hook flash keeps its parameter", entry(kEvent, 0, 97, 5), {short_event(97, 5)}},
        {"text answer of query 33 is the capability reply",
         entry(kText, 33, 0x1234, 0),
         {short_event(226, 0x1234)}},
        {"text answer of query 1 is the model reply", entry(kText, 1, 7, 0), {short_event(192, 7)}},
        {"text answer of query 120", entry(kText, 120, 9, 0), {short_event(207, 9)}},
        {"text record of the dial passes", entry(kText, 4240, 0x200, 3), {short_event(0x200, 3)}},
        {"other text record without low bits is dropped", entry(kText, 7, 0x200, 3), {}},
        {"other text record with low bits passes", entry(kText, 7, 99, 1), {short_event(99, 1)}},
        {"event code 0 only from a text record", entry(kEvent, 0, 0, 4), {}},
        {"event code 256 from a text record", entry(kText, 4241, 256, 4), {short_event(256, 4)}},
        {"volume changed on the 0-32 scale",
         entry(kEvent, 0, 4113, 0xFFFF),
         {{ev::kWaveOutVolumeChanged, 32, 0, {}}}},
        {"gain changed on the 0-32 scale",
         entry(kEvent, 0, 4114, 2047),
         {{ev::kWaveInGainChanged, 0, 0, {}}}},
        {"playback finished", entry(kEvent, 0, 4145, 8000), {{ev::kPlayDone, 8000, 0, {}}}},
        {"recording finished", entry(kEvent, 0, 4146, 16000), {{ev::kRecordDone, 16000, 0, {}}}},
        {"other system codes fire nothing", entry(kEvent, 0, 4200, 1), {}},
        {"last system code fires nothing", entry(kEvent, 0, 8191, 1), {}},
        {"caller ID as a long event",
         entry(kEvent, 0, 225, 5, std::string("12345\0X", 7)),
         {{ev::kLongEvent, 225, 5, "12345"}}},
        {"long data ends at the parameter",
         entry(kEvent, 0, 224, 3, "abcdef"),
         {{ev::kLongEvent, 224, 3, "abc"}}},
        {"long data ends at its first zero",
         entry(kEvent, 0, 224, 6, std::string("ab\0def", 6)),
         {{ev::kLongEvent, 224, 6, "ab"}}},
        {"long data takes only what the entry holds",
         entry(kEvent, 0, 225, 150, "short"),
         {{ev::kLongEvent, 225, 150, "short"}}},
        {"part serial joins its two texts",
         entry(kEvent, 0, 227, 8, std::string("AB12\0CD3", 8)),
         {{ev::kLongEvent, 227, 8, "AB12/CD3"}}},
        {"part serial with one text",
         entry(kEvent, 0, 227, 4, "AB12"),
         {{ev::kLongEvent, 227, 4, "AB12"}}},
        {"tone detected fires its first value",
         entry(kEvent, 0, 229, 8, words(7, 9)),
         {short_event(229, 7)}},
        {"tone report under 8 bytes reads 0 for the missing value",
         entry(kEvent, 0, 229, 2, std::string("\x05\x01", 2)),
         {short_event(229, 0x105)}},
        {"tone report without data", entry(kEvent, 0, 229, 0), {short_event(229, 0)}},
        {"capabilities reply is a short event",
         entry(kEvent, 0, 226, 8, words(1, 2)),
         {short_event(226, 8)}},
    };
    for (const MappingCase& c : cases) {
        // A new mapper for each row starts with no digit pending, so rows can be added or
        // reordered without affecting one another.
        EventMapper mapper;
        // The empty sink turns tracing off, as the mapper tests it before each call.
        EXPECT_EQ(mapper.map(c.entry, {}), c.fired) << c.what;
    }
}

// One mapper is kept through the whole sequence, because the pending digit carried from one record
// to the next is what is tested. The order of the steps therefore matters.
TEST(EventMapping, DtmfEndWithoutADigitReportsTheDigitFirst) {
    EventMapper mapper;
    // Nothing is pending yet, so the end alone yields two events, the digit 64 and then the end
    // 95, both with parameter 5.
    EXPECT_EQ(mapper.map(entry(kEvent, 1, 95, 5), {}),
              (std::vector<FiredEvent>{short_event(64, 5), short_event(95, 5)}));
    // The made-up digit must not stay pending, or the next lone end would lose its digit.
    EXPECT_EQ(mapper.last_dtmf(), -1);
    EXPECT_EQ(mapper.map(entry(kEvent, 1, 64, 7), {}),
              (std::vector<FiredEvent>{short_event(64, 7)}));
    EXPECT_EQ(mapper.last_dtmf(), 7);
    // The digit 7 was reported just before, so only the end is fired and the pending digit is
    // cleared again.
    EXPECT_EQ(mapper.map(entry(kEvent, 1, 95, 7), {}),
              (std::vector<FiredEvent>{short_event(95, 7)}));
    EXPECT_EQ(mapper.last_dtmf(), -1);
    // A tone report sets the digit from its parameter, so an end after it
    // is reported alone.
    mapper.map(entry(kEvent, 0, 229, 3, words(1, 1)), {});
    // The state was -1 before the tone report, so a single event here shows that the report set it
    // to its parameter 3. Had it not, a digit 64 would come first.
    EXPECT_EQ(mapper.map(entry(kEvent, 1, 95, 3), {}),
              (std::vector<FiredEvent>{short_event(95, 3)}));
}

// Compares the trace as a whole, so the order, the count and the eight-digit lower-case hex of the
// lines are all fixed.
TEST(EventMapping, DeviceEventsAreTracedAroundTheirFiring) {
    EventMapper mapper;
    std::vector<std::string> lines;
    const mv::phonectrl::TraceSink sink = [&](const std::string& l) { lines.push_back(l); };
    mapper.map(entry(kEvent, 0, 118, 0x2A), sink);
    // The tone report adds a line of its own between the usual two, carrying both values although
    // only the first is fired.
    mapper.map(entry(kEvent, 0, 229, 8, words(0x10, 0x20)), sink);
    mapper.map(entry(kEvent, 0, 4145, 1), sink);  // system events are not traced
    // 118 is 0x76 and 229 is 0xe5. Two lines come from the first record, three from the second and
    // none from the third.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " === OCX fires event ;E00000076,0000002a ===",
                         " === OCX event ;E00000076,0000002a fired ! ===",
                         " === OCX fires event ;E000000e5,00000008 ===",
                         " === OCX tone detected 00000010,00000020 ===",
                         " === OCX event ;E000000e5,00000008 fired ! ===",
                     }));
}

}  // namespace
