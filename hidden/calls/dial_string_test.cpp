// The dial-string interpreter on a line that records what it was told.
#include "hidden/calls/dial_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/device_event_codes.h"
#include "hidden/log/hide_log.h"

namespace mv::hidden {
namespace {

// One step on the line: a sub-code of command 140 ("D<n>"), a wait
// ("W<ms>"), the missing dial tone ("X<timeout came>").
class RecordingLine : public DialLine {
  public:
    void dial(DWORD subcode) override { steps.push_back("D" + std::to_string(subcode)); }
    void wait(DWORD ms) override {
        steps.push_back("W" + std::to_string(ms));
        if (on_wait) on_wait(*this);
    }
    bool dialling() const override { return dialling_; }
    void set_dialling(bool on) override { dialling_ = on; }
    DWORD last_event() const override { return event; }
    void forget_last_event() override { event = 0; }
    void no_dial_tone(bool timeout_came) override {
        steps.push_back(std::string("X") + (timeout_came ? "1" : "0"));
    }

    std::vector<std::string> steps;
    DWORD event = 0;
    bool dialling_ = false;
    std::function<void(RecordingLine&)> on_wait;
};

std::vector<std::string> steps_of(std::initializer_list<const char*> s) {
    return {s.begin(), s.end()};
}

class DialStringTest : public ::testing::Test {
  protected:
    DialStringTest() {
        set_log_sink([this](const std::string& l) { log.push_back(l); });
    }
    ~DialStringTest() override { set_log_sink(nullptr); }
    DialTiming timing{95, 2000, 700, 10, 700};
    RecordingLine line;
    std::vector<std::string> log;
};

TEST_F(DialStringTest, DigitsCommaAndFlashWithTheirWaits) {
    EXPECT_EQ(interpret_dial_string("9,1!#", true, timing, line), kDialDone);
    // A digit waits 95 * 2 + 5 ms; a flash 10 + 700 + 700 + 5 ms.
    EXPECT_EQ(line.steps, steps_of({"D9", "W195", "W2000", "D1", "W195", "D26", "W1415", "D11",
                                    "W195", "W30", "D31"}));
    EXPECT_FALSE(line.dialling());
}

TEST_F(DialStringTest, CharactersAndModes) {
    struct Case {
        const char* text;
        bool end_analysis;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        // Pulse digits are 16 + the digit; keys are skipped in pulse mode.
        {"P12*", true, steps_of({"D17", "W195", "D18", "W195", "W30", "D31"})},
        {"P1T*", false, steps_of({"D17", "W195", "D10", "W195", "W30"})},
        {"aD@", false, steps_of({"D12", "W195", "D15", "W195", "D29", "W195", "W30"})},
        // A string ending in ';' is not analysed after dialling.
        {"5;", true, steps_of({"D5", "W195", "W30"})},
        // Unknown characters, '.' among them, are skipped; '-' pauses.
        {"x.-", true, steps_of({"W2000", "W30", "D31"})},
        {"", true, steps_of({"W30", "D31"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        line.steps.clear();
        EXPECT_EQ(interpret_dial_string(c.text, c.end_analysis, timing, line), kDialDone);
        EXPECT_EQ(line.steps, c.steps);
    }
}

TEST_F(DialStringTest, NoDialToneEndsTheAttempt) {
    EXPECT_EQ(interpret_dial_string("1W2", true, timing, line), kDialFailed);
    std::vector<std::string> expected = steps_of({"D1", "W195", "D28"});
    for (int i = 0; i < kDialToneChecks; ++i) expected.push_back("W200");
    expected.push_back("D30");
    expected.push_back("X0");  // event 106 written, then hung up
    EXPECT_EQ(line.steps, expected);
    EXPECT_FALSE(line.dialling());
}

TEST_F(DialStringTest, DetectionTimeoutFromTheDeviceIsNotWrittenAgain) {
    line.on_wait = [](RecordingLine& l) {
        if (l.steps.back() == "W200") l.event = device_event::kDetectionTimeout;
    };
    EXPECT_EQ(interpret_dial_string("W2", true, timing, line), kDialFailed);
    EXPECT_EQ(line.steps, steps_of({"D28", "W200", "D30", "X1"}));
}

TEST_F(DialStringTest, DialToneLetsTheStringGoOn) {
    line.event = device_event::kDialTone;  // an old one is forgotten first
    int checks = 0;
    line.on_wait = [&](RecordingLine& l) {
        if (l.steps.back() == "W200" && ++checks == 3) l.event = device_event::kDialTone;
    };
    EXPECT_EQ(interpret_dial_string("W2", false, timing, line), kDialDone);
    EXPECT_EQ(line.steps, steps_of({"D28", "W200", "W200", "W200", "D30", "D2", "W195", "W30"}));
}

TEST_F(DialStringTest, AHangUpStopsTheString) {
    // The dialling flag is cleared while the second digit is dialled.
    line.on_wait = [](RecordingLine& l) {
        if (l.steps.size() == 4) l.set_dialling(false);
    };
    EXPECT_EQ(interpret_dial_string("1234", true, timing, line), kDialDone);
    EXPECT_EQ(line.steps, steps_of({"D1", "W195", "D2", "W195"}));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Hide XXXXXX Hanging up while dialing XXXXXX");
}

}  // namespace
}  // namespace mv::hidden
