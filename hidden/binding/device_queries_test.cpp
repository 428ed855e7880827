// The cached device queries: answers from the cache, the temporary open,
// the fixed word of a capability query that failed, the line rule, the
// version word and the part and serial number.
#include "hidden/binding/device_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/device_caps.h"
#include "common/system_commands.h"
#include "hidden/binding/capability_cache.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/device_modules_fixture.h"

namespace mv::hidden {
namespace {

using Commands = std::vector<DWORD>;

constexpr DWORD kCaps = 0x8F8DF01F;  // with the line bits
// Differs from kCaps in the bits 0x80800016. The tests below expect a device that reports this
// word to count as having no line.
constexpr DWORD kNoLineCaps = 0x0F0DF009;

class DeviceQueriesTest : public testing::DeviceModulesTest {
  protected:
    // The device's capability record (device form) in the long-event buffer
    // when it answers query 33.
    void device_answers_caps(const DeviceCaps& caps) {
        // The function runs later, when a query is routed, so it holds its own copy of the record.
        // Other commands answer 0, which also lets a temporary open succeed.
        binding.answer_with([this, caps](DWORD command, DWORD) -> LONG {
            if (command != 33) return 0;
            // The record is written under the lock of the shared buffers, before the answer 33
            // tells the query that there is a reply to read.
            std::lock_guard lock(state.buffers_mutex);
            encode_caps_record_serial(caps, state.long_event.data);
            state.long_event.length = 8;
            return 33;
        });
    }
    void device_answers_nothing_to_caps() {
        // Only the capability query fails. A temporary open still gets 0, so a test can tell an
        // unanswered query from a failed open.
        binding.answer_with([](DWORD command, DWORD) -> LONG { return command == 33 ? -1 : 0; });
    }
};

TEST_F(DeviceQueriesTest, CapabilitiesAnsweredFromTheCacheWhileTheDeviceIsOpen) {
    // The fields are the capability word, the extended word and the build, in that order.
    save_caps({kCaps, 0x12, 7});
    open_or_on = true;
    const DeviceCaps c = queries.capabilities(DeviceQueries::kFallback);
    EXPECT_EQ(c, (DeviceCaps{kCaps, 0x12, 7}));
    EXPECT_TRUE(binding.routed().empty()) << "the device was not asked";
    // The log gives the extended word before the capability word, both as eight hex digits, while
    // the build is decimal.
    EXPECT_TRUE(logged(" XXXXXXXXXX Power ON - Caps=00000012,8f8df01f (Build=7) XXXXXXXXX"));
    EXPECT_TRUE(logged(" XXXXXXXXXX Power ON - Caps reported=8f8df01f XXXXXXXXX"));
    // Being opened or closed counts the same.
    open_or_on = false;
    opening = true;
    EXPECT_EQ(queries.capabilities(DeviceQueries::kNoFallback).caps, kCaps);
    EXPECT_TRUE(binding.routed().empty());
    // Mode 2 always asks.
    device_answers_caps({0x8000000D, 0x3, 9});
    // The opening flag is still set here, so it is the mode alone that sends the query to the
    // device. The fresh answer then replaces the saved record.
    EXPECT_EQ(queries.capabilities(DeviceQueries::kAlwaysAsk), (DeviceCaps{0x8000000D, 0x3, 9}));
    EXPECT_EQ(read_cached_caps(), (DeviceCaps{0x8000000D, 0x3, 9}));
}

TEST_F(DeviceQueriesTest, UnansweredQueryFallsBackToTheCacheInMode1) {
    save_caps({kCaps, 0x12, 7});
    device_answers_nothing_to_caps();
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback), (DeviceCaps{kCaps, 0x12, 7}));
    // The device is closed and a temporary open would be allowed, but a saved record is enough:
    // one failed 33 and no 4176.
    EXPECT_EQ(binding.routed_commands(), Commands{33}) << "no temporary open";
}

TEST_F(DeviceQueriesTest, FailedQueryUnderATemporaryOpenGivesTheFixedWord) {
    device_answers_nothing_to_caps();
    // Nothing is saved beforehand, so the cache cannot answer and the query goes on to the
    // temporary open.
    const DeviceCaps c = queries.capabilities(DeviceQueries::kFallback);
    EXPECT_EQ(c.caps, 0x0F0DF00Du);
    EXPECT_EQ(c.ext_caps, 0u);
    EXPECT_EQ(c.build, 0u);
    // The first 33 fails, 4176 opens the device, the second 33 fails as well, and 4177 must still
    // follow so that the device is not left open.
    EXPECT_EQ(binding.routed_commands(), (Commands{33, 4176, 33, 4177}));
    // The fixed word is saved like a real answer, with extended word and build 0.
    EXPECT_EQ(read_cached_caps(), (DeviceCaps{0x0F0DF00D, 0, 0}));
    EXPECT_FALSE(sender.held_open());
}

TEST_F(DeviceQueriesTest, NoTemporaryOpenInMode0OrWhileAClientHoldsTheDevice) {
    device_answers_nothing_to_caps();
    // Mode 0 gives up after one unanswered query. The second call uses mode 1, where only the
    // client's hold prevents the open, so the two calls together route just two commands.
    EXPECT_EQ(queries.capabilities(DeviceQueries::kNoFallback).caps, 0u);
    held_by_client = true;
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback).caps, 0u);
    EXPECT_EQ(binding.routed_commands(), (Commands{33, 33}));
    EXPECT_EQ(read_cached_caps().caps, 0u) << "nothing known, nothing saved";
}

TEST_F(DeviceQueriesTest, TemporaryOpenThatFailsLeavesTheAnswer0) {
    binding.answer_with([](DWORD command, DWORD) -> LONG {
        return command == 33 || command == wave_command::kOpenForQuery ? -1 : 0;
    });
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback).caps, 0u);
    // After a failed open there is no second 33 and no 4177, since nothing was opened that would
    // need closing. The answer is 0 because the fixed word is kept for a device that did open but
    // did not reply.
    EXPECT_EQ(binding.routed_commands(), (Commands{33, 4176}));
}

TEST_F(DeviceQueriesTest, ReplyIsParsedFromTheLongEventBufferAndSaved) {
    // The extended word fills all three of its bytes with different values, so a wrong byte order
    // in the record would show.
    device_answers_caps({kCaps, 0x012345, 0x21});
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback), (DeviceCaps{kCaps, 0x012345, 0x21}));
    EXPECT_EQ(read_cached_caps(), (DeviceCaps{kCaps, 0x012345, 0x21}));
    // The build 0x21 appears as 33 because the log prints it in decimal.
    EXPECT_TRUE(logged(" Got(1) CAPS=00012345,8f8df01f, Build=33"));
    EXPECT_EQ(state.audio.wave_can_switch_line, 0u);
}

TEST_F(DeviceQueriesTest, DeviceWithoutALineLetsTheWaveDriverSwitch) {
    // A reply without the line changes more than the answer: the running audio state and two saved
    // settings must follow it.
    device_answers_caps({kNoLineCaps, 0, 1});
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback).caps, kNoLineCaps);
    EXPECT_EQ(state.audio.wave_can_switch_line, 1u);
    EXPECT_EQ(read_setting(Setting::WaveCanSwitchLine), 1u);
    EXPECT_EQ(read_setting(Setting::DefaultHandlerIsIp), 1u);
    // Applied: 4208 with 1 went to the device.
    const auto routed = binding.routed();
    // The pair is searched for anywhere in the list, so the test does not depend on where 4208
    // falls among the other commands.
    EXPECT_NE(std::find(routed.begin(), routed.end(), std::pair<DWORD, DWORD>{4208, 1}),
              routed.end());
}

TEST_F(DeviceQueriesTest, LineBitsAreClearedWithoutAPstnLineExceptInMode2) {
    write_setting(Setting::PstnLineExists, 0);
    save_caps({kCaps, 0x12, 7});
    open_or_on = true;
    // The mask clears the bits 0x00C2F00C: 0x8F8DF01F becomes 0x8F0D0013. The extended word is not
    // masked, as the next check shows.
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback).caps, kCaps & 0xFF3D0FF3);
    EXPECT_EQ(queries.capabilities(DeviceQueries::kFallback).ext_caps, 0x12u);
    device_answers_caps({kCaps, 0x12, 7});
    EXPECT_EQ(queries.capabilities(DeviceQueries::kAlwaysAsk).caps, kCaps);
    // The mask applies to the answer handed out and not to the saved record, so the cache still
    // holds the full word after both kinds of call.
    EXPECT_EQ(read_cached_caps().caps, kCaps) << "the cache keeps the device's word";
}

TEST_F(DeviceQueriesTest, ModelAndRevisionWithCache) {
    binding.answer_with([](DWORD command, DWORD) -> LONG {
        return command == 1 ? 0x10 : command == 17 ? 52 : 0;
    });
    // The device is closed, so command 1 is sent, and its answer is saved under the setting passed
    // as second argument.
    EXPECT_EQ(queries.query(1, Setting::DeviceModel, DeviceQueries::kFallback), 0x10u);
    EXPECT_EQ(read_setting(Setting::DeviceModel), 0x10u);
    open_or_on = true;
    // Empties the list of routed commands, so that the check below sees only what the next query
    // sends.
    binding.clear();
    EXPECT_EQ(queries.query(1, Setting::DeviceModel, DeviceQueries::kFallback), 0x10u);
    EXPECT_TRUE(binding.routed().empty());
    EXPECT_TRUE(logged(" XXXXXXXXXX Power ON - Model=00000010 XXXXXXXXX"));
    // No answer: the cache in mode 1, nothing in mode 0.
    open_or_on = false;
    // Without an answer function the binding answers 0, which a model query takes as no answer.
    binding.answer_with(nullptr);
    EXPECT_EQ(queries.query(1, Setting::DeviceModel, DeviceQueries::kFallback), 0x10u);
    EXPECT_EQ(queries.query(1, Setting::DeviceModel, DeviceQueries::kNoFallback), 0u);
}

TEST_F(DeviceQueriesTest, VersionWordAsksModelRevisionAndCapabilities) {
    auto caps_answer = [this](DWORD command, DWORD) -> LONG {
        if (command == 1) return 0x10;
        if (command == 17) return 52;
        if (command != 33) return 0;
        std::lock_guard lock(state.buffers_mutex);
        encode_caps_record_serial({kCaps, 0, 3}, state.long_event.data);
        return 33;
    };
    binding.answer_with(caps_answer);
    // The revision is the low byte and the model stands above it: 52 + 256 * 16 = 4148, or 0x1034.
    EXPECT_EQ(queries.version_word(DeviceQueries::kFallback), 52u + 256 * 0x10);
    // The capabilities are not part of the word, but they are queried along with it, after model
    // and revision.
    EXPECT_EQ(binding.routed_commands(), (Commands{1, 17, 33}));
    EXPECT_EQ(read_setting(Setting::DeviceModel), 0x10u);
    EXPECT_EQ(read_setting(Setting::DeviceRevision), 52u);
    EXPECT_EQ(tray.model(), 0x10u);
    // Mode 0 while closed: the cache alone.
    binding.clear();
    // The model and revision come from the settings that the call above saved.
    EXPECT_EQ(queries.version_word(DeviceQueries::kNoFallback), 52u + 256 * 0x10);
    EXPECT_TRUE(binding.routed().empty());
}

TEST_F(DeviceQueriesTest, VersionWordTriesATemporaryOpenForTheModel) {
    // Plays a device that answers only between the open and close commands; before that, model and
    // revision are 0.
    bool opened = false;
    binding.answer_with([&](DWORD command, DWORD) -> LONG {
        if (command == wave_command::kOpenForQuery) opened = true;
        if (command == wave_command::kCloseAfterQuery) opened = false;
        if (command == 1) return opened ? 0x08 : 0;
        if (command == 17) return opened ? 40 : 0;
        return 0;
    });
    EXPECT_EQ(queries.version_word(DeviceQueries::kAlwaysAsk), 40u + 256 * 0x08);
    const Commands routed = binding.routed_commands();
    ASSERT_GE(routed.size(), 4u);
    // The model 0 leads to the open, then the model is asked again and the revision follows under
    // the same open. Only these four are compared in order, as more commands may come before the
    // close.
    EXPECT_EQ(Commands(routed.begin(), routed.begin() + 4), (Commands{1, 4176, 1, 17}));
    // The close must come last, so that everything asked after the open still reaches an open
    // device.
    EXPECT_EQ(routed.back(), 4177u);
    EXPECT_FALSE(opened);
}

TEST_F(DeviceQueriesTest, PartAndSerialNumber) {
    binding.answer_with([this](DWORD command, DWORD) -> LONG {
        if (command != 49) return 0;
        const char reply[] = "1234567890ABCDEAABBCCDDEE";
        std::lock_guard lock(state.buffers_mutex);
        // Copies 25 characters without the terminator. The length selects the layout: serial in
        // bytes 0 to 14, part number in bytes 15 to 24.
        std::memcpy(state.long_event.data, reply, 25);
        state.long_event.length = 25;
        return 49;
    });
    EXPECT_EQ(queries.part_and_serial(true), 49);
    EXPECT_EQ(queries.serial_number(), "1234-567890-ABCDE");
    EXPECT_EQ(queries.part_number(), "AA-BB-CC-DD-EE");
    EXPECT_EQ(read_setting_text(Setting::SerialNumber), "1234-567890-ABCDE");
    EXPECT_EQ(read_setting_text(Setting::PartNumber), "AA-BB-CC-DD-EE");
}

TEST_F(DeviceQueriesTest, PartAndSerialNumberWithoutAValidAnswer) {
    binding.answer_with([](DWORD command, DWORD) -> LONG { return command == 49 ? -1 : 0; });
    // The answer -1 is returned as it is, and both texts become the fixed "Not available".
    EXPECT_EQ(queries.part_and_serial(true), -1);
    EXPECT_EQ(queries.serial_number(), "Not available");
    EXPECT_EQ(queries.part_number(), "Not available");
    // An answer 0 tries a temporary open when allowed.
    binding.answer_with(nullptr);
    binding.clear();
    queries.part_and_serial(true);
    EXPECT_EQ(binding.routed_commands(), (Commands{49, 4176, 49, 4177}));
    binding.clear();
    // The argument false forbids the temporary open, so the same answer 0 ends after one command.
    queries.part_and_serial(false);
    EXPECT_EQ(binding.routed_commands(), Commands{49});
}

TEST_F(DeviceQueriesTest, LineUsable) {
    EXPECT_TRUE(queries.line_usable(false));  // nothing known yet
    save_caps({kNoLineCaps, 0, 0});
    EXPECT_FALSE(queries.line_usable(false));
    save_caps({kCaps, 0, 0});
    EXPECT_TRUE(queries.line_usable(false));
    // The saved word still has the line bits, so the setting alone makes the line unusable: device
    // and setting must both allow it.
    write_setting(Setting::PstnLineExists, 0);
    EXPECT_FALSE(queries.line_usable(false));
    write_setting(Setting::PstnLineExists, 1);
    // With the line present again, the use of another IP client is by itself enough to rule it
    // out.
    write_setting(Setting::UseOtherIpClient, 1);
    EXPECT_FALSE(queries.line_usable(false));
    write_setting(Setting::UseOtherIpClient, 0);
    // An unknown word is asked of the device only when open or asked.
    save_caps({0, 0, 0});
    device_answers_caps({kNoLineCaps, 0, 0});
    // A capability word of 0 means unknown, not absent. While the device is closed and asking is
    // not requested, the line counts as usable.
    EXPECT_TRUE(queries.line_usable(false));
    EXPECT_TRUE(binding.routed().empty());
    // The argument true sends the query, and the answer without line bits now decides.
    EXPECT_FALSE(queries.line_usable(true));
}

}  // namespace
}  // namespace mv::hidden
