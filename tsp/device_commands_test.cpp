// The device command layer against a stand-in of the hidden window, which
// records the command blocks and answers them as each test says.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/command_results.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "tsp/call_reports.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/device_session.h"
#include "tsp/dialing_done_event.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lock.h"
#include "tsp/status_cache.h"
#include "tsp/switching.h"
#include "tsp/terminal_routing.h"
#include "tsp/testing/hidden_stand_in.h"
#include "tsp/testing/tapi_recorder.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"

namespace mv::tsp {
namespace {

using namespace testing;
namespace dc = device_command;
namespace cc = client_command;
using Commands = std::vector<std::pair<DWORD, DWORD>>;

constexpr LONG kOpened = static_cast<LONG>(cmd_result::kOpened);
constexpr LONG kBusy = static_cast<LONG>(cmd_result::kBusy);

class CommandLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The window must exist before Attach, and the link must have started before a wrapper is
        // called. These are assertions because the later expectations mean nothing without a link.
        ASSERT_NE(hidden_.window(), 0u);
        ASSERT_TRUE(TheHiddenLink().Attach());
        ASSERT_EQ(TheHiddenLink().StartHiddenLink(), 1);
        ResetTapiRecorder();
        InitLineData(0, RecordCompletion);
        InitPhoneData(0, RecordCompletion);
        line().htLine = 0x77;
        line().line_event_proc = RecordLineEvent;
        // These two flags are globals of the command layer and outlive a test, so what an earlier
        // test left in them is cleared here.
        SetLineInUse(false);
        SetHandsetOffHook(false);
        guard_.emplace();
        // Comes last, so that requests sent while the link was starting do not show up in a test's
        // command list.
        hidden_.clear_blocks();
    }
    void TearDown() override {
        // The lock is let go before the link is detached; guard_ is an optional so that this can
        // happen ahead of the fixture's destruction.
        guard_.reset();
        TheHiddenLink().Detach();
    }
    ATSPLineData& line() { return TheLineData(); }
    // Answers for commands of class 3 (by command number); others get the
    // block's default result.
    void answer(std::map<DWORD, LONG> answers) {
        // The map is captured by value because the responder is called long after answer() has
        // returned. A later call of answer() puts a new responder in place of this one, so
        // commands named only in the earlier map fall back to their default result.
        hidden_.set_responder([answers](const CommandBlock& b) -> std::optional<LRESULT> {
            if (plain_class(b) != request_class::kCommand) return std::nullopt;
            const auto it = answers.find(b.command);
            if (it == answers.end()) return std::nullopt;
            return it->second;
        });
    }
    // A device of this model and version, open, with these capabilities.
    void device(BYTE model, BYTE version, DWORD ext_caps) {
        // Writes the cached values straight into the line data. With device_open at 1 the
        // capability getters use them and ask the hidden window nothing, which keeps such queries
        // out of the compared command lists.
        line().device_open = 1;
        line().model = model;
        line().version = version;
        line().ext_capabilities = ext_caps;
    }
    // Makes an outbound call the active one. Reports of call information need it: without an
    // active call ReportTerminalCallInfo sends nothing.
    ATSPCallData* active() {
        ATSPCallData* call = AllocCall(0xA, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
        line().active = call;
        return call;
    }
    // Counts the LINE_CALLINFO events that name the terminal as what changed, the trace that
    // ReportTerminalCallInfo leaves in the recorder.
    std::size_t terminal_callinfos() {
        std::size_t n = 0;
        for (const auto& e : LineEvents())
            n += e.message == LINE_CALLINFO && e.param1 == LINECALLINFOSTATE_TERMINAL;
        return n;
    }

    mv::testing::ScopedTestRoot root_;
    HiddenStandIn hidden_;
    std::optional<ProviderGuard> guard_;
};

// The rows run in order on one line and build on each other. The answer in row five keeps the line
// in use until the hang-up in the last row, and the mute to the line from row six lasts until row
// eight lifts it. Reordering the rows changes what each must expect.
TEST_F(CommandLayerTest, TheGeneralSenderKeepsWhatTheCommandsImply) {
    struct Case {
        DWORD command, parameter;
        DWORD ring_mode;  // of the phone object after it
        bool headset, in_use, to_line_muted, from_line_muted;
    } cases[] = {
        {dc::kStartRingingSet, 2, 3, false, false, false, false},
        {dc::kStopRingingSet, 0, 0, false, false, false, false},
        {dc::kAudioToHeadset, 0, 0, true, false, false, false},
        {dc::kAudioToHandset, 0, 0, false, false, false, false},
        {cc::kAnswer, 0, 0, false, true, false, false},
        {dc::kAudioToLineMute, 0, 0, false, true, true, false},
        {dc::kAudioFromLineMute, 0, 0, false, true, true, true},
        {dc::kAudioToLineOn, 0, 0, false, true, false, true},
        {dc::kAudioFromLineOn, 0, 0, false, true, false, false},
        {cc::kHangUpTapiClosed, 0, 0, false, false, false, false},
    };
    // No responder is set, so each request answers its default result 0 and counts as a success.
    for (const auto& c : cases) {
        EXPECT_EQ(SendDeviceCommand(c.command, c.parameter, 0), 0) << c.command;
        EXPECT_EQ(ThePhoneData().ring_mode, c.ring_mode) << c.command;
        EXPECT_EQ(line().audio_on_headset != 0, c.headset) << c.command;
        EXPECT_EQ(LineInUse(), c.in_use) << c.command;
        EXPECT_EQ(line().audio_to_line_muted != 0, c.to_line_muted) << c.command;
        EXPECT_EQ(line().audio_from_line_muted != 0, c.from_line_muted) << c.command;
    }
    // A refused command is answered and changes nothing.
    answer({{dc::kAudioToLineMute, -5}, {dc::kStartRingingSet, LINEERR_OPERATIONFAILED}});
    // A negative reply of any kind stops the state keeping, not just a TAPI error code: -5 leaves
    // the mute at 0.
    EXPECT_EQ(SendDeviceCommand(dc::kAudioToLineMute, 0, 0), -5);
    EXPECT_EQ(line().audio_to_line_muted, 0);
    EXPECT_EQ(SendDeviceCommand(dc::kStartRingingSet, 1, 0), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(ThePhoneData().ring_mode, 0u);
    // The default result travels with the request.
    hidden_.set_responder(nullptr);
    EXPECT_EQ(SendDeviceCommand(dc::kEchoCancelOn, 0, 1234), 1234);
}

// Starting to ring with parameter 0 through the general sender would store ring mode 1, and the
// headset command would set the flag. Both staying 0 shows that the text variant skips these two,
// while the mute to the line is still kept.
TEST_F(CommandLayerTest, TextCommandsLeaveRingingAndHeadsetAlone) {
    EXPECT_EQ(SendDeviceCommandData(dc::kStartRingingSet, 0, 0, "ring"), 0);
    EXPECT_EQ(SendDeviceCommandData(dc::kAudioToHeadset, 0, 0, "x"), 0);
    EXPECT_EQ(ThePhoneData().ring_mode, 0u);
    EXPECT_EQ(line().audio_on_headset, 0);
    EXPECT_EQ(SendDeviceCommandData(dc::kAudioToLineMute, 0, 0, "m"), 0);
    EXPECT_EQ(line().audio_to_line_muted, 1);
    const auto blocks = hidden_.blocks();
    ASSERT_FALSE(blocks.empty());
    // Four letters and the terminator: strlen gives 4 and the sender adds 1.
    EXPECT_EQ(blocks[0].data_length, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blocks[0].data)), "ring");
}

TEST_F(CommandLayerTest, AHangUpLiftsTheMutesAndReportsTheTerminalChange) {
    active();
    // Set directly in the line data, so that no mute command appears in the list compared below.
    line().audio_to_line_muted = 1;  // media from the line only: 64
    ASSERT_EQ(GetMediaTerminalMode(), kMediaFromLine);
    EXPECT_EQ(SendDeviceCommand(cc::kHangUp, 0, 0), 0);
    // The hang-up goes out first and the mute is lifted only after it succeeded. The mode was 64
    // before the request and is 96 after it, and that difference brings exactly one report.
    EXPECT_EQ(hidden_.commands(), (Commands{{cc::kHangUp, 0}, {dc::kAudioToLineOn, 0}}));
    EXPECT_EQ(GetMediaTerminalMode(), kMediaBoth);
    EXPECT_EQ(terminal_callinfos(), 1u);
    // Nothing changed: nothing reported.
    SendDeviceCommand(cc::kHangUp, 0, 0);
    // The mutes are already lifted, so the mode is 96 before and after this hang-up and the count
    // stays at one.
    EXPECT_EQ(terminal_callinfos(), 1u);
}

// The mode is 96 when audio flows both ways. Muting to the line takes 32 away and leaves 64,
// muting from the line takes 64 away and leaves 32, and both mutes leave 0. Under switching 74 it
// is 0 whatever the mutes say.
TEST_F(CommandLayerTest, TheMediaTerminalModeFollowsSwitchingAndMutes) {
    struct Case {
        DWORD switching;
        BYTE to_line, from_line;
        DWORD mode;
    } cases[] = {
        {58, 0, 0, 96}, {58, 1, 0, 64}, {58, 0, 1, 32},  {58, 1, 1, 0},
        {74, 0, 0, 0},  {74, 1, 0, 0},  {106, 0, 0, 96},
    };
    for (const auto& c : cases) {
        line().switching = c.switching;
        line().audio_to_line_muted = c.to_line;
        line().audio_from_line_muted = c.from_line;
        EXPECT_EQ(GetMediaTerminalMode(), c.mode)
            << c.switching << " " << int(c.to_line) << int(c.from_line);
    }
}

// Follows the wave-out volume through a whole round: saved and set to 0 when switching to 122,
// given back by the next answer, and left alone afterwards.
TEST_F(CommandLayerTest, AnalysisMutesTheWaveOutAndTheNextSwitchingGivesItBack) {
    SetMachineDword(kHiddenKey, "Mute Wave-Out while analyzing", 1);
    answer({{cc::kQueryWaveOutVolume, 0x8000}});
    // The line is muted and the old volume read before the level is set to 0; asking after that
    // would save the 0 instead of 0x8000. The switching command itself goes last.
    EXPECT_EQ(SetSwitching(dc::kSwitch122, 0), 0);
    EXPECT_EQ(hidden_.commands(), (Commands{{dc::kAudioToLineMute, 0},
                                            {cc::kQueryWaveOutVolume, 0},
                                            {dc::kWaveOutVolumeLevel, 0},
                                            {dc::kSwitch122, 0}}));
    EXPECT_EQ(line().saved_wave_out_volume, 0x8000u);
    EXPECT_EQ(line().wave_out_muted, 1);
    EXPECT_EQ(line().switching, dc::kSwitch122);
    EXPECT_TRUE(LineInUse());

    // An answer gives the volume back first and lifts the mute after.
    hidden_.clear_blocks();
    // send_keeping_state restores the volume before it sends the answer, and keep_state lifts the
    // mute only once the answer has succeeded. That is why the three commands come in this order.
    EXPECT_EQ(SendDeviceCommand(cc::kAnswer, 0, 0), 0);
    EXPECT_EQ(
        hidden_.commands(),
        (Commands{{dc::kWaveOutVolumeLevel, 0x8000}, {cc::kAnswer, 0}, {dc::kAudioToLineOn, 0}}));
    EXPECT_EQ(line().wave_out_muted, 0);
    // A volume that was not taken is not given "back".
    hidden_.clear_blocks();
    // wave_out_muted is 0 again, so the idle switching sends its own command and no volume level.
    EXPECT_EQ(SetSwitching(dc::kSwitchIdle, 0), 0);
    EXPECT_EQ(hidden_.commands(), (Commands{{dc::kSwitchIdle, 0}}));
    EXPECT_FALSE(LineInUse());
}

// What is sent can differ from what was asked: model 6 at version 45 gets 106 for a requested 26,
// while version 44 and model 8 get 26 itself. The line data keeps the requested command in each
// case.
TEST_F(CommandLayerTest, SwitchingToTheLineByModelAndVersion) {
    struct Case {
        const char* name;
        BYTE model, version;
        DWORD ext_caps;
        DWORD command;
        Commands sent;
        bool in_use;
    } cases[] = {
        {"family 8 sends 26", 8, 50, 0x4, 26, {{26, 0}}, true},
        {"family 6 version 45: the media terminal mode", 6, 45, 0x4, 26, {{106, 0}}, true},
        {"without the capability 106 instead", 6, 45, 0, 26, {{106, 0}}, true},
        {"version 44 sends 26", 6, 44, 0x4, 26, {{26, 0}}, true},
        {"rest releases the line", 6, 50, 0x4, 58, {{58, 0}}, false},
        {"phone to the computer releases it", 4, 50, 0x4, 10, {{10, 0}}, false},
        {"hold takes it", 4, 50, 0x4, 74, {{74, 0}}, true},
    };
    for (const auto& c : cases) {
        device(c.model, c.version, c.ext_caps);
        // Starts from the opposite of the expected value, so the flag can only be right if
        // SetSwitching wrote it.
        SetLineInUse(!c.in_use);
        hidden_.clear_blocks();
        EXPECT_EQ(SetSwitching(c.command, 0), 0) << c.name;
        EXPECT_EQ(hidden_.commands(), c.sent) << c.name;
        EXPECT_EQ(line().switching, c.command) << c.name;  // 26 is kept as 26
        EXPECT_EQ(LineInUse(), c.in_use) << c.name;
    }
    // A refused switching is not taken.
    answer({{26, LINEERR_OPERATIONFAILED}});
    device(8, 50, 0);
    line().switching = 58;
    // The refusal is passed on and the switching stays at 58, so the line data still names the
    // last switching that was accepted.
    EXPECT_EQ(SetSwitching(26, 0), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(line().switching, 58u);
}

// Each row pairs a mode with the capability bits of the device. Accepted modes first lift both
// mutes (43 and 75), then switch, then mute the direction that was not asked for: 0x20, to the
// line only, ends with 91, which mutes the audio from the line. Refused modes send nothing and log
// a line. 0x80 behaves as 0x60 does, and 0xA0 is refused even with the capabilities at 0xFFFF.
TEST_F(CommandLayerTest, MediaTerminalModesNeedTheirCapability) {
    struct Case {
        DWORD modes, ext_caps;
        LONG result;
        const char* refusal;  // logged
        Commands sent;        // from both mutes on, switching 58
    } cases[] = {
        {0, 0x4, 0, nullptr, {{43, 0}, {75, 0}, {74, 0}}},
        {0x20, 0x100, 0, nullptr, {{43, 0}, {75, 0}, {106, 0}, {91, 0}}},
        {0x40, 0x1, 0, nullptr, {{43, 0}, {75, 0}, {106, 0}, {59, 0}}},
        {0x60, 0x4, 0, nullptr, {{43, 0}, {75, 0}, {106, 0}}},
        {0x80, 0x4, 0, nullptr, {{43, 0}, {75, 0}, {106, 0}}},
        {0x1F, 0x4, 0, nullptr, {{43, 0}, {75, 0}, {74, 0}}},  // low bits are not the mode
        {0,
         0x100,
         LINEERR_OPERATIONUNAVAIL,
         "PvTsp!TSPI_lineSetTerminal: 0 (OPERATIONUNAVAIL)",
         {}},
        {0x20,
         0x4,
         LINEERR_OPERATIONUNAVAIL,
         "PvTsp!TSPI_lineSetTerminal: LINETERMMODE_MEDIATOLINE (OPERATIONUNAVAIL)",
         {}},
        {0x40,
         0x4,
         LINEERR_OPERATIONUNAVAIL,
         "PvTsp!TSPI_lineSetTerminal: MEDIAFROMLINE (OPERATIONUNAVAIL)",
         {}},
        {0x60,
         0x1,
         LINEERR_OPERATIONUNAVAIL,
         "PvTsp!TSPI_lineSetTerminal: LINETERMMODE_MEDIABIDIRECT (OPERATIONUNAVAIL)",
         {}},
        {0xA0,
         0xFFFF,
         LINEERR_OPERATIONUNAVAIL,
         "PvTsp!TSPI_lineSetTerminal: ILLEGAL MODE (OPERATIONUNAVAIL)",
         {}},
    };
    for (const auto& c : cases) {
        device(6, 50, c.ext_caps);
        // Set again for each row, because an accepted row leaves the mutes and the switching
        // changed.
        line().switching = 58;
        line().audio_to_line_muted = 1;
        line().audio_from_line_muted = 1;
        // The call with false must give the same result but leave the mutes and the switching as
        // they were, since the command list expected from the call with true starts from both
        // mutes on.
        EXPECT_EQ(ApplyMediaTerminalMode(c.modes, false), c.result) << std::hex << c.modes;
        hidden_.clear_blocks();
        EXPECT_EQ(ApplyMediaTerminalMode(c.modes, true), c.result) << std::hex << c.modes;
        EXPECT_EQ(hidden_.commands(), c.sent) << std::hex << c.modes;
        if (c.refusal) {
            EXPECT_TRUE(hidden_.has_line(c.refusal)) << c.refusal;
        }
    }
}

// A status that never becomes ready takes eleven sends, the first and ten repeats, and then reads
// 71 or 24. The replies -2, -1, 4 end at the third send with 4. The value 0xFFFEFFFF lies just
// below the limit and is returned at once, and a capability query returns even -1 after a single
// send.
TEST_F(CommandLayerTest, StatusQueriesRetryOnlyTheHookAndHeadset) {
    struct Case {
        DWORD query;
        std::vector<LONG> replies;  // the last one repeats
        DWORD result;
        std::size_t sends;
    } cases[] = {
        {dc::kQueryHookStatus, {static_cast<LONG>(0xFFFF0000u)}, 71, 11},
        {dc::kQueryHeadsetStatus, {-1}, 24, 11},
        {dc::kQueryHookStatus, {-2, -1, 4}, 4, 3},
        {dc::kQueryHookStatus, {0}, 0, 1},
        {dc::kQueryHookStatus,
         {static_cast<LONG>(0xFFFEFFFFu)},
         0xFFFEFFFFu,
         1},  // not "not ready"
        {dc::kQueryCapabilities, {-1}, 0xFFFFFFFFu, 1},
    };
    for (const auto& c : cases) {
        // The responder holds its own copy of the lambda, so the counter is shared by pointer for
        // the test to read it afterwards.
        auto sends = std::make_shared<std::atomic<std::size_t>>(0);
        hidden_.set_responder([c, sends](const CommandBlock& b) -> std::optional<LRESULT> {
            if (b.command != c.query) return std::nullopt;
            const std::size_t n = (*sends)++;
            // The index stops at the last reply, so a row with one reply gives it for every send.
            return c.replies[std::min(n, c.replies.size() - 1)];
        });
        hidden_.clear_blocks();
        EXPECT_EQ(QueryStatus(c.query, 0), c.result) << c.query;
        EXPECT_EQ(sends->load(), c.sends) << c.query;
        // The timeout is logged exactly in the rows that used up all eleven sends.
        EXPECT_EQ(hidden_.has_line("PvTsp!STATUS request timed-out - assuming defaults"),
                  c.sends == 11)
            << c.query;
    }
}

// Five tries are the limit. Four busy answers still leave the fifth to succeed, and five busy
// answers end in LINEERR_OPERATIONFAILED without the default switching being set. An answer other
// than busy ends the loop at once, as kDeviceClosed does after one send.
TEST_F(CommandLayerTest, OpenAndCloseRetryWhileTheHiddenApplicationIsBusy) {
    struct Case {
        DWORD action;
        int busy;  // busy answers before the last
        LONG last;
        LONG result;
        std::size_t sends;
        bool default_switching;
    } cases[] = {
        {kDeviceOpen, 4, kOpened, kOpened, 5, true},
        {kDeviceOpen, 5, kOpened, LINEERR_OPERATIONFAILED, 5, false},
        {kDeviceOpen, 0, static_cast<LONG>(cmd_result::kDeviceClosed),
         static_cast<LONG>(cmd_result::kDeviceClosed), 1, true},
        {kDeviceClose, 1, static_cast<LONG>(cmd_result::kClosed),
         static_cast<LONG>(cmd_result::kClosed), 2, true},
    };
    for (const auto& c : cases) {
        auto sends = std::make_shared<std::atomic<int>>(0);
        hidden_.set_responder([c, sends](const CommandBlock& b) -> std::optional<LRESULT> {
            if (plain_class(b) != c.action) return std::nullopt;
            // The count before this request is compared: with busy at 4, requests 0 to 3 are
            // answered busy and the fifth gets the last answer.
            return (*sends)++ < c.busy ? kBusy : c.last;
        });
        hidden_.clear_blocks();
        // Both flags and a pending action are set beforehand. Open and close must clear the flags,
        // even when the open fails; the pending action 201 survives an open and is dropped by a
        // close.
        SetLineInUse(true);
        SetHandsetOffHook(true);
        SetPendingAction(201);
        EXPECT_EQ(DeviceOpenClose(c.action), c.result) << c.action << " " << c.busy;
        // The requests carry the kPending bit in their class; plain_class compares without it.
        EXPECT_EQ(hidden_.count(request_class::kPending | c.action), c.sends);
        for (const auto& b : hidden_.blocks()) {
            if (plain_class(b) != c.action) continue;
            // Seven characters and the terminator.
            EXPECT_EQ(b.data_length, 8u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data)), "PvTsp32");
        }
        // Compares two truth values: the list must be this single command exactly in the rows that
        // expect the default switching.
        EXPECT_EQ(hidden_.commands() == (Commands{{cc::kSetDefaultSwitching, 58}}),
                  c.default_switching);
        EXPECT_FALSE(LineInUse());
        EXPECT_FALSE(HandsetOffHook());
        EXPECT_EQ(PendingAction(), c.action == kDeviceClose ? kNoPendingAction : 201);
        SetPendingAction(kNoPendingAction);
    }
}

// The first hang-up must end all tone and dialing work before it drops the line, and a second one
// that comes in while the request is running must return 0 without sending anything.
TEST_F(CommandLayerTest, HangUpStopsDialingAndIsNotEnteredTwice) {
    line().tone_monitor_count = 2;
    line().generating = 1;
    line().generate_end_to_end_id = 0x42;
    active();
    // Starts empty, so the expectation below tells a nested call that answered 0 from one that
    // never ran.
    auto second = std::make_shared<std::optional<LONG>>();
    hidden_.set_responder([second](const CommandBlock& b) -> std::optional<LRESULT> {
        if (b.command != cc::kHangUp) return std::nullopt;
        *second = HangUpLine(false);  // entered while it runs
        return 0;
    });
    // Created unsignalled, so the wait below succeeds only if the hang-up signalled it. It does so
    // itself, without waiting for the tick.
    const HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    SetDialingDoneEvent(done);
    TheDelayedActions().action_countdown = 3;
    EXPECT_EQ(HangUpLine(false), 0);
    EXPECT_EQ(*second, std::optional<LONG>(0));
    // Tone monitoring, tone generation, dial detection and the dial string are stopped first and
    // the hang-up is last. One kHangUp in the list shows that the nested call sent none.
    EXPECT_EQ(hidden_.commands(), (Commands{{cc::kMonitorTones, 0},
                                            {cc::kGenerateTones, 0},
                                            {dc::kDial, dc::kDialStopDetection},
                                            {dc::kDetectMode, 0},
                                            {cc::kStopDialString, 0},
                                            {cc::kHangUp, 0}}));
    EXPECT_EQ(line().tone_monitor_count, 0u);
    EXPECT_EQ(line().generating, 0);
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
    EXPECT_EQ(TheDelayedActions().action_countdown, 0u);
    bool cancelled = false;
    // The tone generation that was cut short is reported as cancelled, with the end-to-end id 0x42
    // that the line data held, so the application can match it to its request.
    for (const auto& e : LineEvents())
        cancelled |=
            e.message == LINE_GENERATE && e.param1 == LINEGENERATETERM_CANCEL && e.param2 == 0x42;
    EXPECT_TRUE(cancelled);

    // Closing hangs up with 4248; a refusal is logged and answered.
    answer({{cc::kHangUpTapiClosed, static_cast<LONG>(cmd_result::kDeviceClosed)}});
    hidden_.clear_blocks();
    EXPECT_EQ(HangUpLine(true), static_cast<LONG>(cmd_result::kDeviceClosed));
    EXPECT_TRUE(hidden_.has_line("PvTsp!*** ERROR PV_CMD_HANGUP returned 80000048 ***"));
    // The layer must forget the handle before it is closed, or later dialing would reset a closed
    // handle.
    SetDialingDoneEvent(0);
    CloseHandle(done);
}

TEST_F(CommandLayerTest, DigitsAndDataResetTheDialingDoneEventAndSignalAtTheTick) {
    // Created signalled and manual-reset, so the timeout after the digits went out proves that
    // sending reset it.
    const HANDLE done = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    SetDialingDoneEvent(done);
    const char digits[] = "123;";
    EXPECT_EQ(SendDialDigits(digits, sizeof digits), 0);
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
    // The first take returns the signal and clears it, so the second finds none.
    EXPECT_TRUE(TakeDialingDoneSignal());
    EXPECT_FALSE(TakeDialingDoneSignal());
    EXPECT_EQ(SendCallerIdData("\x80\x01", 2), 0);
    // Nothing answers this command, so the default 7 comes back unchanged.
    EXPECT_EQ(SendMessageWaiting(true, 7), 7);
    const auto blocks = hidden_.blocks();
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].command, cc::kDialDigits);
    // The length passed in counts the terminator: "123;" is four characters, so 5.
    EXPECT_EQ(blocks[0].parameter, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blocks[0].data)), "123;");
    EXPECT_EQ(blocks[1].command, cc::kGenerateCallerId);
    EXPECT_EQ(blocks[1].parameter, 2u);
    EXPECT_EQ(blocks[2].command, cc::kGenerateMessageWaiting);
    EXPECT_EQ(blocks[2].parameter, 1u);
    // Without the event nothing is signalled later.
    SetDialingDoneEvent(0);
    // Drops the signal that the caller-ID and message-waiting sends left behind; otherwise the
    // last expectation would see that one.
    TakeDialingDoneSignal();
    SendDialDigits(digits, sizeof digits);
    EXPECT_FALSE(TakeDialingDoneSignal());
    CloseHandle(done);
}

// The version word holds the model in its high byte and the version in its low byte: 0x0630 is
// model 6, version 0x30. The model picks the name, and the models 0x0C and 0x00 give the same
// text.
TEST_F(CommandLayerTest, ProviderInfoNamesTheModelIntoTheCallersBuffer) {
    struct Case {
        LONG version_word;
        const char* text;
    } cases[] = {
        {0x0630, "PvTsp32 (Mervanto Zu@r TAPI driver 1.08.82)"},
        {0x0730, "PvTsp32 (Mervanto Mini-Zu@r TAPI driver 1.08.82)"},
        {0x0510, "PvTsp32 (Mervanto Lite TAPI driver 1.08.82)"},
        {0x0210, "PvTsp32 (Mervanto Velorand TAPI driver 1.08.82)"},
        {0x0810, "PvTsp32 (Mervanto Jr. TAPI driver 1.08.82)"},
        {0x0A10, "PvTsp32 (Mervanto Pro TAPI driver 1.08.82)"},
        {0x0C10, "PvTsp32 (Mervanto Desktop TAPI driver 1.08.82)"},
        {0x0010, "PvTsp32 (Mervanto Desktop TAPI driver 1.08.82)"},
    };
    for (const auto& c : cases) {
        answer({{cc::kInterfaceVersion, c.version_word}});
        WCHAR text[64];
        const DWORD bytes = GetProviderInfo(text, 64);
        EXPECT_EQ(Narrow(text), c.text);
        // The result is a size in bytes and includes the terminator, not a count of characters.
        EXPECT_EQ(bytes, (std::string(c.text).size() + 1) * sizeof(WCHAR));
        EXPECT_EQ(line().version, static_cast<BYTE>(c.version_word));
    }
    const DWORD whole =
        static_cast<DWORD>((std::string(std::end(cases)[-1].text).size() + 1) * sizeof(WCHAR));
    WCHAR small[8];
    // A buffer that is too small gets seven characters and a terminator, but the result is still
    // the size of the whole text. A null buffer gives the same size, so a caller can ask for it
    // first.
    EXPECT_EQ(GetProviderInfo(small, 8), whole);
    EXPECT_EQ(Narrow(small), "PvTsp32");
    EXPECT_EQ(GetProviderInfo(nullptr, 0), whole);
    // While the device is open the cache answers.
    line().device_open = 1;
    hidden_.clear_blocks();
    GetProviderInfo(small, 8);
    EXPECT_TRUE(hidden_.commands().empty());
}

// Before the device is open each getter sends its own query. LoadStatusCache(true) reads the
// values once, with 0x062D split into model 6 and version 45, and from then on changed answers go
// unseen until the cache is given up.
TEST_F(CommandLayerTest, TheStatusCacheHoldsWhileTheDeviceIsOpen) {
    answer({{dc::kQueryCapabilities, 0x50000},
            {cc::kExtendedCapabilities, 0x10004},
            {cc::kInterfaceVersion, 0x062D}});
    EXPECT_EQ(GetCapabilities(), 0x50000u);
    EXPECT_EQ(GetExtCapabilities(), 0x10004u);
    EXPECT_EQ(hidden_.commands().size(), 2u);
    LoadStatusCache(true);
    EXPECT_EQ(line().device_open, 1);
    EXPECT_EQ(line().model, 6);
    EXPECT_EQ(line().version, 45);
    answer({{dc::kQueryCapabilities, 1}, {cc::kExtendedCapabilities, 2}});
    hidden_.clear_blocks();
    EXPECT_EQ(GetCapabilities(), 0x50000u);
    EXPECT_EQ(GetExtCapabilities(), 0x10004u);
    EXPECT_TRUE(hidden_.commands().empty());
    // Giving up the cache sends nothing; the next getter asks again and sees the new answer 1.
    LoadStatusCache(false);
    EXPECT_EQ(line().device_open, 0);
    EXPECT_TRUE(hidden_.commands().empty());
    EXPECT_EQ(GetCapabilities(), 1u);
}

// The default switching is sent in each row, and the switching itself only when the current one
// differs: at 58 the first row sends one command, at 10 the second sends two. The low bits of 0x1F
// are dropped, which leaves 0x18.
TEST_F(CommandLayerTest, TerminalRoutingSetsTheDefaultSwitchingAndTellsTheHandler) {
    struct Case {
        DWORD modes;
        DWORD current;
        Commands sent;
        DWORD terminal_modes;
        const char* event;  // handed to the device event handler with the handset off hook
    } cases[] = {
        {0x18, 58, {{4327, 58}}, 0x18, " Got event: ;E000010f0"},
        {0x1F, 10, {{4327, 58}, {58, 0}}, 0x18, " Got event: ;E000010f0"},
        {0x10, 58, {{4327, 10}, {10, 0}}, 0x10, " Got event: ;E000010f1"},
    };
    for (const auto& c : cases) {
        line().switching = c.current;
        // The event reaches the handler only with the handset off hook; the end of the test
        // repeats the routing on hook and expects none.
        SetHandsetOffHook(true);
        hidden_.clear_blocks();
        EXPECT_EQ(SetTerminalRouting(c.modes), 0);
        EXPECT_EQ(hidden_.commands(), c.sent) << std::hex << c.modes;
        EXPECT_EQ(line().terminal_modes, c.terminal_modes);
        EXPECT_TRUE(hidden_.has_line(std::string("PvTsp") + c.event + ",00000001")) << c.event;
    }
    SetHandsetOffHook(false);
    hidden_.clear_blocks();
    SetTerminalRouting(0x18);
    EXPECT_FALSE(hidden_.has_line("Got event"));
}

// Both masks ask for terminal changes, so one change gives an address event and a line device
// event, in that order. Without an active call the call report adds nothing and the count stays at
// 2.
TEST_F(CommandLayerTest, TerminalChangesAreReportedWhereTheMasksAsk) {
    line().address_state_mask = LINEADDRESSSTATE_TERMINALS;
    line().line_dev_state_mask = LINEDEVSTATE_TERMINALS;
    ReportTerminalChange();
    EXPECT_EQ(LineMessages(), (std::vector<DWORD>{LINE_ADDRESSSTATE, LINE_LINEDEVSTATE}));
    ReportTerminalCallInfo();  // no Active call
    EXPECT_EQ(LineEvents().size(), 2u);
}

TEST_F(CommandLayerTest, TheActiveSetterTurnsCallProgressOnAndSwitchesAtRest) {
    ATSPCallData* call = active();
    SetActiveState(LINECALLSTATE_CONNECTED, 0);
    EXPECT_EQ(hidden_.commands(),
              (Commands{{dc::kDetectMode, 58}, {dc::kDial, dc::kDialDetectAfterDialing}}));
    // Watching for fax on the call turns the detect mode from 58 to 26 when it connects.
    call->monitored_media = LINEMEDIAMODE_G3FAX;
    hidden_.clear_blocks();
    SetActiveState(LINECALLSTATE_CONNECTED, 0);
    EXPECT_EQ(hidden_.commands().front(), std::make_pair(dc::kDetectMode, DWORD{26}));

    // At rest the switching follows the ringer's routing.
    line().terminal_modes = kTerminalHookswitchOnSet;  // the set does not ring
    hidden_.clear_blocks();
    // The line data still holds another switching, so going idle sends the command once. The
    // second time the switching is already kept and nothing is sent, yet the call state is still
    // reported.
    SetActiveState(LINECALLSTATE_IDLE, 0);
    EXPECT_EQ(hidden_.commands(), (Commands{{dc::kSwitchPhoneIp, 0}}));
    EXPECT_TRUE(
        hidden_.has_line("PvTsp *** SWITCH to STOP Ringing the phone !!! - TerminalMode... ***"));
    hidden_.clear_blocks();
    SetActiveState(LINECALLSTATE_IDLE, 0);  // already there
    EXPECT_TRUE(hidden_.commands().empty());
    const auto events = LineEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().message, LINE_CALLSTATE);
}

class CommandLayerWithoutLinkTest : public ::testing::Test {
  protected:
    mv::testing::ScopedTestRoot root_;
    ProviderGuard guard_;
};

TEST_F(CommandLayerWithoutLinkTest, EveryWrapperAnswersNoDriver) {
    InitLineData(0, nullptr);
    EXPECT_EQ(SendDeviceCommand(dc::kStartRingingSet, 0, 0), LINEERR_NODRIVER);
    EXPECT_EQ(SendDeviceCommandData(dc::kStartRingingSet, 0, 0, "x"), LINEERR_NODRIVER);
    EXPECT_EQ(SetDetectMode(0), LINEERR_NODRIVER);
    EXPECT_EQ(SetSwitching(26, 0), LINEERR_NODRIVER);
    EXPECT_EQ(SendDialDigits("1", 2), LINEERR_NODRIVER);
    EXPECT_EQ(SendCallerIdData("1", 1), LINEERR_NODRIVER);
    EXPECT_EQ(SendMessageWaiting(true), LINEERR_NODRIVER);
    EXPECT_EQ(HangUpLine(false), LINEERR_NODRIVER);
    // Asked twice on purpose: if the first failed call had left its mark against re-entry, this
    // one would return 0 as a nested hang-up does.
    EXPECT_EQ(HangUpLine(false), LINEERR_NODRIVER);  // the guard was let go
    EXPECT_EQ(DeviceOpenClose(kDeviceOpen), LINEERR_NODRIVER);
    // A status query has no room for an error code, so a link that is down reads as 0.
    EXPECT_EQ(QueryStatus(dc::kQueryHookStatus, 0), 0u);
    EXPECT_EQ(ThePhoneData().ring_mode, 0u);
}

}  // namespace
}  // namespace mv::tsp
