/*
 * Runs the three decision functions over hand-written device states and compares the verdict, the
 * action and the exact log text. No device or window is needed, because a DeviceUse value and two
 * settings are the whole input.
 */
#include "hidden/app/power_decision.h"

#include <gtest/gtest.h>

#include <string>

namespace mv::hidden {
namespace {

// Fills DeviceUse by position, and all its fields are bool, so reordering them there would still
// compile and silently change what each row below means.
DeviceUse use(bool open, bool on, bool clients, bool off_for_standby = false,
              bool closed_for_standby = false) {
    return {open, on, clients, off_for_standby, closed_for_standby};
}

TEST(StandbyDecision, EveryBranch) {
    struct Case {
        DeviceUse use;
        bool when_device_on, when_quindrel_on;
        bool allowed;
        StandbyAction action;
        const char* text;
    };
    // The rows depend on the order of the checks. In the fourth, both settings are false, yet
    // standby is allowed with no action because closed_for_standby is seen first.
    const Case cases[] = {
        {use(false, false, false), false, false, true, StandbyAction::None,
         "!(Was off) SUSPENDED !"},
        {use(false, true, false), false, true, true, StandbyAction::TurnOff,
         "!Quindrel SUSPENDED !"},
        {use(false, true, false), true, false, false, StandbyAction::None,
         "!Can not suspend - Quindrel open... !"},
        {use(true, false, true, false, true), false, false, true, StandbyAction::None,
         "!(Was off) SUSPENDED !"},
        {use(true, false, true), true, false, true, StandbyAction::CloseDevice,
         "!Device SUSPENDED !"},
        // A PSTN client holds the device and "Standby when device ON" is 0.
        {use(true, false, true), false, true, false, StandbyAction::None,
         "!Can not suspend - someone using... !"},
        // Turned on and an IP client holds it: the clients decide.
        {use(true, true, true), false, true, false, StandbyAction::None,
         "!Can not suspend - someone using... !"},
    };
    for (const auto& c : cases) {
        const StandbyDecision d = decide_standby(c.use, c.when_device_on, c.when_quindrel_on);
        EXPECT_EQ(d.allowed, c.allowed) << c.text;
        EXPECT_EQ(d.action, c.action) << c.text;
        // Wrapping the text in std::string compares characters; two const char pointers would be
        // compared by address.
        EXPECT_EQ(std::string(d.log_text), c.text);
    }
}

TEST(StandbyDecision, ResumeUndoesWhatTheStandbyDid) {
    // The standby mark alone decides here: open and turned_on are both false, as after a turn-off.
    EXPECT_EQ(decide_resume(use(false, false, false, true, false)), ResumeAction::ReloadAutoStart);
    EXPECT_EQ(decide_resume(use(true, false, true, false, true)), ResumeAction::ReopenDevice);
    EXPECT_EQ(decide_resume(use(true, false, true)), ResumeAction::None);
}

TEST(LogOffDecision, EveryBranch) {
    struct Case {
        DeviceUse use;
        bool when_device_on, when_quindrel_on;
        bool refuse;
        const char* text;
    };
    // The third row has no client holding the device, but open without turned_on still refuses
    // with the "someone using" text.
    const Case cases[] = {
        {use(false, false, false), false, false, false, nullptr},
        {use(true, false, true), false, true, true, "!Can not log-off - someone using... !"},
        {use(true, false, false), false, true, true, "!Can not log-off - someone using... !"},
        {use(true, false, true), true, false, false, nullptr},
        {use(true, false, true, false, true), false, false, false, nullptr},  // closed for standby
        {use(false, true, false), true, false, true, "!Can not log-off - Quindrel open... !"},
        {use(false, true, false), false, true, false, nullptr},
    };
    for (const auto& c : cases) {
        const LogOffDecision d = decide_log_off(c.use, c.when_device_on, c.when_quindrel_on);
        EXPECT_EQ(d.refuse, c.refuse);
        // A null text becomes "-" on both sides, since building a std::string from null is
        // undefined; "-" equals no real message, so null against text still fails.
        EXPECT_EQ(std::string(d.log_text ? d.log_text : "-"), c.text ? c.text : "-");
    }
}

}  // namespace
}  // namespace mv::hidden
