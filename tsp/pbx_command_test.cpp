// The PBX command language in one process: command strings run against a
// stand-in of the hidden window, whose event server raises the device
// events that the waits are waiting for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/delayed_action_event.h"
#include "tsp/device_commands.h"
#include "tsp/device_event_handler.h"
#include "tsp/device_session.h"
#include "tsp/dial_text.h"
#include "tsp/event_wait.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/pbx_command.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/action_test_base.h"
#include "tsp/testing/hidden_stand_in.h"
#include "tsp/testing/tapi_recorder.h"
#include "tsp/testing/test_text.h"

namespace mv::tsp {
namespace {

using namespace testing;
namespace dc = device_command;
namespace cc = client_command;
namespace de = device_event;
using Commands = std::vector<std::pair<DWORD, DWORD>>;
using Strings = std::vector<std::string>;

// Fixture for runs on the test's own thread. The helpers that touch the line take the provider
// lock for their own scope only, so that other threads can get it between calls.
class PbxCommandTest : public ActionTestBase {
  protected:
    // The times are in milliseconds and chosen to be told apart in the commands: the pause shows
    // up as 3, the digit duration as 90.
    ATSPCallData* active(DWORD state = LINECALLSTATE_CONNECTED) {
        const ProviderGuard guard;
        ATSPCallData* call = AllocCall(0xA1, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
        call->state = state;
        call->dial_pause = 3000;
        call->digit_duration = 90;
        call->wait_for_dialtone = 2000;
        line().active = call;
        return call;
    }
    // A duration of 0 leaves the choice to the Active call, if there is one.
    LONG execute(const char16_t* command, const char16_t* argument = nullptr, DWORD duration = 0) {
        const ProviderGuard guard;
        return ExecutePbxCommand(command, argument, duration);
    }
    // The commands from the first of `command` on.
    Commands commands_from(DWORD command) {
        // One copy is searched and cut, since both iterators must come from the same vector. The
        // result is empty when the command was not sent.
        Commands all = hidden_.commands();
        const auto first = std::find_if(all.begin(), all.end(),
                                        [command](const auto& p) { return p.first == command; });
        return Commands(first, all.end());
    }
    // Asks for the exact pair of command and parameter, at any place in the list and however often
    // it was sent.
    bool sent(DWORD command, DWORD parameter) {
        const Commands all = hidden_.commands();
        return std::find(all.begin(), all.end(), std::pair{command, parameter}) != all.end();
    }
};

TEST_F(PbxCommandTest, FlashFeatureCodeAndNumberGoOutAsOneDialCommand) {
    start_link();
    active();
    // "^X" adds the number to the digits already pending, so the flash, the feature code and the
    // number stay one run with a single ";".
    EXPECT_EQ(execute(u"!*72^X", u"5551234"), 0);
    EXPECT_EQ(hidden_.dial_strings(), Strings{"!*725551234;"});
    const auto blocks = hidden_.blocks();
    const auto dial = std::find_if(blocks.begin(), blocks.end(),
                                   [](const auto& b) { return b.command == cc::kDialDigits; });
    ASSERT_NE(dial, blocks.end());
    EXPECT_EQ(dial->parameter, 13u);  // the length with its terminator
    // DTMF digits with the call's duration; no comma, so no pause.
    EXPECT_TRUE(sent(dc::kDtmfDuration, 90));
    EXPECT_FALSE(sent(dc::kPauseDuration, 3));
    EXPECT_EQ(line().pbx_state, 0u);
    EXPECT_TRUE(hidden_.has_line(" === ExecutePbxCommand !*72^X"));
    EXPECT_TRUE(hidden_.has_line(" === ExecutePbxCommand returns OK"));
    // A comma in the argument sends the call's pause; a given duration wins.
    hidden_.clear_blocks();
    // The pause is 3000 / 1000 = 3, and the 150 takes the place of the call's 90.
    EXPECT_EQ(execute(u"!^X", u"9,5", 150), 0);
    EXPECT_TRUE(sent(dc::kPauseDuration, 3));
    EXPECT_TRUE(sent(dc::kDtmfDuration, 150));
}

// Compares only the dial strings, since what matters here is where a run is split: at 38 digits
// and at a "^P", but not at skipped characters or around an argument.
TEST_F(PbxCommandTest, CommandStringsAndTheDialCommandsTheyMake) {
    start_link();
    const std::u16string eighty(80, u'7');
    // Splits into 38 digits and the remaining 3, while the 80 above make 38 + 38 + 4.
    const std::u16string long_digits = u"12345678901234567890123456789012345678901";  // 41
    struct Case {
        const char* name;
        std::u16string command, argument;
        Strings dialed;
    } cases[] = {
        {"nothing", u"", u"", {}},
        {"a caret and another character are skipped", u"1^Z2", u"", {"12;"}},
        {"a lower-case x is no argument", u"1^x2", u"555", {"12;"}},
        {"a caret at the end", u"12^", u"", {"12;"}},
        {"the set on the line between two runs", u"1^P2", u"", {"1;", "2;"}},
        {"a run over 38 digits in two",
         long_digits,
         u"",
         {"12345678901234567890123456789012345678;", "901;"}},
        {"an 80-digit argument in three",
         u"^X",
         eighty,
         {std::string(38, '7') + ";", std::string(38, '7') + ";", "7777;"}},
        {"the argument twice", u"^X#^X", u"12", {"12#12;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must see only its own dial commands.
        hidden_.clear_blocks();
        EXPECT_EQ(execute(c.command.c_str(), c.argument.c_str()), 0);
        EXPECT_EQ(hidden_.dial_strings(), c.dialed);
    }
    // ^P: the telephone set was put on the line after the first run.
    hidden_.clear_blocks();
    EXPECT_EQ(execute(u"1^P2"), 0);
    // A run that succeeds does not go back to its starting switching, so the effect of "^P"
    // outlasts it.
    EXPECT_EQ(line().switching, dc::kSwitchPhoneLineIp);
}

TEST_F(PbxCommandTest, ARefusedDialCommandFailsAndGivesTheSwitchingBack) {
    start_link();
    refuse_dialing();
    // The refusal strikes at three places: the closing flush, the flush before "^P" and the flush
    // before the wait. The last one returns without waiting, so no event has to be raised.
    for (const char16_t* command : {u"12", u"1^P2", u"12W"}) {
        SCOPED_TRACE(Narrow(reinterpret_cast<const WCHAR*>(command)));
        // Set again for each case, as the starting point that the run must end with.
        line().switching = dc::kSwitchIdle;
        hidden_.clear_blocks();
        EXPECT_EQ(execute(command), LINEERR_OPERATIONFAILED);
        EXPECT_EQ(line().switching, dc::kSwitchIdle);
        EXPECT_EQ(line().pbx_state, 0u);
        // The last flush reports its error; a failing step ends at once.
        EXPECT_EQ(hidden_.has_line(" === ExecutePbxCommand returns Error"),
                  std::u16string(command) == u"12");
    }
}

TEST_F(PbxCommandTest, WaitingForDialToneThenDialing) {
    start_link();
    line().switching = dc::kSwitchIdle;
    // The thread has to be started first, because execute() blocks until the event arrives.
    std::thread device = raise_when_waited_for(de::kDialTone);
    EXPECT_EQ(execute(u"W9"), 0);
    device.join();
    EXPECT_EQ(hidden_.dial_strings(), Strings{"9;"});
    // Analysis for the wait, the detection, and the switching back before
    // the digit.
    const Commands expected = {{dc::kSwitch122, 0},
                               {dc::kDialToneWait, 6},
                               {dc::kDetectMode, 56},
                               {dc::kDial, dc::kDialDetectDialTone}};
    // The run stops any detection before its first step. Starting at the switch to analysis leaves
    // those earlier commands out.
    Commands from = commands_from(dc::kSwitch122);
    ASSERT_GE(from.size(), expected.size());
    EXPECT_EQ(Commands(from.begin(), from.begin() + 4), expected);
    // For the same reason the search for the stop begins after the wait was announced; otherwise
    // it could find the one sent at the start of the run.
    const Commands after = commands_from(dc::kDialToneWait);
    const auto stop = std::find(after.begin(), after.end(),
                                std::pair<DWORD, DWORD>{dc::kDial, dc::kDialStopDetection});
    ASSERT_NE(stop, after.end());
    // Searched from the stop onward, which proves the order: detection off, switching back, then
    // the digit.
    const auto back = std::find(stop, after.end(), std::pair<DWORD, DWORD>{dc::kSwitchIdle, 0});
    const auto digit = std::find_if(after.begin(), after.end(),
                                    [](const auto& p) { return p.first == cc::kDialDigits; });
    // A switch back that was never sent would leave this iterator at the end, and the comparison
    // would fail.
    EXPECT_LT(back, digit);
    EXPECT_EQ(line().switching, dc::kSwitchIdle);
    // The log gives the event code in hexadecimal: dial tone is 104, which is 68.
    EXPECT_TRUE(hidden_.has_line(" === WaitForEvent ;E68"));
    EXPECT_TRUE(hidden_.has_line(" === WaitForEvent: Got ;E68"));
}

// A wait for dial tone also ends well with a stutter tone, a message-waiting tone or a
// confirmation tone. A detection timeout ends a wait as a failure, with the result that belongs to
// the command.
TEST_F(PbxCommandTest, WhatEndsAToneWait) {
    start_link();
    struct Case {
        const char16_t* command;
        DWORD event;
        LONG result;
    } cases[] = {
        {u"W", de::kDialTone, 0},
        {u"w", de::kStutterDialTone, 0},
        {u"W", de::kMessageWaiting, 0},
        {u"W", de::kConfirmationTone, 0},
        {u"W", de::kDetectionTimeout, LINEERR_DIALDIALTONE},
        {u"^C", de::kConfirmationTone, 0},
        {u"^c", de::kDetectionTimeout, LINEERR_DIALDIALTONE},
        {u"^B", de::kBusy, 0},
        {u"^V", de::kVoice, 0},
        {u"^V", de::kDetectionTimeout, LINEERR_OPERATIONFAILED},
        {u"^R", de::kRing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(reinterpret_cast<const WCHAR*>(c.command)) + " " +
                     std::to_string(c.event));
        // 99 is no PBX state, so the check below fails if the hook never ran.
        std::atomic<DWORD> state_in_wait{99};
        std::thread device = raise_when_waited_for(c.event, [&] {
            // The hook can take the lock although execute() holds it, because the wait lets go of
            // it.
            const ProviderGuard guard;
            state_in_wait = line().pbx_state;
        });
        EXPECT_EQ(execute(c.command), c.result);
        device.join();
        // The 60-second waits of ^B, ^V and ^R wait in state 2.
        const bool long_wait = c.command[0] == u'^' && c.command[1] != u'C' && c.command[1] != u'c';
        // The tone waits, "W" and "^C", keep the executing state 1.
        EXPECT_EQ(state_in_wait.load(), long_wait ? 2u : 1u);
        EXPECT_EQ(line().pbx_state, 0u);
    }
}

TEST_F(PbxCommandTest, NoDialToneWithinTheWaitFails) {
    start_link();
    // No event is raised in this test, so it really takes the full 4 s.
    line().dial_tone_timeout = 0;  // held at the least wait, 2 s (+ 2 s)
    EXPECT_EQ(execute(u"W9"), LINEERR_DIALDIALTONE);
    // The run ended at the "W", so the 9 was never reached.
    EXPECT_TRUE(hidden_.dial_strings().empty());
    EXPECT_TRUE(sent(dc::kDialToneWait, 2));
    EXPECT_TRUE(hidden_.has_line(" === WaitForEvent: timed-out !"));
    EXPECT_EQ(line().pbx_state, 0u);
}

TEST_F(PbxCommandTest, StopDialingEndsTheWaitAndTheQueuedNextCommand) {
    start_link();
    {
        const ProviderGuard guard;
        // Queues "!5" with a next command, "!9", and its argument, "1".
        QueuePbxCommand(u"!5", nullptr, u"!9", u"1");
    }
    std::thread stopper = raise_when_waited_for(0, [] {
        const ProviderGuard guard;
        StopDialing();
    });
    // A stopped wait looks like one that timed out, so "^R" gives its ordinary failure result.
    EXPECT_EQ(execute(u"^R"), LINEERR_OPERATIONFAILED);
    stopper.join();
    EXPECT_TRUE(hidden_.has_line("!*** In WaitForEvent - emulating timeout... ***"));
    // Stopping empties the next command and its argument, while the queued command itself stays,
    // as the last check shows.
    EXPECT_EQ(TheDelayedActions().queued.next[0], 0);
    EXPECT_EQ(TheDelayedActions().queued.next_argument[0], 0);
    EXPECT_EQ(Narrow(TheDelayedActions().queued.command), "!5");
}

TEST_F(PbxCommandTest, HangUpWithAndWithoutTheRingAfterIt) {
    start_link();
    active();
    // ^H^R: hung up, the calls kept, then a ring ends the wait.
    std::thread ring = raise_when_waited_for(de::kRing);
    // The 1 is dialed before the hang-up, because "^H" flushes the pending digits first.
    EXPECT_EQ(execute(u"1^H^R"), 0);
    ring.join();
    EXPECT_EQ(hidden_.dial_strings(), Strings{"1;"});
    EXPECT_TRUE(sent(cc::kHangUp, 0));
    // The look ahead found "^R" right after "^H", so the calls were not dropped.
    EXPECT_FALSE(hidden_.has_line("FullDrop"));
    // A ring is event 118, hexadecimal 76.
    EXPECT_TRUE(hidden_.has_line(" === WaitForEvent ;E76"));
    // ^H alone drops every call after the hang-up.
    hidden_.clear_blocks();
    EXPECT_EQ(execute(u"^H"), 0);
    EXPECT_TRUE(sent(cc::kHangUp, 0));
    EXPECT_TRUE(hidden_.has_line("FullDrop"));
}

TEST_F(PbxCommandTest, TheHandsetOffHookPutsTheSetOnTheLineFirst) {
    start_link();
    // The run reads the handset once, before its first step, so it must be off the hook before
    // execute() and may go back right after it.
    SetHandsetOffHook(true);
    EXPECT_EQ(execute(u"1"), 0);
    SetHandsetOffHook(false);
    const Commands all = hidden_.commands();
    const auto on_line = std::find(all.begin(), all.end(),
                                   std::pair<DWORD, DWORD>{dc::kSwitchPhoneIpLineCanMute, 0});
    const auto digit = std::find_if(all.begin(), all.end(),
                                    [](const auto& p) { return p.first == cc::kDialDigits; });
    EXPECT_LT(on_line, digit);  // 26 on a Zu@r goes as its media terminal mode
    // The line keeps the switching that was asked for, even though the command sent for it is
    // another one.
    EXPECT_EQ(line().switching, dc::kSwitchPhoneLineIp);
}

TEST_F(PbxCommandTest, CallProgressComesBackForATalkingCall) {
    start_link();
    // Fax among the monitored media selects detect mode 26; without it the mode would be 58.
    active(LINECALLSTATE_CONNECTED)->monitored_media = LINEMEDIAMODE_G3FAX;
    EXPECT_EQ(execute(u"1"), 0);
    EXPECT_TRUE(hidden_.has_line(" === ExecutePbxCommand: YES: Re-Activate call-progress ! ==="));
    // Call progress is turned on only when the run goes idle, after the digits. Looking from the
    // dial command on leaves out the mode 0 sent at the start.
    const Commands after = commands_from(cc::kDialDigits);
    EXPECT_NE(std::find(after.begin(), after.end(), std::pair<DWORD, DWORD>{dc::kDetectMode, 26}),
              after.end());
    // Restoring after an action: only while the line is at analysis.
    hidden_.clear_blocks();
    {
        const ProviderGuard guard;
        // Written straight into the line data, which sets the scene without sending a switching
        // command.
        line().switching = dc::kSwitchPhoneIpLineCanMute;
        RestoreCallProgress();
        // The call is connected, so it is the switching alone that makes the function return.
        EXPECT_TRUE(hidden_.commands().empty());
        line().switching = dc::kSwitch122;
        RestoreCallProgress();
    }
    EXPECT_EQ(line().switching, dc::kSwitchPhoneIpLineCanMute);
    EXPECT_TRUE(sent(dc::kDetectMode, 26));
    EXPECT_TRUE(sent(dc::kDial, dc::kDialDetectAfterDialing));
    EXPECT_TRUE(hidden_.has_line(" ***$$$ ExecutePbxCommand: YES: Restore call-progress ! $$$***"));
}

// A wait of a delayed action and a wait on another thread at once: each
// ends by its own event, and only the delayed-action thread ticks.
TEST_F(PbxCommandTest, TwoWaitsAtOnceEachEndByTheirEvent) {
    // Static so that the handler below can count without capturing anything. It outlives the test,
    // hence the reset on the next line.
    static std::atomic<int> ticks_elsewhere{0};
    ticks_elsewhere = 0;
    // The wrapper counts ticks that come on another thread and then passes each one on to the real
    // handler. It is in place before the link starts.
    TheHiddenLink().SetDelayedActionHandlers(TSPI_DelayedActionEvent, [](DWORD tick) {
        if (!TheHiddenLink().OnDelayedActionThread()) ++ticks_elsewhere;
        OneSecondTick(tick);
    });
    start_link();
    {
        const ProviderGuard guard;
        // Asks for a long wait, so that only the events raised below should end it.
        line().dial_tone_timeout = 30;
        ASSERT_EQ(ScheduleRequest(kActionDevSpecific, 0x31, u"W"), 0x31);
    }
    // The delayed action must be inside its wait before the second one starts, or the two would
    // not overlap.
    ASSERT_TRUE(eventually([] { return WaitingForEvent(); }));
    const DWORD ticks_before = TheHiddenLink().TickNumber();
    std::atomic<LONG> other = 99;
    std::thread second([&] {
        // WaitForEvent is called with the provider lock held and lets go of it while waiting, so
        // both waits can be open at once.
        const ProviderGuard guard;
        other = WaitForEvent(de::kPartSerialReply, 30);
    });
    // Both wait while the delayed-action thread keeps ticking in its wait.
    ASSERT_TRUE(eventually([&] { return TheHiddenLink().TickNumber() >= ticks_before + 2; }));
    EXPECT_TRUE(Completions().empty());
    // Still the starting value, so the second wait has not returned.
    EXPECT_EQ(other.load(), 99);
    hidden_.write_event(de::kPartSerialReply, 0);
    second.join();
    EXPECT_EQ(other.load(), 0);
    // The serial reply ended only the wait that asked for it; the action still waits for its dial
    // tone.
    EXPECT_TRUE(Completions().empty());
    hidden_.write_event(de::kDialTone, 0);
    ASSERT_TRUE(eventually([] { return !Completions().empty(); }));
    EXPECT_EQ(Completions().front().request, 0x31u);
    EXPECT_EQ(Completions().front().result, 0);
    EXPECT_EQ(ticks_elsewhere.load(), 0);
}

TEST(DialText, ValidateDialString) {
    // The two lengths lie on either side of the limit: 79 characters pass, 80 do not.
    const std::u16string n79(79, u'5'), n80(80, u'5');
    struct Case {
        std::u16string number;
        LONG result;
    } cases[] = {
        {n79, 0},
        {n80, LINEERR_INVALPOINTER},
        {n80 + u"?", LINEERR_DIALPROMPT},
        {u"12?3", LINEERR_DIALPROMPT},
        {u"123^H", LINEERR_INVALADDRESS},
        {u"^X", LINEERR_INVALADDRESS},
        {u"9W,1!2", 0},
        {u"T555-1234;", 0},
        {u"", 0},
    };
    // The cases also fix the precedence: a "?" in a number that is too long gives the prompt
    // error, not the length error. A "^" is refused, so a number checked here cannot carry a PBX
    // command, while "W", "," and "!" may pass.
    for (const Case& c : cases)
        EXPECT_EQ(ValidateDialString(c.number.c_str()), c.result)
            << Narrow(reinterpret_cast<const WCHAR*>(c.number.c_str()));
    // No number at all is accepted like an empty one.
    EXPECT_EQ(ValidateDialString(nullptr), 0);
}

TEST(DialText, HoldMarkerAndDtmfCharacters) {
    struct Case {
        const char16_t* text;
        bool plus;
    } cases[] = {
        {u"(+)", false}, {u"!(+)", true}, {u"!12(+)", true}, {u"!12(+", false}, {u"", false},
    };
    // The marker alone is not enough: "(+)" fails and "!(+)" passes. It must also be complete, so
    // "!12(+" fails.
    for (const Case& c : cases) EXPECT_EQ(EndsWithPlus(c.text), c.plus);
    EXPECT_FALSE(EndsWithPlus(nullptr));
    for (const char16_t c : std::u16string(u"0123456789ABCDabcd#*"))
        EXPECT_TRUE(IsDtmfCharacter(c));
    // "!" and "," are dialed but are not DTMF, so a command made only of them sends no digit
    // duration.
    for (const char16_t c : std::u16string(u"EeWw!,;^ P")) EXPECT_FALSE(IsDtmfCharacter(c));
}

}  // namespace
}  // namespace mv::tsp
