// The sending rules around the route: the async queue, commands held back
// or refused while a long one is being sent, the conversions, the call
// states a switching command implies, the held-open flag and the status
// replies.
#include "hidden/processor/command_sender.h"

#include <gtest/gtest.h>

#include "common/call_states.h"
#include "common/system_commands.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/device_modules_fixture.h"

namespace mv::hidden {
namespace {

using Sent = std::vector<std::pair<DWORD, DWORD>>;

// Tests run against a scripted binding: answer_with sets what the device replies, routed() lists
// what reached it in order, and a handler that calls sender.send again stands for a command
// arriving while another is still being sent.
class CommandSenderTest : public testing::DeviceModulesTest {
  protected:
    // While query 33 is on its way, `during` runs.
    void while_query_is_sent(std::function<void()> during) {
        binding.answer_with([this, during](DWORD command, DWORD) -> LONG {
            if (command != 33) return 0;
            // The script is taken out before `during` runs, so commands sent from inside it get
            // the default answer 0 instead of starting the script again.
            binding.answer_with(nullptr);
            during();
            return 33;
        });
        // The reply has to be nonzero: a query answered with 0 counts as timed out.
        EXPECT_EQ(sender.send(33, 0), 33);
    }
};

TEST_F(CommandSenderTest, AsyncQueueFullAndDrainingInOrder) {
    std::vector<LONG> answers;
    while_query_is_sent([&] {
        // Parameters 0 to 19 fill the queue and answer 0 like a sent command; only the last call,
        // with parameter 20, answers -1.
        for (DWORD i = 0; i < 21; ++i) answers.push_back(sender.send(63, i));
    });
    // Twenty wait in the queue; the 21st is refused.
    std::vector<LONG> expected_answers(20, 0);
    expected_answers.push_back(-1);
    EXPECT_EQ(answers, expected_answers);
    EXPECT_EQ(sender.queue().count(), 20u);
    // The log is in hex: 3f is command 63, 13 is parameter 19, the twentieth entry, and 21 in the
    // refusal below is query 33.
    EXPECT_TRUE(logged(" *** Added ;C0000003f,00000013 to async queue, total=20 !!! ***"));
    EXPECT_TRUE(logged("!*** Can't send ;C003f - Already sending (this: ;C0021) !!!!! ***"));
    // Nothing queued may reach the device before a tick, so only the query is there.
    EXPECT_EQ(binding.routed(), (Sent{{33, 0}}));

    // One entry a tick, in the order they came.
    binding.clear();
    // Five ticks more than there are entries, to show that a tick on an empty queue sends nothing.
    for (int tick = 0; tick < 25; ++tick) sender.flush_one();
    Sent expected;
    for (DWORD i = 0; i < 20; ++i) expected.push_back({63, i});
    EXPECT_EQ(binding.routed(), expected);
    EXPECT_EQ(sender.queue().count(), 0u);
    EXPECT_TRUE(logged(" *** Sent ;C0000003f,00000000 from async queue, total=19 !!! ***"));
    EXPECT_TRUE(logged(" *** Sent ;C0000003f,00000013 from async queue, total=0 !!! ***"));
}

// Each number added must come out once and in order, though the ring wraps and is at times full.
TEST_F(CommandSenderTest, QueueKeepsItsOrderAcrossTheEndOfItsRing) {
    AsyncCommandQueue& q = sender.queue();
    DWORD next_in = 0;
    DWORD next_out = 0;
    // Fill and drain in uneven steps, three times round the ring.
    for (int round = 0; round < 12; ++round) {
        // A refused add ends the loop before next_in moves, so that number is tried again next
        // round. With 7 in and 5 out, the count grows by 2 a round; round 7 starts at 14 and finds
        // room for only 6, and later rounds for 5.
        for (int i = 0; i < 7 && q.add(63, next_in); ++i) ++next_in;
        for (int i = 0; i < 5; ++i) {
            const auto e = q.front();
            ASSERT_TRUE(e);
            ASSERT_EQ(e->parameter, next_out++);
            q.pop(true);
        }
    }
    // With room for 20, the rounds add 49 + 6 + 20 = 75 numbers, more than the 60 of three full
    // turns; 60 are taken out and 15 remain.
    EXPECT_GT(next_in, 3 * AsyncCommandQueue::kCapacity);
    EXPECT_EQ(q.count(), next_in - next_out);
}

// Answer 0 alone does not tell a command that was sent from one that was queued, so the routed
// list and the queue count are checked as well.
TEST_F(CommandSenderTest, WhileAQueryIsSentSwitchingGoesAtOnceAndOthersWait) {
    std::vector<LONG> answers;
    while_query_is_sent([&] {
        answers.push_back(sender.send(58, 0));   // switching
        answers.push_back(sender.send(140, 3));  // dialling
        answers.push_back(sender.send(63, 0));   // queued
        answers.push_back(sender.send(17, 0));   // another query: refused
        // A queue tick while the query is still on its way keeps the entry.
        sender.flush_one();
    });
    EXPECT_EQ(answers, (std::vector<LONG>{0, 0, 0, -1}));
    // 58 and 140 went out inside the query; 63 is missing although it answered 0, and the tick
    // made during the query did not send it.
    EXPECT_EQ(binding.routed(), (Sent{{33, 0}, {58, 0}, {140, 3}}));
    EXPECT_EQ(sender.queue().count(), 1u);
    // A later tick sends it.
    sender.flush_one();
    EXPECT_EQ(binding.routed().back(), (std::pair<DWORD, DWORD>{63, 0}));
    EXPECT_EQ(sender.queue().count(), 0u);
}

TEST_F(CommandSenderTest, WhileTheDeviceIsTakenOtherCommandsAreRefused) {
    // Unlike a query on its way, these three commands let nothing wait: 63, which a query would
    // queue, is refused.
    for (DWORD taking :
         {wave_command::kOpenCom, wave_command::kOpenForQuery, wave_command::kResumeCom}) {
        LONG answer = 0;
        binding.answer_with([&](DWORD command, DWORD) -> LONG {
            if (command == taking) answer = sender.send(63, 0);
            return 0;
        });
        sender.send(taking, 0);
        // kOpenForQuery leaves the sender held open, so each pass ends with the close and the next
        // one starts without a hold.
        sender.send(wave_command::kCloseAfterQuery, 0);
        EXPECT_EQ(answer, -1) << taking;
        EXPECT_EQ(sender.queue().count(), 0u) << taking;
    }
}

TEST_F(CommandSenderTest, QueuedEntryWithoutTheWaveDriversMixerIsDropped) {
    // The entry is accepted while the mixer is still there; it goes missing only before the tick.
    while_query_is_sent([&] { sender.send(63, 1); });
    binding.has_mixer = false;
    binding.clear();
    sender.flush_one();
    // An empty queue together with an empty routed list shows the entry was discarded, neither
    // sent nor kept for a later tick.
    EXPECT_EQ(sender.queue().count(), 0u);
    EXPECT_TRUE(binding.routed().empty());
    EXPECT_TRUE(logged("!*** Dropped ;C0000003f,00000001 from async queue (no wave-driver mixer)"));
}

TEST_F(CommandSenderTest, QueuedEntryTheDeviceRefusesIsNotSentAgain) {
    while_query_is_sent([&] {
        sender.send(63, 1);
        sender.send(63, 2);
    });
    binding.clear();
    binding.answer_with([](DWORD, DWORD) { return -1; });
    sender.flush_one();
    sender.flush_one();
    // Both entries were used up by their one refused attempt, so this third tick has nothing to
    // send.
    sender.flush_one();
    EXPECT_EQ(binding.routed(), (Sent{{63, 1}, {63, 2}}));
}

TEST_F(CommandSenderTest, WithoutTheWaveDriversMixerCommandsAnswerMinus2) {
    binding.has_mixer = false;
    EXPECT_EQ(sender.send(wave_command::kHoldIpStreamsOn, 0), -2);
    // Holding the streams sets this flag, so a command that never reached the device must leave it
    // as it was before.
    EXPECT_FALSE(state.ip_streams_held) << "restored";
    EXPECT_TRUE(binding.routed().empty());
    // The USB models route without it.
    state.com_port = 96;
    EXPECT_EQ(sender.send(63, 0), 0);
    EXPECT_EQ(binding.routed(), (Sent{{63, 0}}));
}

TEST_F(CommandSenderTest, RingingCommandsAreDroppedWhileAHeadsetIsInAndOverrides) {
    struct Case {
        bool headset_in;
        bool overrides;  // the processor's override test
        DWORD setting;   // "Headset Overrides Telephone Set", which alone decides nothing
        bool dropped;
    };
    const Case cases[] = {
        {true, true, 0, true},
        {true, false, 1, false},
        {false, true, 1, false},
    };
    bool overrides = false;
    // The test reads `overrides` by reference, so each case changes the answer without installing
    // it again.
    sender.set_headset_overrides([&] { return overrides; });
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.headset_in << c.overrides << c.setting);
        state.headset_in = c.headset_in;
        overrides = c.overrides;
        write_setting(Setting::HeadsetOverridesSet, c.setting);
        binding.clear();
        // Dropped commands still answer 0, so the caller can't tell them from sent ones; only the
        // routed list shows that 4 and 20 are gone while 14 passes.
        EXPECT_EQ(sender.send(4, 0), 0);
        EXPECT_EQ(sender.send(20, 0), 0);
        EXPECT_EQ(sender.send(14, 0), 0);
        EXPECT_EQ(binding.routed(), c.dropped ? (Sent{{14, 0}}) : (Sent{{4, 0}, {20, 0}, {14, 0}}));
    }
    // One case of the three drops, and it drops two commands.
    EXPECT_EQ(logged_count(" ***** Ignoring command because headset is IN ! *****"), 2u);
}

TEST_F(CommandSenderTest, ConversionsForOlderDevicesAndNoLine) {
    struct Case {
        DWORD model;
        DWORD revision;
        DWORD caps;
        DWORD command;
        DWORD sent;
    };
    const Case cases[] = {
        {0x08, 60, 0, 106, 26},           // family 8
        {0x10, 44, 0, 106, 26},           // revision below 45
        {0x10, 45, 0, 106, 106},          //
        {0x10, 60, 0x0F0DF009, 106, 10},  // no line
        {0x10, 60, 0x0F0DF009, 26, 10},   //
        {0x10, 60, 0x0F0DF00D, 26, 26},   //
    };
    // The two nonzero capability words differ only in bit 4: without it both 106 and 26 end as 10,
    // with it 26 stays. Capabilities of 0 do not count as having no line, since the rows with 0
    // still send 26.
    for (const Case& c : cases) {
        write_setting(Setting::DeviceModel, c.model);
        write_setting(Setting::DeviceRevision, c.revision);
        write_setting(Setting::DeviceCapabilities, c.caps);
        binding.clear();
        sender.send(c.command, 0);
        EXPECT_EQ(binding.routed_commands(), std::vector<DWORD>{c.sent})
            << c.command << " model " << c.model << " revision " << c.revision;
    }
    EXPECT_TRUE(logged(" *** Converting PV_CMD_SW_PHONE_IP_LINE_CAN_MUTE to PHONE_LINE_IP ***"));
    EXPECT_TRUE(logged(" *** Converting PHONE_LINE_IP to PHONE_IP ***"));
}

TEST_F(CommandSenderTest, SwitchingSetsCallStatesAndBecomesCurrentWhenItSucceeds) {
    open_or_on = true;
    ip_line_active = true;
    EXPECT_EQ(sender.send(26, 0), 0);
    EXPECT_EQ(state.pstn_call_state, call_state::kConnected);
    EXPECT_EQ(state.current_switching, 26u);
    EXPECT_EQ(state.owner, 1u);

    // Current switching follows the device's answer: 74 is refused, so 26, the last one that
    // succeeded, stays.
    binding.answer_with([](DWORD, DWORD) { return -1; });
    sender.send(74, 0);
    EXPECT_EQ(state.current_switching, 26u) << "a failed switching is not current";

    binding.answer_with(nullptr);
    state.handset_off_hook = true;
    sender.send(58, 0);  // with the handset off hook the PSTN call stays
    EXPECT_EQ(state.pstn_call_state, call_state::kConnected);
    // Switching to 10 ends the PSTN call even with the handset off hook, where 58 just left it
    // connected.
    sender.send(10, 0);
    EXPECT_EQ(state.pstn_call_state, call_state::kIdle);
    EXPECT_EQ(state.current_switching, 10u);

    // A hang-up releasing the line leaves the call states alone.
    sender.send(26, 0);
    // The same 10 that set the call idle above now leaves it connected; the flag alone makes the
    // difference.
    state.hangup_release = true;
    sender.send(10, 0);
    EXPECT_EQ(state.pstn_call_state, call_state::kConnected);
}

TEST_F(CommandSenderTest, DialTimingAndHeldIpStreams) {
    sender.send(199, 120);
    sender.send(215, 3);
    EXPECT_EQ(state.dtmf_duration_ms, 120u);
    // Command 199 carries milliseconds, 215 whole seconds: 3 is stored as 3000.
    EXPECT_EQ(state.pause_ms, 3000u);
    sender.send(wave_command::kHoldIpStreamsOn, 0);
    EXPECT_TRUE(state.ip_streams_held);
    binding.answer_with([](DWORD, DWORD) { return 1; });
    sender.send(wave_command::kHoldIpStreamsOff, 0);
    EXPECT_TRUE(state.ip_streams_held) << "a failed release keeps them held";
}

TEST_F(CommandSenderTest, TemporaryOpenIsHeldUntilItsClose) {
    EXPECT_EQ(sender.send(wave_command::kOpenForQuery, 0), 0);
    EXPECT_TRUE(sender.held_open());
    EXPECT_EQ(sender.send(wave_command::kOpenForQuery, 0), -1);
    EXPECT_EQ(sender.send(wave_command::kCloseAfterQuery, 0), 0);
    EXPECT_FALSE(sender.held_open());
    // A failed temporary open holds nothing.
    binding.answer_with([](DWORD, DWORD) { return -1; });
    EXPECT_EQ(sender.send(wave_command::kOpenForQuery, 0), -1);
    EXPECT_FALSE(sender.held_open());
    // Four commands were given but three arrived: the second open was refused by the sender
    // itself, while the last one was routed and failed at the device.
    EXPECT_EQ(binding.routed_commands(), (std::vector<DWORD>{4176, 4177, 4176}));
}

TEST_F(CommandSenderTest, StatusQueriesWithoutReplyAnswerTheIdleStatus) {
    binding.answer_with([](DWORD, DWORD) { return 0; });
    // Without a reply, status 8 is made up from the handset flag: 4 on hook, 0 off hook.
    EXPECT_EQ(sender.send(8, 0), 4);
    state.handset_off_hook = true;
    EXPECT_EQ(sender.send(8, 0), 0);
    // Status 24 follows the headset flag instead; the handset is still off hook here and does not
    // change it. The log shows this 24 as hex 18.
    EXPECT_EQ(sender.send(24, 0), 24);
    state.headset_in = true;
    EXPECT_EQ(sender.send(24, 0), 0);
    EXPECT_TRUE(logged("!*** Query for STATUS returns 00000004 !!!"));
    EXPECT_TRUE(logged("!*** Query for STATUS2 returns 00000018 !!!"));
    // Query 17 has no idle status to fall back on, so its 0 is returned and logged as a timeout.
    EXPECT_EQ(sender.send(17, 0), 0);
    EXPECT_TRUE(logged("!*** Query for ;C00000011 timed-out !!!"));
}

TEST_F(CommandSenderTest, CommandsAreLoggedExceptTheFrequentOnes) {
    sender.send(63, 5);
    sender.send(wave_command::kHeldStreamDone4274, 0);
    sender.send(4311, 0);
    EXPECT_TRUE(logged(" Command to Wave:;C0000003f,00000005"));
    // 10b2 is 4274 and 10d7 is 4311 in hex.
    EXPECT_FALSE(logged(";C000010b2"));
    EXPECT_FALSE(logged(";C000010d7"));
}

}  // namespace
}  // namespace mv::hidden
