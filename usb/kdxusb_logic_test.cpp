// The USB library's pure parts: masks, event texts, caller-ID display text,
// ring recognition and cadence, the report comparison, the command encoder
// and the other output reports, the wave association and the mixer settings.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "usb/caller_id_display.h"
#include "usb/command_encoder.h"
#include "usb/event_masks.h"
#include "usb/event_text.h"
#include "usb/mixer_settings.h"
#include "usb/report_compare.h"
#include "usb/report_writers.h"
#include "usb/ring_cadence.h"
#include "usb/ring_patterns.h"
#include "usb/ring_recognition.h"
#include "usb/wave_association.h"

namespace {

using namespace mv::kdxusb;

// ---- Masks ----------------------------------------------------------------

TEST(EventMasks, EachBitMasksWhatItNames) {
    struct Case {
        EventMasks masks;
        LONG code;
        bool masked;
    };
    // Code 95 is hidden by either 0x01 or 0x04, while 64 needs 0x01. Several rows test the edge of
    // a group: 0x80 in the first mask covers 116 and 117 but not 118, and 0x80 in the second
    // covers 225 but not 228. The last row sets nearly all the bits and 240, the disconnect event,
    // still gets through.
    const Case cases[] = {
        {{0x01, 0, 0}, 64, true},         {{0x01, 0, 0}, 79, true},   {{0x01, 0, 0}, 95, true},
        {{0x01, 0, 0}, 97, false},        {{0x04, 0, 0}, 95, true},   {{0x04, 0, 0}, 64, false},
        {{0x10, 0, 0}, 97, true},         {{0x20, 0, 0}, 98, true},   {{0x20, 0, 0}, 99, true},
        {{0x40, 0, 0}, 100, true},        {{0x40, 0, 0}, 103, true},  {{0x80, 0, 0}, 116, true},
        {{0x80, 0, 0}, 117, true},        {{0x80, 0, 0}, 118, false}, {{0x0A, 0, 0}, 64, false},
        {{0x0A, 0, 0}, 98, false},        {{0, 0x40, 0}, 118, true},  {{0, 0x80, 0}, 225, true},
        {{0, 0x80, 0}, 228, false},       {{0, 0, 0x01}, 119, true},  {{0, 0, 0}, 119, false},
        {{0xFF, 0x3F, 0xFE}, 240, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_masked(c.masks, c.code), c.masked)
            << "mask " << int(c.masks.mask) << "/" << int(c.masks.ring_caller_id) << "/"
            << int(c.masks.call_waiting) << " code " << c.code;
}

// ---- Event texts ----------------------------------------------------------

int media_of(int pattern) {
    // Takes the place of the ring table. Only pattern 2 answers 4, so the "Type 4" in the expected
    // text below can come only from this lookup.
    return pattern == 2 ? 4 : 1;
}

TEST(EventText, TableOfCodes) {
    struct Case {
        LONG code, data;
        const char* text;
    };
    // The rows fix the number formats: register data and the device model are two hex digits, a
    // caller-ID size is decimal. Codes 47, 96 and 125 have no text and show just the code in hex,
    // 47 being 2F, although their data is 1; code 130 shows its data too. The two spaces in
    // "Parallel Phone  Off-Hook" are part of the text.
    const Case cases[] = {
        {48, 0, "Mute OFF"},
        {64, 7, "DTMF: '7'"},
        {64, 10, "DTMF: 'A'"},
        {64, 13, "DTMF: 'D'"},
        {64, 14, "DTMF: '*'"},
        {64, 15, "DTMF: '#'"},
        {80, 3, "Pulse: '3'"},
        {118, 0, "Line Ring Detected"},
        {118, 2, "Distinctive Ring Pattern 2 Type 4"},
        {160, 2, "SIT Detected, No Circuit Found."},
        {160, 9, "SIT Detected, unknown sequence."},
        {192, 5, "Device model: 05"},
        {203, 0xAB, "Register 3: AB"},
        {225, 12, "Caller ID, size: 12"},
        {240, 0, "Device Disconnected"},
        {354, 0, "Parallel Phone  Off-Hook"},
        {47, 1, "Event: 2F"},
        {96, 1, "Event: 60"},
        {125, 1, "Event: 7D"},
        {130, 5, "Event: 82 , Data: 05"},
    };
    for (const Case& c : cases) {
        char text[kEventTextMax] = {};
        LONG n = translate_event(text, c.code, c.data, media_of);
        EXPECT_STREQ(text, c.text) << c.code;
        // The return value is the text length without the terminator.
        EXPECT_EQ(n, static_cast<LONG>(std::strlen(c.text))) << c.code;
    }
}

// Only 0 to 15 are DTMF digits. For data 20 the return value is the data itself and not a length,
// so a caller cannot take a positive result as proof that the buffer was filled.
TEST(EventText, DtmfOutsideTheDigitsWritesNothingAndAnswersTheData) {
    char text[kEventTextMax] = "untouched";
    EXPECT_EQ(translate_event(text, 64, 20, media_of), 20);
    EXPECT_STREQ(text, "untouched");
}

// ---- Caller-ID display text ----------------------------------------------

std::vector<BYTE> bytes(std::initializer_list<int> list) {
    std::vector<BYTE> v;
    for (int b : list) v.push_back(static_cast<BYTE>(b));
    return v;
}

// Lays out one parameter as type, length, text: type 2 with "555" gives 02 03 35 35 35. The length
// is a single byte, so a value must stay below 256 characters. With a message type in place of the
// parameter type, the same layout makes a whole message.
std::vector<BYTE> text_param(int type, const std::string& value) {
    std::vector<BYTE> v;
    v.push_back(static_cast<BYTE>(type));
    v.push_back(static_cast<BYTE>(value.size()));
    for (char c : value) v.push_back(static_cast<BYTE>(c));
    return v;
}

// Joins the parameters behind a 0x80 header and their total length: one number "555" becomes 80 05
// 02 03 35 35 35. No checksum is added, so the display code is given none.
std::vector<BYTE> mdmf(std::vector<std::vector<BYTE>> params) {
    std::vector<BYTE> body;
    for (auto& p : params) body.insert(body.end(), p.begin(), p.end());
    std::vector<BYTE> v;
    v.push_back(0x80);
    v.push_back(static_cast<BYTE>(body.size()));
    for (BYTE b : body) v.push_back(b);
    return v;
}

TEST(CallerIdDisplay, BuildsNameNumberDateAndMessageWaiting) {
    struct Case {
        std::vector<BYTE> message;
        std::string text;
    };
    // The date arrives as month, day, hour, minute and is shown day first: 12251330 becomes 25/12
    // 13:30. Type 4 has two meanings: as the first byte it heads a single message of date and
    // number, but inside a 0x80 message it gives the reason for a missing number. Type 8 does the
    // same for the name, and its text is put in brackets.
    const Case cases[] = {
        // Single-data message: date of 25 December 13:30, then 'P'.
        {text_param(4, "12251330P"), "Private ; 25/12 13:30"},
        {text_param(4, "122513305551234"), "5551234 ; 25/12 13:30"},
        {mdmf({text_param(1, "01021504"), text_param(2, "5551234"), text_param(7, "ALICE")}),
         "ALICE ; 5551234 ; 02/01 15:04"},
        {mdmf({text_param(4, "O"), text_param(8, "P")}), "(Private) ; Out Of Area"},
        {mdmf({text_param(8, "O")}), "(Out Of Area)"},
        {mdmf({text_param(11, std::string(1, '\x01'))}), " ; VM On"},
        {mdmf({text_param(6, "A")}), " ; VM Off"},
        {mdmf({text_param(9, "ignored")}), " ; Unknown"},
        {{}, " ; Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caller_id_display_text(c.message.data(), c.message.size()), c.text) << c.text;
}

TEST(CallerIdDisplay, ReadsTheMessageByItsOwnRules) {
    const std::string long_name(60, 'N');
    std::vector<BYTE> cut = text_param(7, "BOB");
    const std::vector<BYTE> number = bytes({2, 40, '5', '5'});  // says 40, has 2
    cut.insert(cut.end(), number.begin(), number.end());
    // Holds eight date digits followed by the number 555. The reason 'P' that comes after it
    // replaces that number, so the expected text has "Private" where 555 would stand.
    std::vector<BYTE> date_and_number = text_param(0x84, "01021504555");
    const std::vector<BYTE> reason = text_param(4, "P");  // after 0x84: a header's parameter
    date_and_number.insert(date_and_number.end(), reason.begin(), reason.end());
    struct Case {
        std::vector<BYTE> message;
        std::string text;
    };
    // Seven digits are too few for a date, yet the parameter still adds its separator, so "555 ; "
    // ends in an empty date part. An empty date on its own leaves just the separator.
    const Case cases[] = {
        // A length past the end is cut to the end; the value is kept.
        {cut, "BOB ; 55"},
        {bytes({7, 9, 'A', 'L'}), "AL"},
        // A date parameter shows its part whenever it occurs.
        {mdmf({text_param(1, "0102150"), text_param(2, "555")}), "555 ; "},
        {mdmf({text_param(1, "")}), " ; "},
        // Texts keep their length.
        {mdmf({text_param(7, long_name)}), long_name},
        // 0x84 counts as a header for what follows it.
        {date_and_number, "Private ; 02/01 15:04"},
        // A type byte without its length byte ends the walk.
        {bytes({7, 2, 'J', 'O', 2}), "JO"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caller_id_display_text(c.message.data(), c.message.size()), c.text) << c.text;
    // A null message with a nonzero length must be treated as empty instead of being read.
    EXPECT_EQ(caller_id_display_text(nullptr, 5), " ; Unknown");
}

// ---- Ring recognition -----------------------------------------------------

RingPattern pattern(std::vector<RingPulse> pulses, int media = 0) {
    // Each pulse is an on time and an off time in milliseconds. The name plays no part in these
    // tests, so all the patterns share one.
    return RingPattern{"p", media, std::move(pulses)};
}

// Feeds a cadence of (on, off) pairs, starting at `t`; answers the stops at
// which a pattern was recognised, as (burst index, pattern).
std::vector<std::pair<int, int>> feed(RingRecognizer& r, const std::vector<RingPattern>& patterns,
                                      const std::vector<RingPulse>& cadence, int repeats,
                                      DWORD t = 1000) {
    // Bursts are counted from 1 across all repeats, so a result of {3, 1} means that the third
    // burst completed pattern 1.
    std::vector<std::pair<int, int>> found;
    int burst = 0;
    for (int i = 0; i < repeats; ++i)
        for (const RingPulse& p : cadence) {
            r.ring_started(t);
            // The clock moves by the on time before the stop and by the off time after it. With
            // {500, 1000} from 1000 the stops fall at 1500 and 3000, and the second burst starts
            // at 2500.
            t += p.on_ms;
            ++burst;
            if (auto hit = r.ring_stopped(t, patterns)) found.push_back({burst, hit->pattern});
            t += p.off_ms;
        }
    return found;
}

TEST(RingRecognition, TwoPulsePatternMatchesAfterTheThirdBurst) {
    // A burst is compared by its own length and by the silence before it. Burst 2 lasts 800 after
    // a gap of 200 and fits the first pulse; burst 3 lasts 400 after a gap of 4000 and fits the
    // second. The pattern's off times are therefore the gaps ahead of its pulses, not behind them.
    std::vector<RingPattern> patterns = {pattern({{800, 200}, {400, 4000}}, 3)};
    RingRecognizer r;
    // Line: 400 on, 200 off, 800 on, 4000 off, repeated.
    auto found = feed(r, patterns, {{400, 200}, {800, 4000}}, 3);
    // The second burst matches the first pulse, the third the second.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], (std::pair<int, int>{3, 1}));
}

TEST(RingRecognition, FirstBurstIsNeverMatchedAndTheToleranceIsBelow100Ms) {
    std::vector<RingPattern> patterns = {pattern({{500, 1000}})};
    RingRecognizer r;
    // One burst of the right length is not enough, because no gap before it has been measured yet.
    EXPECT_EQ(feed(r, patterns, {{500, 1000}}, 1), (std::vector<std::pair<int, int>>{}));
    // 99 ms off either way still matches; the gap before it is the off time.
    RingRecognizer near;
    auto found = feed(near, patterns, {{599, 1099}}, 2);
    EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{2, 1}}));
    RingRecognizer far;
    // 600 ms is exactly 100 over the pattern's 500, which is already too far, even though the gap
    // of 1000 fits perfectly.
    EXPECT_TRUE(feed(far, patterns, {{600, 1000}}, 3).empty());
}

TEST(RingRecognition, FirstMatchingPatternWinsAndOthersKeepTheirPlace) {
    // Both patterns begin with the same pulse, but only the second is finished by it. Pattern 2 is
    // therefore reported at burst 2 and again at burst 3.
    std::vector<RingPattern> patterns = {pattern({{300, 300}, {900, 900}}),
                                         pattern({{300, 300}}, 2)};
    RingRecognizer r;
    auto found = feed(r, patterns, {{300, 300}}, 3);
    // Pattern 1 advanced at burst 2 but pattern 2 is complete there.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (std::pair<int, int>{2, 2}));
    // counter() takes an index from 0, whereas the pattern numbers in the hits start at 1.
    EXPECT_EQ(r.counter(0), 1);  // pattern 1 still waits for its 900 ms pulse
}

TEST(RingRecognition, WrapOfTheClockMeasuresTheSame) {
    std::vector<RingPattern> patterns = {pattern({{500, 1000}})};
    RingRecognizer r;
    // The clock starts 256 ms before the 32-bit wrap, so the first burst of 500 ms ends at 244.
    // The times are measured as unsigned differences, and burst 2 must be recognised just as with
    // the default start.
    auto found = feed(r, patterns, {{500, 1000}}, 2, 0xFFFFFF00u);
    EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{2, 1}}));
}

// ---- Ring cadence ---------------------------------------------------------

TEST(RingCadence, PlainCadenceBurstsAndStops) {
    RingCadence c;
    // The settings are on, pattern 0 (the plain cadence), 2000 ms of ringing and 4000 ms of
    // silence. One tick is 10 ms, so a burst lasts 200 ticks and a full cycle 600.
    RingSettings s{true, 0, 2000, 4000};
    std::vector<int> starts, ends;
    for (int tick = 0; tick < 1300; ++tick) {
        RingStep step = c.tick(s, {});
        // The ringer is to be raised on every tick while ringing is on, in the pauses as well as
        // in the bursts.
        EXPECT_TRUE(step.raise_ringer);
        if (step.burst_start) starts.push_back(tick);
        if (step.burst_end) ends.push_back(tick);
    }
    // A burst of 2000 ms every 6000 ms.
    EXPECT_EQ(starts, (std::vector<int>{0, 600, 1200}));
    // The third burst begins at tick 1200 and would end at 1400, after the loop is over, so only
    // two ends are seen.
    EXPECT_EQ(ends, (std::vector<int>{200, 800}));
    s.on = false;
    // Turning the ring off in the middle of a burst reports `stopped` on one tick only; the next
    // tick is quiet, so the stop is not handled twice.
    EXPECT_TRUE(c.tick(s, {}).stopped);
    EXPECT_FALSE(c.tick(s, {}).stopped);
}

TEST(RingCadence, DistinctivePatternPlaysItsPulsesInTurn) {
    RingCadence c;
    RingSettings s{true, 1, 2000, 4000};
    // One round takes 100 + 100 + 200 + 100 + 300 + 100 = 900 ms, or 90 ticks, so 300 ticks cover
    // more than three rounds. The 2000 and 4000 in the settings must have no effect while a
    // pattern is selected.
    std::vector<RingPulse> pulses = {{100, 100}, {200, 100}, {300, 100}};
    std::vector<int> lengths;
    int started = -1;
    for (int tick = 0; tick < 300; ++tick) {
        RingStep step = c.tick(s, pulses);
        if (step.burst_start) started = tick;
        // Converts ticks back to milliseconds: a burst from tick 20 to tick 40 counts as 200.
        if (step.burst_end) lengths.push_back((tick - started) * 10);
    }
    ASSERT_GE(lengths.size(), 4u);
    // The fourth length is the first pulse again, which shows that the pattern starts over after
    // its last pulse.
    EXPECT_EQ(std::vector<int>(lengths.begin(), lengths.begin() + 4),
              (std::vector<int>{100, 200, 300, 100}));
}

// ---- Report comparison ----------------------------------------------------

struct Raised {
    LONG code, data, extra;
    // Lets whole lists of events be compared at once, so a surplus, missing or misplaced event
    // fails the test.
    bool operator==(const Raised&) const = default;
};

// Keeps what the comparer reports so that a test can check it afterwards. `time` and `table` go
// the other way: the test sets them, and the comparer reads them through now() and patterns() when
// it measures and recognises rings.
class RecordingSink : public ReportSink {
  public:
    std::vector<Raised> events;
    std::vector<std::string> mirrors;
    std::vector<std::uint8_t> caller_id;
    bool ack = false;
    DWORD time = 0;
    std::vector<RingPattern> table;

    // The payload pointer is left out of the record; the tests compare only the three numbers.
    void raise(LONG code, LONG data, const void*, LONG extra) override {
        events.push_back({code, data, extra});
    }
    void mirror_hook(bool on) override { mirrors.push_back(on ? "hook on" : "hook off"); }
    void mirror_mute(bool on) override { mirrors.push_back(on ? "mute on" : "mute off"); }
    void caller_id_acknowledged() override { ack = true; }
    void caller_id_received(std::span<const std::uint8_t> m) override {
        // The span only refers to its bytes, so they are copied to stay valid after the call.
        caller_id.assign(m.begin(), m.end());
    }
    DWORD now() override { return time; }
    std::vector<RingPattern> patterns() override { return table; }
};

// Starts from the idle report and replaces whole bytes; it does not add bits. A row that changes
// one bit must therefore name the other idle bits of that byte again, or their disappearance
// raises events of its own.
Report with(std::initializer_list<std::pair<int, int>> bytes) {
    Report r = idle_input_state();
    for (auto [at, value] : bytes) r[at] = static_cast<std::uint8_t>(value);
    return r;
}

TEST(ReportCompare, EachChangeRaisesExactlyItsEvent) {
    struct Case {
        Report report;
        std::vector<Raised> events;
    };
    // Both bits are set at rest: clearing kOnHook means off-hook, and clearing kRingIdle means the
    // line is ringing. Byte 1 set to 0 thus raises two events, the hook event 99 before the ring
    // event 118.
    const std::uint8_t idle1 = input::kOnHook | input::kRingIdle;
    const Case cases[] = {
        {with({{1, input::kRingIdle}}), {{99, 0, 0}}},
        {with({{1, idle1 | 5}}), {{64, 5, 0}}},
        {with({{1, 0}}), {{99, 0, 0}, {118, 0, 0}}},
        {with({{1, idle1 | input::kFlash}}), {{97, 0, 0}}},
        {with({{2, 0}}), {{101, 0, 0}}},
        {with({{2, input::kHeadsetUnplugged | input::kLineCurrentDropped}}), {{120, 0, 0}}},
        {with({{2, input::kHeadsetUnplugged | input::kMuted}}), {{49, 0, 0}}},
        {with({{2, input::kHeadsetUnplugged | input::kParallelOffHook}}), {{354, 0, 0}}},
        {idle_input_state(), {}},
    };
    for (const Case& c : cases) {
        // A new comparer starts out from the idle state, which is why the idle report in the last
        // row raises nothing.
        ReportComparer cmp(6);
        RecordingSink sink;
        cmp.handle(c.report, sink);
        EXPECT_EQ(sink.events, c.events)
            << "report byte1 " << int(c.report[1]) << " byte2 " << int(c.report[2]);
        // The same report again raises nothing more, but the flash.
        RecordingSink again;
        cmp.handle(c.report, again);
        std::vector<Raised> repeated;
        // The other bits are compared with the previous report, but a flash is raised by each
        // report that carries it.
        if (c.report[1] & input::kFlash) repeated.push_back({97, 0, 0});
        EXPECT_EQ(again.events, repeated);
    }
}

TEST(ReportCompare, KeyCodesAndTheirEvents) {
    struct Case {
        std::uint8_t key;
        LONG code, data;
    };
    // Keys 1 to 9 are their own digits and key 10 is the digit 0. Keys 11 and 12 become data 14
    // and 15, star and pound in the event text, and the letters A to D start at key 13 with data
    // 10. Keys 17 to 21 have event codes of their own, in no numeric order. Keys 22 and 31 fall
    // back to the digit 0.
    const Case cases[] = {{0, 95, 0},   {1, 64, 1},   {9, 64, 9},   {10, 64, 0}, {11, 64, 14},
                          {12, 64, 15}, {13, 64, 10}, {16, 64, 13}, {17, 93, 0}, {18, 91, 0},
                          {19, 90, 0},  {20, 94, 0},  {21, 92, 0},  {22, 64, 0}, {31, 64, 0}};
    for (const Case& c : cases) {
        KeyEvent k = key_event(c.key);
        EXPECT_EQ(k.code, c.code) << int(c.key);
        EXPECT_EQ(k.data, c.data) << int(c.key);
    }
}

TEST(ReportCompare, KeySourceOnModelsFiveAndTenAndTheAcknowledgementKey) {
    const std::uint8_t idle1 = input::kOnHook | input::kRingIdle;
    // On model 5 the third event number gives the phone the key came from, 1 or 2; the model 6
    // comparer above leaves it at 0.
    ReportComparer pro(5);
    RecordingSink sink;
    pro.handle(with({{1, idle1 | 16}, {2, input::kHeadsetUnplugged | input::kSecondPhone}}), sink);
    pro.handle(with({{1, idle1}, {2, input::kHeadsetUnplugged | input::kSecondPhone}}), sink);
    // The source bit alone going back is a key change too (code 0, first phone).
    pro.handle(with({{1, idle1}}), sink);
    // Key 16 on the second phone is data 13, the digit D. Its release reports 95 from the same
    // phone, and clearing the source bit reports 95 once more, now from phone 1.
    EXPECT_EQ(sink.events, (std::vector<Raised>{{64, 13, 2}, {95, 0, 2}, {95, 0, 1}}));
    EXPECT_TRUE(sink.ack);
}

TEST(ReportCompare, HookAndMuteAreMirroredAndCallerIdIsKept) {
    ReportComparer cmp(4);
    RecordingSink sink;
    Report r = with({{1, input::kRingIdle}, {2, input::kHeadsetUnplugged | input::kMuted}});
    // Byte 3 holds both the flags and, in its low bits, the length; the message bytes start at
    // byte 4. With kCallWaiting the event is 228, and without it 225.
    r[3] = input::kCallerIdPresent | input::kCallWaiting | 5;
    for (int i = 0; i < 5; ++i) r[4 + i] = static_cast<std::uint8_t>(0x10 + i);
    cmp.handle(r, sink);
    EXPECT_EQ(sink.mirrors, (std::vector<std::string>{"hook off", "mute on"}));
    // The order is fixed: hook, then mute, then caller ID, with the message length as the event's
    // data.
    EXPECT_EQ(sink.events, (std::vector<Raised>{{99, 0, 0}, {49, 0, 0}, {228, 5, 0}}));
    EXPECT_EQ(sink.caller_id, (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14}));
    // A length above 61 is cut to the bytes the report holds.
    r[3] = input::kCallerIdPresent | 63;
    RecordingSink cut;
    cmp.handle(r, cut);
    // Bytes 4 to 64 of the report hold at most 61 message bytes, so a stated length of 63 is cut
    // before anything is read.
    EXPECT_EQ(cut.caller_id.size(), 61u);
    // Hook and mute are the same as in the report before, so only the caller ID is raised again.
    EXPECT_EQ(cut.events, (std::vector<Raised>{{225, 61, 0}}));
}

TEST(ReportCompare, RecognisedRingFollowsTheRingStop) {
    ReportComparer cmp(4);
    RecordingSink sink;
    sink.table = {pattern({{500, 1000}}, 4)};
    // kRingIdle is missing here, which is how a report says that the line is ringing.
    const Report ringing = with({{1, input::kOnHook}});
    const Report idle = idle_input_state();
    DWORD t = 5000;
    for (int burst = 0; burst < 2; ++burst) {
        sink.time = t;
        cmp.handle(ringing, sink);
        // The time is moved before the report is handled, because the comparer asks the sink for
        // the clock while it handles the ring stop. The bursts run from 5000 to 5500 and from 6500
        // to 7000, so the gap is the 1000 ms the pattern asks for.
        sink.time = t += 500;
        cmp.handle(idle, sink);
        t += 1000;
    }
    // Code 118 has two uses: with data 0 it marks the start of a ring, and after the stop event
    // 126 it names the recognised pattern in its data, here 1, with the media 4 as the extra
    // value. The first burst has no gap before it and gives no such event.
    EXPECT_EQ(sink.events, (std::vector<Raised>{
                               {118, 0, 0}, {126, 0, 0}, {118, 0, 0}, {126, 0, 0}, {118, 1, 4}}));
}

// ---- Command encoder ------------------------------------------------------

TEST(CommandEncoder, EveryStateCommandChangesItsBits) {
    struct Case {
        DWORD command, data;
        int byte;
        std::uint8_t value;  // the byte in the report sent
    };
    // Several commands can set one field: 10, 26, 58, 106 and 122 give the low three bits of byte
    // 5 the values 0, 1, 3, 6 and 7. Others switch a single bit: 5 clears 0x40 in byte 7, turning
    // 0x72 into 0x32, and 21 sets it again. For command 140 the data is cut to five bits, so 0x3B
    // becomes 0x1B.
    const Case cases[] = {
        {2, 0, 13, 0x10},   {18, 0, 13, 0x00},  {3, 0, 6, 0x1F},      {19, 0, 6, 0x3F},
        {115, 0, 6, 0xFF},  {5, 0, 7, 0x32},    {21, 0, 7, 0x72},     {10, 0, 5, 0x00},
        {26, 0, 5, 0x01},   {58, 0, 5, 0x03},   {106, 0, 5, 0x06},    {122, 0, 5, 0x07},
        {11, 0, 7, 0x52},   {27, 0, 7, 0x72},   {13, 0, 7, 0x72},     {29, 0, 7, 0x76},
        {61, 0, 7, 0x7E},   {14, 0, 5, 0x03},   {30, 0, 5, 0x83},     {38, 0, 13, 0x00},
        {54, 0, 13, 0x20},  {43, 0, 5, 0x03},   {59, 0, 5, 0x0B},     {46, 0, 7, 0x62},
        {62, 0, 7, 0x72},   {63, 0, 7, 0xF2},   {68, 0, 7, 0x70},     {84, 0, 7, 0x71},
        {116, 0, 7, 0x73},  {75, 0, 5, 0x03},   {91, 0, 5, 0x13},     {78, 0, 13, 0x00},
        {94, 0, 13, 0x01},  {110, 0, 13, 0x02}, {126, 1, 13, 0x04},   {126, 2, 13, 0x00},
        {138, 1, 17, 0x02}, {140, 5, 6, 0x05},  {140, 0x3B, 6, 0x1B}, {141, 33, 11, 33},
        {199, 80, 9, 80},   {215, 3, 8, 3},     {221, 50, 10, 50},    {237, 60, 12, 60},
        {253, 7, 14, 7},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh default state, so no row depends on the commands before it.
        Report state = default_state_report();
        Encoded e = encode_command(state, c.command, c.data);
        ASSERT_EQ(e.kind, Encoded::Kind::state) << c.command;
        EXPECT_EQ(e.report[c.byte], c.value) << "command " << c.command << " byte " << c.byte;
        EXPECT_EQ(e.report[3], '@');
        // Everything else stays at its default.
        Report expected = default_state_report();
        // Comparing the entire report catches a command that also disturbs a neighbouring byte.
        expected[c.byte] = c.value;
        EXPECT_EQ(e.report, expected) << c.command;
    }
}

TEST(CommandEncoder, ToneCodeAndResetMarkerAreSentOnce) {
    Report state = default_state_report();
    Encoded tone = encode_command(state, 140, 5);
    EXPECT_EQ(tone.report[6] & 0x1F, 5);
    after_state_sent(state);
    // 31 is the resting value of the tone field. Restoring it once the report has gone out keeps
    // the next state report from repeating the tone.
    EXPECT_EQ(state[6] & 0x1F, 31);
    Report before = state;
    before[5] = 0x7F;
    // Puts a value other than the default into the kept state, so that the 0x03 expected below
    // proves command 63 restored the byte.
    state[5] = 0x7F;
    Encoded reset = encode_command(state, 63, 0);
    EXPECT_TRUE(reset.reset_input);
    // 0xF2 is the default 0x72 with the marker bit 0x80 added. The marker has to be gone from the
    // report of the next command, which is back to 0x72.
    EXPECT_EQ(reset.report[7], 0xF2);
    EXPECT_EQ(reset.report[5], 0x03);
    after_state_sent(state);
    EXPECT_EQ(encode_command(state, 58, 0).report[7], 0x72);
}

TEST(CommandEncoder, ResetKeepsTheUntouchedBitsOfBytes17And18) {
    Report state = default_state_report();
    // With all bits set beforehand, the result shows exactly which ones the reset clears: the low
    // two of byte 17 and the low seven of byte 18. encode_command changes the state it is given,
    // so the test reads the state and not the report.
    state[17] = 0xFF;
    state[18] = 0xFF;
    encode_command(state, 63, 0);
    EXPECT_EQ(state[17], 0xFC);
    EXPECT_EQ(state[18], 0x80);
}

TEST(CommandEncoder, ThresholdCommandsAndUnknownCommands) {
    Report state = default_state_report();
    struct Case {
        DWORD command;
        std::uint8_t selector;
    };
    // These commands make a report of their own, marked 'C' in byte 3 where state reports have
    // '@'. The data byte appears twice, in bytes 6 and 8.
    for (Case c : {Case{136, 1}, Case{152, 2}, Case{168, 4}}) {
        Encoded e = encode_command(state, c.command, 0x42);
        ASSERT_EQ(e.kind, Encoded::Kind::other);
        EXPECT_EQ(e.report[3], 'C');
        EXPECT_EQ(e.report[5], c.selector);
        EXPECT_EQ(e.report[6], 0x42);
        EXPECT_EQ(e.report[8], 0x42);
    }
    // Commands that do not fit in a byte are included and must be refused too.
    for (DWORD unknown : {0u, 6u, 7u, 100000u, 0xAAAAu, 144u, 255u})
        EXPECT_EQ(encode_command(state, unknown, 0).kind, Encoded::Kind::none) << unknown;
    // Neither the threshold commands nor the unknown ones may leave a trace in the kept state.
    EXPECT_EQ(state, default_state_report());
}

// ---- Other output reports -------------------------------------------------

TEST(ReportWriters, RegisterBankLimits) {
    // The data starts at byte 6 and the last byte is 64, which leaves room for 59 bytes; 60 is the
    // first length refused.
    std::vector<std::uint8_t> data(60, 0xAB);
    EXPECT_TRUE(register_bank_report('A', 1, {data.data(), 59}));
    EXPECT_FALSE(register_bank_report('A', 1, {data.data(), 60}));
    EXPECT_FALSE(register_bank_report('C', 1, {data.data(), 1}));
    auto r = register_bank_report('B', 9, {data.data(), 59});
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[3], 'B');
    EXPECT_EQ((*r)[4], 8);
    EXPECT_EQ((*r)[5], 9);
    EXPECT_EQ((*r)[64], 0xAB);
}

TEST(ReportWriters, MelodyOf61BytesGoesOutInTwoDataReports) {
    std::vector<std::uint8_t> melody(61);
    // Each byte is its position plus one, so a value found in a report tells which part of the
    // melody it came from.
    for (std::size_t i = 0; i < melody.size(); ++i) melody[i] = static_cast<std::uint8_t>(i + 1);
    auto reports = melody_reports(melody);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0][3], 'Q');
    EXPECT_EQ(reports[0][4], 1);
    EXPECT_EQ(reports[1][3], 'P');
    EXPECT_EQ(reports[1][4], 60);
    EXPECT_EQ(reports[1][5], 1);
    // A data report carries 60 melody bytes, in bytes 5 to 64, so the 61st byte opens the second
    // data report.
    EXPECT_EQ(reports[1][64], 60);
    EXPECT_EQ(reports[2][4], 0);
    EXPECT_EQ(reports[2][5], 61);
    // An empty melody still yields the start report. PvUploadMelody depends on this when it takes
    // the first report without testing for an empty list.
    EXPECT_EQ(melody_reports({}).size(), 1u);
}

TEST(ReportWriters, SerialNumberReportHasItsOwnHeader) {
    std::uint8_t serial[24];
    // The serial runs from 'a' to 'x'. In the report it fills bytes 6 to 29, and byte 30 must be
    // zero again.
    for (int i = 0; i < 24; ++i) serial[i] = static_cast<std::uint8_t>('a' + i);
    Report r = serial_number_report(serial);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[1]), 4), "KDX!");
    EXPECT_EQ(r[5], 0x10);
    EXPECT_EQ(r[6], 'a');
    EXPECT_EQ(r[29], 'x');
    EXPECT_EQ(r[30], 0);
}

TEST(ReportWriters, EepromAccessNeedsTheConfiguredCode) {
    // Has to exist before the first registry call, since the first check expects that no code is
    // configured.
    mv::testing::ScopedTestRoot root;
    EXPECT_FALSE(eeprom_access_allowed("1234567"));  // no setting: nothing is accepted
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, kLibraryKey, &key), ERROR_SUCCESS);
    auto set = [&](const char* code) {
        // The stored size includes the terminator, as a REG_SZ value requires.
        RegSetValueEx(key, kAccessCodeValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(code),
                      static_cast<DWORD>(std::strlen(code) + 1));
    };
    set("12345");  // not seven digits: refused as a setting
    // The code equals the stored setting and is still refused, because the setting itself has the
    // wrong form.
    EXPECT_FALSE(eeprom_access_allowed("12345"));
    set("7654321");
    EXPECT_TRUE(eeprom_access_allowed("7654321"));
    EXPECT_FALSE(eeprom_access_allowed("7654320"));
    EXPECT_FALSE(eeprom_access_allowed(nullptr));
    RegCloseKey(key);
}

// ---- Ring patterns --------------------------------------------------------

TEST(RingPatterns, LoadCutsCountsToTheLimits) {
    mv::testing::ScopedTestRoot root;
    // Without the registry key the load answers -2 and the table is empty.
    EXPECT_EQ(load_ring_patterns(), -2);
    EXPECT_EQ(ring_pattern_count(), 0);
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, kRingPatternsKey, &key), ERROR_SUCCESS);
    auto dword = [&](const char* name, DWORD v) {
        RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    };
    // Each of these numbers is over its limit and is cut, not refused: 25 patterns become 20, 12
    // pulses become 10 and media 9 becomes 4.
    dword("NumPatterns", 25);
    dword("Pattern00NumPulses", 12);
    dword("Pattern00AssociatedMedia", 9);
    dword("Pattern00Pulse00OnDuration", 800);
    dword("Pattern00Pulse00OffDuration", 200);
    const char name[] = "Fax line";
    RegSetValueEx(key, "Pattern00Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                  sizeof name);
    RegCloseKey(key);
    EXPECT_EQ(load_ring_patterns(), 0);
    // Only pattern 00 has values in the registry, yet all 20 are counted; missing values do not
    // shorten the table.
    EXPECT_EQ(ring_pattern_count(), 20);
    // The registry counts patterns from 00 and the library from 1, so Pattern00 is read back as
    // pattern 1, and 21 is the first number past the end.
    auto p = ring_pattern(1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Fax line");
    EXPECT_EQ(p->media, 4);
    ASSERT_EQ(p->pulses.size(), 10u);
    EXPECT_EQ(p->pulses[0].on_ms, 800u);
    EXPECT_EQ(p->pulses[0].off_ms, 200u);
    EXPECT_FALSE(ring_pattern(21));
    // The pattern table is shared by the whole process, so it is emptied again for the tests that
    // follow.
    set_ring_patterns({});
}

// ---- Wave association -----------------------------------------------------

class FakeWaveDevices : public WaveDeviceSource {
  public:
    // A position in one of these lists is the device id, so the expected ids below can be read off
    // the order of the entries.
    std::vector<std::string> outs, ins, mixers;
    UINT wave_out_count() override { return static_cast<UINT>(outs.size()); }
    UINT wave_in_count() override { return static_cast<UINT>(ins.size()); }
    UINT mixer_count() override { return static_cast<UINT>(mixers.size()); }
    bool interface_path(Kind kind, UINT id, std::string& path) override {
        auto& list = kind == Kind::wave_out ? outs : kind == Kind::wave_in ? ins : mixers;
        // An id past the end of its list throws, which exposes a search that goes beyond the count
        // it was given.
        path = list.at(id);
        // The path "fail" stands for a device whose interface path cannot be read.
        return path != "fail";
    }
    // Never offers a driver entry, so these tests can find a device only by its interface path.
    bool driver_entry(Kind, UINT, std::string&) override { return false; }
    std::string name(Kind, UINT id) override { return "device " + std::to_string(id); }
};

// "\\?\usb#vid_0bef&pid_0005&mi_00#" is 32 characters; the instance follows.
std::string audio_path(const char* interface, const char* instance) {
    // The vendor and product are fixed, so these paths belong to product 5 only; the interface and
    // the instance are what the tests vary.
    return std::string("\\\\?\\usb#vid_0bef&pid_0005&") + interface + "#" + instance +
           "#{6994ad04-93ef-11d0-a3cc-00a0c9223196}";
}

TEST(WaveAssociation, PathMatching) {
    // The start of the instance part is compared: "7&1a2b3c4d&0&0000" begins with this prefix and
    // so belongs to the device.
    std::string prefix = "7&1a2b3c4d&0";
    EXPECT_TRUE(wave_out_matches(audio_path("mi_00", "7&1a2b3c4d&0&0000"), prefix));
    EXPECT_FALSE(wave_out_matches(audio_path("mi_00", "7&99999999&0&0000"), prefix));
    EXPECT_FALSE(wave_out_matches("x", prefix));
    // The result is the interface number, 0 or 3, and -1 for any other interface or device.
    // Upper-case MI_00 shows that case does not matter.
    EXPECT_EQ(wave_in_match(audio_path("MI_00", "7&1a2b3c4d&0&0000"), prefix), 0);
    EXPECT_EQ(wave_in_match(audio_path("mi_03", "7&1a2b3c4d&0&0003"), prefix), 3);
    EXPECT_EQ(wave_in_match(audio_path("mi_01", "7&1a2b3c4d&0&0001"), prefix), -1);
    // A mixer is matched by product alone; no instance prefix takes part.
    EXPECT_TRUE(mixer_matches("\\\\?\\usb#vid_0BEF&PID_0005&MI_00#7&1a2b", 5));
    EXPECT_FALSE(mixer_matches("\\\\?\\usb#vid_0bef&pid_0006&mi_00#7&1a2b", 5));
}

TEST(WaveAssociation, FindsOutInAndAuxFromTheParentIdPrefix) {
    mv::testing::ScopedTestRoot root;
    HKEY key = 0;
    // The key is named after the product and the serial, and its ParentIdPrefix value links the
    // USB device to its audio interfaces.
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE,
                           "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0bef&Pid_0005\\SN42", &key),
              ERROR_SUCCESS);
    const char prefix[] = "7&1a2b3c4d&0";
    RegSetValueEx(key, "ParentIdPrefix", 0, REG_SZ, reinterpret_cast<const BYTE*>(prefix),
                  sizeof prefix);
    RegCloseKey(key);
    FakeWaveDevices devices;
    // Device 0 has no path and device 1 belongs to another unit, so the search must pass over both
    // to reach 2.
    devices.outs = {"", audio_path("mi_00", "7&00000000&0&0000"),
                    audio_path("mi_00", "7&1a2b3c4d&0&0000")};
    // An unreadable input is skipped and the search goes on, unlike in find_mixer, where it ends
    // the search.
    devices.ins = {"fail", audio_path("mi_00", "7&1a2b3c4d&0&0000")};
    WaveIds ids = find_wave_devices(devices, 5, "SN42");
    EXPECT_EQ(ids.wave_out, 2);
    EXPECT_EQ(ids.wave_in, 1);
    EXPECT_EQ(ids.wave_aux, kNoWaveDevice);  // no interface 3
    devices.ins.push_back(audio_path("mi_03", "7&1a2b3c4d&0&0003"));
    EXPECT_EQ(find_wave_devices(devices, 5, "SN42").wave_aux, 2);
}

TEST(WaveAssociation, ASerialIsRefusedOnlyWhenItWouldChangeTheRegistryPath) {
    mv::testing::ScopedTestRoot root;
    FakeWaveDevices devices;
    devices.outs = {audio_path("mi_00", "7&1a2b3c4d&0&0000")};
    const char prefix[] = "7&1a2b3c4d&0";
    struct Case {
        std::string serial;
        bool associated;
    };
    // Spaces, dots and bytes above 0x7F are accepted; control characters, a backslash and an empty
    // serial are not. In "\xE9t\xE9" the letter t is no hex digit, so it ends the first escape and
    // the string has three bytes.
    const Case cases[] = {
        {"MV10-000001", true},   {"SN 42.a_b", true}, {"\xE9t\xE9", true},
        {"SN42\\..\\..", false},  // a backslash goes to another key
        {"SN\x01", false},       {"SN\x7F", false},   {"", false},  // the device's own key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        if (c.associated) {
            HKEY key = 0;
            const std::string path =
                "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0bef&Pid_0005\\" + c.serial;
            ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
            RegSetValueEx(key, "ParentIdPrefix", 0, REG_SZ, reinterpret_cast<const BYTE*>(prefix),
                          sizeof prefix);
            RegCloseKey(key);
        }
        // The only output device has id 0, so 0 means that the serial led to its prefix.
        EXPECT_EQ(find_wave_devices(devices, 5, c.serial).wave_out,
                  c.associated ? 0 : kNoWaveDevice);
    }
}

TEST(WaveAssociation, MixerSearchResults) {
    FakeWaveDevices devices;
    // The results are an index or a negative code: -3 when there are no mixers, and -2 when a path
    // cannot be read, even if a later mixer would match.
    EXPECT_EQ(find_mixer(devices, 5), -3);
    devices.mixers = {"\\\\?\\usb#vid_0bef&pid_0006&mi_00#1",
                      "\\\\?\\usb#vid_0bef&pid_0005&mi_00#1"};
    EXPECT_EQ(find_mixer(devices, 5), 1);
    devices.mixers = {"fail", "\\\\?\\usb#vid_0bef&pid_0005&mi_00#1"};
    EXPECT_EQ(find_mixer(devices, 5), -2);
}

// ---- Mixer settings -------------------------------------------------------

class FakeMixer : public MixerAccess {
  public:
    std::vector<MixerLineInfo> lines;
    // Values are kept by control id. Reading an id that was never set gives 0, so a test that
    // expects 0 for a mute also passes if the control was not written.
    std::map<DWORD, DWORD> values;
    bool open(LONG) override { return true; }
    void close() override {}
    std::vector<MixerLineInfo> destinations() override { return lines; }
    bool get_value(DWORD id, DWORD& v) override {
        v = values[id];
        return true;
    }
    bool set_value(DWORD id, DWORD v) override {
        values[id] = v;
        return true;
    }
};

TEST(MixerSettings, FirstOpenGoesToMaximaThenSavedValuesComeBack) {
    mv::testing::ScopedTestRoot root;
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Test\\Interface", &key), ERROR_SUCCESS);
    FakeMixer mixer;
    // The Telephone destination has volume 1 and mute 2 as its own controls, and one source,
    // "Line", with volume 3 and mute 4. The last number of each control is its maximum, and the
    // two volumes differ in it so that a mix-up would show.
    MixerLineInfo telephone{
        "Telephone",
        {{1, kMixerVolumeControl, 65535}, {2, kMixerMuteControl, 1}},
        {{"Line", {{3, kMixerVolumeControl, 1000}, {4, kMixerMuteControl, 1}}, {}}}};
    mixer.lines = {telephone};
    // Nothing is saved under the key yet, so each volume goes to its own maximum, 65535 and 1000,
    // and the destination's mute is switched off.
    EXPECT_EQ(restore_mixer_settings(mixer, 0, key), 0);
    EXPECT_EQ(mixer.values[1], 65535u);
    EXPECT_EQ(mixer.values[2], 0u);
    EXPECT_EQ(mixer.values[3], 1000u);
    // A session changes them; close saves, the next open restores.
    mixer.values = {{1, 100}, {2, 1}, {3, 200}, {4, 1}};
    EXPECT_EQ(save_mixer_settings(mixer, 0, key), 0);
    DWORD v = 0, type = 0, size = sizeof v;
    // The value name is made of the source's index and the control's id: control 3 is the first
    // control of source 0 and is still saved as Ctrl3.
    EXPECT_EQ(RegQueryValueEx(key, "Src0Ctrl3", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 200u);
    // Clears the mixer so that the values checked next can only come from the registry.
    mixer.values.clear();
    EXPECT_EQ(restore_mixer_settings(mixer, 0, key), 0);
    EXPECT_EQ(mixer.values[1], 100u);
    EXPECT_EQ(mixer.values[2], 0u);  // the Telephone destination is always unmuted
    EXPECT_EQ(mixer.values[3], 200u);
    // Only the destination's mute is forced off; a source that was muted when the settings were
    // saved comes back muted.
    EXPECT_EQ(mixer.values[4], 1u);
    // -3 is what find_mixer answers when there is no mixer. This fake opens any number, so the -4
    // comes from the negative number itself and not from a failed open.
    EXPECT_EQ(restore_mixer_settings(mixer, -3, key), -4);
    RegCloseKey(key);
}

}  // namespace
