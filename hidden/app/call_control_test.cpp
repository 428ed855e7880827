// The command processor and the event dispatcher through the hidden window's
// procedure, called directly: a device binding that records every command,
// an IP-telephony application that records every request, the client events
// and the waits recorded in one timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "common/system_events.h"
#include "common/wm_user2_codes.h"
#include "hidden/app/hidden_app.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "hidden/win32/registry_access.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/message_box.h"

namespace mv::hidden {
namespace {

// An arbitrary number: the procedure is called directly, so no real window has to exist. The tests
// pass it as receiver and as sender.
constexpr HWND kWindow = 0x00C0FFEE;
constexpr LRESULT kOpened = cmd_result::kOpened;
constexpr LRESULT kClosed = cmd_result::kClosed;
constexpr LRESULT kDeviceClosed = static_cast<LRESULT>(cmd_result::kDeviceClosed);

namespace cc = client_command;
namespace dc = device_command;
namespace de = device_event;
namespace se = system_event;

using Timeline = std::vector<std::string>;

// A command "<command>/<parameter>", a wait "w<ms>", an event of the PSTN
// record "P<code>/<parameter>" (":v<value>" with a value) or of the IP
// record "I<code>/<parameter>".
std::string command_step(DWORD c, DWORD p) {
    // Used for commands and events alike: 140 with 1 gives "140/1", and the event sink puts its
    // record letter in front.
    return std::to_string(c) + "/" + std::to_string(p);
}

// Takes the device's place. Whatever is routed goes into the timeline, and a test steers the
// outcome through two maps keyed by command: hooks for side effects, answers for the returned
// value.
class RecordingBinding : public DeviceBinding {
  public:
    explicit RecordingBinding(Timeline& t) : timeline_(t) {}
    // Beneath the sending rules: what reaches the device.
    LONG route(DWORD command, DWORD parameter) override {
        // Recorded before the hook runs, so steps that a hook causes come after the command that
        // triggered it.
        timeline_.push_back(command_step(command, parameter));
        // The hook comes before the lookup of the answer, so it can fill a buffer, or even change
        // the answer, for the very command being routed.
        if (auto it = hooks.find(command); it != hooks.end()) it->second();
        // A test's answer wins over the defaults below and stays in force for later calls until it
        // is changed or erased.
        if (auto it = answers.find(command); it != answers.end()) return it->second;
        switch (command) {
            case dc::kQueryHookStatus:
            case dc::kQueryHeadsetStatus:
                return -1;  // no reply: on hook, no headset
            default:
                return 0;
        }
    }
    bool find_wave_mixer() override { return true; }
    std::map<DWORD, LONG> answers;
    std::map<DWORD, std::function<void()>> hooks;

  private:
    // Refers to the fixture's vector, which therefore has to outlive this object.
    Timeline& timeline_;
};

// One request as the IP application received it; text is empty when the request carried no data.
struct IpRequest {
    DWORD command;
    DWORD parameter;
    std::string text;
};

// Takes the IP application's place. It answers an open and a close as a working application would
// and everything else with 0, unless a test has put another value in answers.
class RecordingIpApp : public IpAppInterface {
  public:
    HWND window() const override { return 0x0000BEEF; }
    bool installed() const override { return true; }
    bool start() override { return true; }
    LRESULT request(DWORD command, DWORD parameter, const void* data, std::size_t bytes) override {
        // Comes before the recording, so a request made while the window is gone appears neither
        // in requests nor in count().
        if (gone) return missing();
        std::string text;
        // The text ends at the first null byte or at the given size, whichever comes first, so
        // data without a terminator is not read past its end.
        if (data && bytes)
            text.assign(static_cast<const char*>(data),
                        strnlen(static_cast<const char*>(data), bytes));
        requests.push_back({command, parameter, text});
        if (auto it = answers.find(command); it != answers.end()) return it->second;
        if (command == ip_command::kOpen) return kOpened;
        if (command == ip_command::kClose) return kClosed;
        return 0;
    }
    // Counts by command number alone; the parameter and the text play no part.
    unsigned count(DWORD command) const {
        return static_cast<unsigned>(
            std::count_if(requests.begin(), requests.end(),
                          [&](const IpRequest& r) { return r.command == command; }));
    }
    std::vector<IpRequest> requests;
    std::map<DWORD, LRESULT> answers;
    bool gone = false;  // its window is missing
};

// Builds a whole HiddenApp around the two recorders. Tests drive it through the window procedure
// or the dispatcher, then compare the timeline, the log and the state. Device commands, waits and
// events share one vector, so their relative order can be checked as well as their presence.
class CallControlTest : public ::testing::Test {
  protected:
    CallControlTest() {
        write_setting(Setting::AutoStartReloadTimeout, 0);
        // A device with a line, tone generation and a ringer, of a family and revision that need no
        // conversions, known from an earlier run.
        write_setting(Setting::DeviceModel, 10);
        write_setting(Setting::DeviceRevision, 50);
        // The tone generation bit decides how tones are played: with it the device gets a command,
        // without it the wave output is tried.
        write_setting(Setting::DeviceCapabilities,
                      CAPS_HAS_LINE | CAPS_CONTROLS_LINE | CAPS_CAN_GENERATE_TONES | CAPS_RINGER);
        auto binding = std::make_unique<RecordingBinding>(timeline);
        auto ip = std::make_unique<RecordingIpApp>();
        // The plain pointers are taken before ownership moves into the app. They let a test reach
        // the recorders and are valid as long as the app lives.
        device = binding.get();
        ip_app = ip.get();
        app = std::make_unique<HiddenApp>(std::move(binding), std::move(ip));
        // Comes after the settings above are written, so that the app starts from them.
        app->load_settings();
        // A wait becomes a timeline step such as "w500" instead of a real delay, so the tests run
        // without sleeping and can check where each wait falls.
        app->processor().set_wait(
            [this](DWORD ms) { timeline.push_back("w" + std::to_string(ms)); });
        app->dispatcher().set_event_sink([this](bool ip_record, DWORD code, DWORD parameter,
                                                DWORD value, const void* data, std::size_t bytes) {
            std::string step = (ip_record ? "I" : "P") + command_step(code, parameter);
            // A value of 0 adds no suffix, so "P118/0" stands for an event whose value is 0.
            if (value) step += ":v" + std::to_string(value);
            timeline.push_back(step);
            // Keeps the data of the latest event that carried some; an event without data leaves
            // the earlier bytes in place.
            if (data && bytes) event_data.assign(static_cast<const char*>(data), bytes);
        });
        // The sink captures this fixture, so it must not stay installed after the fixture is gone.
        set_log_sink([this](const std::string& line) { log.push_back(line); });
    }
    // Runs before the members are destroyed, so lines logged while the app shuts down no longer
    // reach the log vector.
    ~CallControlTest() override { set_log_sink(nullptr); }

    // Sends one client request as WM_COPYDATA. The kind in the first field says whether it comes
    // from a PSTN or an IP client, and the window procedure's result is the client's answer.
    LRESULT request(DWORD cls, DWORD command = 0, DWORD parameter = 0, bool ip = false,
                    const std::string& text = {}) {
        const CommandBlock b = make_text_block(cls, command, parameter, text);
        // The block is a local variable, which is enough because the procedure is called directly
        // and returns before the block goes away. The cast is needed because lpData is not a
        // pointer to const.
        COPYDATASTRUCT cds{ip ? hidden_channel::kKindIpRequest : hidden_channel::kKindPstnRequest,
                           sizeof b, const_cast<CommandBlock*>(&b)};
        return app->handle(kWindow, WM_COPYDATA, kWindow, reinterpret_cast<LPARAM>(&cds));
    }
    LRESULT command(DWORD cmd, DWORD parameter = 0, bool ip = false, const std::string& text = {}) {
        return request(request_class::kCommand, cmd, parameter, ip, text);
    }
    LRESULT open(bool ip = false) { return request(request_class::kOpenPlug, 0, 0, ip); }
    LRESULT close(bool ip = false) { return request(request_class::kClosePlug, 0, 0, ip); }
    // Timer 8: the end of the open debounce.
    void end_debounce() { app->handle(kWindow, WM_TIMER, timer_id::kDebounceEnd, 0); }
    // Turns the device on from the menu, without a client, and ends the debounce that follows.
    void turn_on() {
        app->handle(kWindow, WM_COMMAND, menu_id::kTurnOn, 0);
        // A failed ASSERT leaves this helper but not the test that called it. Tests that depend on
        // the state check it again themselves.
        ASSERT_TRUE(app->processor().turned_on());
        end_debounce();
    }
    // Goes straight to the dispatcher, without a window message.
    void event(DWORD code, DWORD parameter = 0) { app->dispatcher().dispatch(code, parameter); }
    // A whole key stroke. Some digits act on the press and others on the release, so tests that
    // care about the difference send the two events separately.
    void key(DWORD digit) {
        event(de::kDtmf, digit);
        event(de::kDtmfEnd, digit);
    }
    // Delivers the bytes of a long event, with the event code in the first field. The tests then
    // send wm_user2::kMessage with the same code to have them handled.
    void long_event_data(DWORD code, const std::vector<std::uint8_t>& data) {
        COPYDATASTRUCT cds{code, static_cast<DWORD>(data.size()),
                           const_cast<std::uint8_t*>(data.data())};
        app->handle(kWindow, WM_COPYDATA, kWindow, reinterpret_cast<LPARAM>(&cds));
    }

    // Counts the lines that contain the text, so part of a line is enough, and a line that
    // contains it twice counts once.
    unsigned logged(const std::string& text) const {
        return static_cast<unsigned>(
            std::count_if(log.begin(), log.end(),
                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    unsigned sent(DWORD command) const {
        // The slash ends the number: without it, 14 would also match "140/1". Waits and events
        // begin with a letter and so never match.
        const std::string prefix = std::to_string(command) + "/";
        return static_cast<unsigned>(std::count_if(
            timeline.begin(), timeline.end(),
            [&](const std::string& s) { return s.compare(0, prefix.size(), prefix) == 0; }));
    }
    // Compares whole steps: "10/0" does not match "P10/0" or "10/01".
    bool has(const std::string& step) const {
        return std::find(timeline.begin(), timeline.end(), step) != timeline.end();
    }
    // The timeline from the first `from` on, `n` steps.
    Timeline from(const std::string& first, std::size_t n) const {
        // If the first step is absent the result is empty, and near the end of the timeline it may
        // have fewer than n steps. Either way a comparison with a full list fails.
        auto it = std::find(timeline.begin(), timeline.end(), first);
        Timeline out;
        for (; it != timeline.end() && out.size() < n; ++it) out.push_back(*it);
        return out;
    }
    std::string tip() const { return app->tray().tip(); }
    DWORD pstn_state() const { return app->state().pstn_call_state; }
    DWORD ip_state() const { return app->state().ip_call_state; }

    mv::testing::ScopedTestRoot root;
    Timeline timeline;
    std::string event_data;
    std::vector<std::string> log;
    RecordingBinding* device = nullptr;
    RecordingIpApp* ip_app = nullptr;
    // Declared last and so destroyed first, while the timeline that the binding refers to still
    // exists.
    std::unique_ptr<HiddenApp> app;
};

// ---- Opening and closing ----------------------------------------------------

TEST_F(CallControlTest, SecondPstnOpenRestartsTheDebounceWithoutOpeningAgain) {
    ASSERT_EQ(open(), kOpened);
    EXPECT_EQ(sent(wave_command::kOpenCom), 1u);
    EXPECT_EQ(logged(" ==================>>> Start debouncing <<<================="), 1u);
    EXPECT_EQ(open(), kOpened);
    EXPECT_EQ(sent(wave_command::kOpenCom), 1u);
    EXPECT_EQ(logged(" ==================>>> Start debouncing <<<================="), 2u);
    // Counts the clients' opens, not the commands sent to the device.
    EXPECT_EQ(app->processor().open_count(), 2);
    EXPECT_TRUE(app->processor().debouncing());
}

// The device is closed by the close that brings the client count to zero. A further close still
// answers kClosed but sends nothing and leaves a log line.
TEST_F(CallControlTest, LastCloseClosesTheDeviceAndASecondCloseFindsItClosed) {
    ASSERT_EQ(open(), kOpened);
    EXPECT_EQ(close(), kClosed);
    EXPECT_EQ(sent(wave_command::kCloseCom), 1u);
    EXPECT_FALSE(app->processor().open_or_on());
    EXPECT_EQ(close(), kClosed);
    EXPECT_EQ(sent(wave_command::kCloseCom), 1u);
    EXPECT_EQ(logged("Hide *** Already closed !!! ***"), 1u);
}

// The client's answer depends on the kind of failure: -1 means busy, and another failure value
// ends as device closed. In each case no debounce starts.
TEST_F(CallControlTest, FirstOpenThatTheDeviceRefuses) {
    // The device error dialog that a failed open shows is not asked here.
    write_setting(Setting::ShowWarnings, 0);
    device->answers[wave_command::kOpenCom] = -1;
    EXPECT_EQ(open(), static_cast<LRESULT>(cmd_result::kBusy));
    EXPECT_FALSE(app->processor().debouncing());
    // A 16-bit negative answer is -1 too.
    device->answers[wave_command::kOpenCom] = 0xFFFF;
    EXPECT_EQ(open(), static_cast<LRESULT>(cmd_result::kBusy));
    // Any other failure is tried once more.
    device->answers[wave_command::kOpenCom] = 5;
    // The 5 stays in the answers map, so the second try gets it too and the open fails for good.
    EXPECT_EQ(open(), kDeviceClosed);
    EXPECT_FALSE(app->processor().debouncing());
    // A refused open must not leave a client counted, or a later close would be matched against an
    // open that never happened.
    EXPECT_EQ(app->processor().open_count(), 0);
    EXPECT_EQ(app->state().pstn_clients, 0);
}

// Checks the whole sequence that the first open sends: first the registry's own list of codes,
// then the built-in steps with their waits, then the values that come from settings.
TEST_F(CallControlTest, InitialisationAfterTheFirstOpenInItsOrder) {
    const std::string init = std::string(kMachinePrefix) + "PvHide32\\Initialization";
    // A total of 3 covers the indices 0 to 2. Code0 with Data0 gives "77/5", the zero Code1 sends
    // nothing, and Code2, which has no Data2, gives "93/0".
    write_setting(Setting::InitializationTotal, 3);
    reg_write_dword(HKEY_LOCAL_MACHINE, init.c_str(), "Code0", 77);
    reg_write_dword(HKEY_LOCAL_MACHINE, init.c_str(), "Data0", 5);
    reg_write_dword(HKEY_LOCAL_MACHINE, init.c_str(), "Code1", 0);  // skipped
    reg_write_dword(HKEY_LOCAL_MACHINE, init.c_str(), "Code2", 93);
    write_setting(Setting::ExtendedDeviceCapabilities, MASK_EXT_CAN_SET_TIMES_FOR_FLASH);
    write_setting(Setting::WaitBeforeDialingFlash, 0);  // counts as 10
    // The length is in milliseconds, while the device takes tens of them: 600 goes out as
    // "141/60".
    write_setting(Setting::WaitWhenDialingFlash, 600);
    write_setting(Setting::DefaultHeadsetSwitching, 2);

    ASSERT_EQ(open(), kOpened);
    const Timeline expected = {"77/5",   "93/0",   "w50",   "57/0",   "w50",    "137/128",
                               "w50",    "153/0",  "w50",   "169/0",  "141/60", "221/1",
                               "237/70", "199/95", "215/2", "142/15", "126/0",  "30/2"};
    // The slice has to match step for step, so an extra command or wait in between fails the test
    // just as a missing one does.
    EXPECT_EQ(from("77/5", expected.size()), expected);
    // The model and revision are asked afresh after OPEN_COM, before the list.
    const auto at = [&](const std::string& s) {
        // The position of a step's first appearance; a step that is absent gets the timeline's
        // size, one past the last position.
        return std::find(timeline.begin(), timeline.end(), s) - timeline.begin();
    };
    EXPECT_LT(at("4160/0"), at("1/0"));
    EXPECT_LT(at("17/0"), at("77/5"));
    // The dial timing follows what was sent.
    EXPECT_EQ(app->processor().dial_timing().wait_before_flash, 10u);
    EXPECT_EQ(app->processor().dial_timing().flash_length, 600u);
    EXPECT_EQ(app->processor().dial_timing().pause, 2000u);

    // A second open runs none of it.
    timeline.clear();
    ASSERT_EQ(open(), kOpened);
    EXPECT_FALSE(has("57/0"));
}

// Windows numbers its wave and mixer devices from 0, so 0 cannot mean "none". A device that is not
// found is stored as all ones and reported to clients of both kinds as -1.
TEST_F(CallControlTest, DeviceNumbersThatAreNotFoundAreNeverDeviceZero) {
    // No wave driver and no IP bridge device in this session.
    ASSERT_EQ(open(), kOpened);
    for (const Setting s :
         {Setting::WaveOutDriverId, Setting::WaveInDriverId, Setting::MixerDriverId})
        EXPECT_EQ(read_setting(s), 0xFFFFFFFFu);
    // Twice because the wave output and the wave input are looked up separately.
    EXPECT_EQ(logged("!ERROR-Wave-Driver not found !!!"), 2u);
    EXPECT_EQ(logged("!ERROR-Mixer-Driver not found !!!"), 1u);
    ASSERT_EQ(open(true), kOpened);
    for (const bool ip : {false, true})
        for (const DWORD c : {cc::kWaveInDevice, cc::kWaveOutDevice, cc::kMixerDevice})
            EXPECT_EQ(command(c, 0, ip), -1) << c << (ip ? " IP" : " PSTN");
}

TEST_F(CallControlTest, LogLineOfAnyClassIsWrittenAsItIs) {
    // The class says open, but the log command is recognised first: the text is written, the
    // answer is 0 and the device stays closed.
    EXPECT_EQ(request(request_class::kOpenPlug, cc::kLogLine, 0, false, "PvTsp32 hello"), 0);
    EXPECT_EQ(logged("PvTsp32 hello"), 1u);
    EXPECT_FALSE(app->processor().open_or_on());
}

// ---- Commands ---------------------------------------------------------------

TEST_F(CallControlTest, SwitchingOfTheIpLine) {
    ASSERT_EQ(open(true), kOpened);
    struct Case {
        DWORD command;
        bool ip;
        std::string sent;
    };
    const Case cases[] = {
        {26, true, "10/0"}, {106, true, "10/0"}, {10, true, "10/0"},  {122, true, "58/0"},
        {42, true, "58/0"}, {74, true, "58/0"},  {26, false, "26/0"}, {122, false, "122/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        timeline.clear();
        command(c.command, 0, c.ip);
        // Compares the whole timeline, so the replaced command may not be sent alongside its
        // replacement.
        EXPECT_EQ(timeline, Timeline{c.sent});
    }
    timeline.clear();
    // Dialling and the event mask are refused to an IP client: nothing reaches the device, and
    // each leaves its own log line.
    command(dc::kDial, 5, true);
    command(dc::kEventMask, 1, true);
    EXPECT_TRUE(timeline.empty());
    EXPECT_EQ(logged(" **** Ignoring DIAL command (IP) ****"), 1u);
    EXPECT_EQ(logged(" **** Ignoring command (IP) ****"), 1u);
    // An IP client gets its own capability word, not the capabilities written to the settings in
    // the fixture.
    EXPECT_EQ(command(dc::kQueryCapabilities, 0, true), static_cast<LRESULT>(CAPS_WORD_IP_CLIENT));
}

// Walks through the owner rules in one sequence, so each row starts from the owner that the row
// before it left.
TEST_F(CallControlTest, OwnerRules) {
    struct Step {
        DWORD set;
        DWORD owner_after;
    };
    const Step steps[] = {
        {1, 1}, {2, 1},                  // an owner is set: another changes nothing
        {0, 0}, {2, 2},                  // 0 clears it
        {3, 3}, {3, 3},                  // suspended, twice
        {4, 2},                          // restored
        {4, 2},                          // nothing to restore
        {9, 2}, {0, 0}, {9, 0}, {4, 0},  // no such owner
    };
    // With owner 2, the first 3 suspends it and the second 3 must not overwrite the remembered 2,
    // so 4 brings 2 back. After the 0 near the end nothing is remembered, and 4 leaves the owner
    // at 0.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.set);
        command(cc::kSetOwner, s.set);
        EXPECT_EQ(command(cc::kGetOwner), static_cast<LRESULT>(s.owner_after));
    }
}

// Nothing opens the device here, so each of these commands has to be refused before a digit goes
// out.
TEST_F(CallControlTest, CommandsThatNeedTheDeviceOpen) {
    EXPECT_EQ(command(cc::kDialDigits, 0, false, "123"), kDeviceClosed);
    EXPECT_EQ(logged("!**** ERROR (Dial 123) - device closed !"), 1u);
    EXPECT_EQ(command(cc::kMakeCall, 0, false, "5"), kDeviceClosed);
    EXPECT_EQ(command(cc::kAnswer), kDeviceClosed);
    EXPECT_EQ(command(cc::kHangUp), kDeviceClosed);
    EXPECT_EQ(logged("!**** ERROR (hangup) - device closed !"), 1u);
    EXPECT_EQ(command(cc::kGenerateCallerId, 0, false, "x"), kDeviceClosed);
    EXPECT_EQ(sent(dc::kDial), 0u);
}

TEST_F(CallControlTest, PartAndSerialNumberReachThePstnRecord) {
    // Without an answer both are not available.
    ASSERT_EQ(open(), kOpened);
    EXPECT_EQ(command(dc::kQueryPartSerial), 0);
    EXPECT_TRUE(has("P227/28"));
    // Each text has 13 characters and a null byte: 2 x 14 = 28. The explicit length is needed
    // because a plain literal would end at the first null.
    EXPECT_EQ(event_data, std::string("Not available\0Not available\0", 28));

    // The device's reply lies in the long-event buffer.
    device->hooks[dc::kQueryPartSerial] = [this] {
        std::lock_guard lock(app->state().buffers_mutex);
        EventData& e = app->state().long_event;
        // The first 15 characters are the serial number, shown in groups of 4, 6 and 5. The other
        // 10 are the part number, shown in pairs.
        std::memcpy(e.data, "1234567890ABCDEAABBCCDDEE", 25);
        e.length = 25;
    };
    // The query's own number as the answer goes with a reply in the buffer; the default 0 above
    // led to "Not available".
    device->answers[dc::kQueryPartSerial] = static_cast<LONG>(dc::kQueryPartSerial);
    timeline.clear();
    EXPECT_EQ(command(dc::kQueryPartSerial), 0);
    EXPECT_EQ(logged(" Part-Number: AA-BB-CC-DD-EE"), 1u);
    EXPECT_EQ(logged(" Serial-Number: 1234-567890-ABCDE"), 1u);
    EXPECT_TRUE(has("P227/33"));
    // The part number comes first here although it is last in the reply: 14 + 1 bytes, then 17 +
    // 1, gives the 33 of the event.
    EXPECT_EQ(event_data, std::string("AA-BB-CC-DD-EE\0"
                                      "1234-567890-ABCDE\0",
                                      33));

    // Known texts are not asked again.
    timeline.clear();
    command(dc::kQueryPartSerial);
    // 49 is the query itself. Its absence shows that the texts came from what was kept, not from
    // the device.
    EXPECT_FALSE(has("49/0"));
}

// ---- Dial strings, calls and hang-up ----------------------------------------

TEST_F(CallControlTest, DialStringOfAClientWithItsWaits) {
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    // Clears away what the open and the end of the debounce recorded, so that the list below holds
    // the dialling alone.
    timeline.clear();
    EXPECT_EQ(command(cc::kDialDigits, 0, false, "1,!2"), 0);
    // No analysis after the digits of 4240.
    EXPECT_EQ(timeline,
              (Timeline{"140/1", "w195", "w2000", "140/26", "w1415", "140/2", "w195", "w30"}));
    EXPECT_EQ(logged(" **** Dial 1,!2"), 1u);
}

// Follows a call from making it to hanging up: the line is seized with 106, the digit is dialled,
// and the hang-up undoes the seizure. Owner and call state have to change together with it.
TEST_F(CallControlTest, PstnCallAndItsHangUp) {
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    timeline.clear();
    EXPECT_EQ(command(cc::kMakeCall, 0, false, "5"), 0);
    // The wait of 500 between taking the line and the first digit is part of the contract: a digit
    // sent before it would come too soon after the switching.
    EXPECT_EQ(timeline, (Timeline{"106/0", "w500", "140/5", "w195", "w30", "140/31"}));
    EXPECT_EQ(pstn_state(), call_state::kConnected);
    EXPECT_EQ(app->processor().owner(), cc::kOwnerPstn);

    timeline.clear();
    EXPECT_EQ(command(cc::kHangUp), 0);
    // The release after 106 is 10; on hook the line rests 800 ms; the idle
    // switching of a PSTN client is the default switching.
    EXPECT_EQ(timeline, (Timeline{"140/30", "w100", "10/0", "w800", "58/0"}));
    EXPECT_EQ(logged(" **** HangUpDevice(Normal) ****"), 1u);
    EXPECT_EQ(pstn_state(), call_state::kIdle);
    // The owner has to be released with the call; while one is set, naming another changes
    // nothing.
    EXPECT_EQ(app->processor().owner(), cc::kOwnerNone);
    // The debounce was ended before the call, so this one was started by the hang-up.
    EXPECT_TRUE(app->processor().debouncing());
}

// When the TAPI application goes away while someone is talking on the handset, the call must
// survive: neither the release nor the default switching may be sent.
TEST_F(CallControlTest, TapiApplicationClosedWhileTheSetIsOffHookKeepsTheCall) {
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    command(dc::kSwitchPhoneIpLineCanMute);
    // Set directly in the state, so that no off-hook event runs and adds steps of its own.
    app->state().handset_off_hook = true;
    timeline.clear();
    command(cc::kHangUpTapiClosed);
    EXPECT_EQ(logged(" **** Hang-Up Call - keep call alive ! ****"), 1u);
    // 10 is the release that a normal hang-up sends after 106.
    EXPECT_FALSE(has("10/0"));
    EXPECT_EQ(logged(" *&*&* Skipping DEFAULT_SWITCHING - Handset off-hook *&*&*"), 1u);
}

// The stop arrives from inside the dial command, through the replaced wait function, as it would
// from a client while the string is still running.
TEST_F(CallControlTest, AStopRequestEndsTheDialString) {
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    // A client stops the string while its second digit is dialled.
    int waits = 0;
    app->processor().set_wait([&](DWORD) {
        // One wait follows each digit, so the second wait comes after "2" has gone out. The string
        // then ends before "3", which leaves two dial commands.
        if (++waits == 2) command(cc::kStopDialString);
    });
    EXPECT_EQ(command(cc::kDialDigits, 0, false, "123"), 0);
    EXPECT_EQ(sent(dc::kDial), 2u);
    EXPECT_EQ(logged(" XXXXXX Hanging up while dialing XXXXXX"), 1u);
}

// The two calls mirror each other: a switching command, a wait of 200, then 4272 to hold the IP
// streams or 4273 to let them go again.
TEST_F(CallControlTest, HoldSwitchingWithAPstnCallOnly) {
    ASSERT_EQ(open(), kOpened);
    timeline.clear();
    app->processor().hold_switching(true, false);
    EXPECT_EQ(timeline, (Timeline{"106/0", "w200", "4272/0"}));
    EXPECT_TRUE(app->processor().ip_streams_held());
    timeline.clear();
    app->processor().hold_switching(false, true);
    EXPECT_EQ(timeline, (Timeline{"74/0", "w200", "4273/0"}));
    EXPECT_FALSE(app->processor().ip_streams_held());
}

// An IP call goes to the IP application as a request and not to the device as digits; the device
// only plays the tones.
TEST_F(CallControlTest, IpCallThroughTheIpApplication) {
    ASSERT_EQ(open(true), kOpened);
    end_debounce();
    app->state().handset_off_hook = true;  // the set hears the tones at once
    timeline.clear();
    EXPECT_EQ(command(cc::kMakeCall, 0, true, "T5551234"), 0);
    // An ASSERT, because the next line takes the last request and needs one to be there.
    ASSERT_EQ(ip_app->count(ip_command::kCall), 1u);
    // The leading "T" of the dial string is not passed on.
    EXPECT_EQ(ip_app->requests.back().text, "5551234");
    EXPECT_EQ(ip_state(), call_state::kConnected);
    EXPECT_TRUE(has("76/0"));  // the connecting tone

    // A non-zero answer means the call was refused: the client gets 256, the log the code in
    // hexadecimal, and the set hears the reorder tone.
    ip_app->answers[ip_command::kCall] = 5;
    timeline.clear();
    EXPECT_EQ(command(cc::kMakeCall, 0, true, "42"), 256);
    EXPECT_EQ(logged("!**** MakeCall err=00000005"), 1u);
    EXPECT_TRUE(has("60/0"));  // reorder
}

// ---- Tones -------------------------------------------------------------------

TEST_F(CallControlTest, TonesPlayByTheDevicesGeneratorOnlyWithTheSetOffHook) {
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    const std::pair<DWORD, const char*> tones[] = {{tone::kDial, "12/0"},
                                                   {tone::kBusy, "44/0"},
                                                   {tone::kRingback, "28/0"},
                                                   {tone::kReorder, "60/0"},
                                                   {tone::kConnecting, "76/0"}};
    for (const auto& [t, step] : tones) {
        SCOPED_TRACE(t);
        app->state().handset_off_hook = false;
        timeline.clear();
        // The device gets nothing, yet current_tone() already names the tone.
        app->processor().play_tone(t);
        EXPECT_TRUE(timeline.empty()) << "only remembered while on hook";
        EXPECT_EQ(app->processor().current_tone(), static_cast<LONG>(t));

        app->state().handset_off_hook = true;
        app->processor().play_tone(t);
        EXPECT_EQ(timeline, Timeline{step});
        EXPECT_EQ(app->processor().current_tone(), static_cast<LONG>(t));
    }
    timeline.clear();
    // The last tone of the loop is still playing here, which gives the stop something to end.
    app->processor().stop_tone();
    EXPECT_EQ(timeline, Timeline{"124/0"});
    EXPECT_FALSE(app->processor().tone_playing());
}

// The first play starts a repeat and the second play ends it, so the same call works as a switch.
// Between the two, timer 5 counts the ticks.
TEST_F(CallControlTest, CallWaitingToneRepeatsUntilPlayedAgain) {
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    app->state().handset_off_hook = true;
    timeline.clear();
    app->processor().play_tone(tone::kCallWaiting);
    EXPECT_EQ(timeline, Timeline{"92/0"});
    EXPECT_EQ(app->state().repeat_tone, static_cast<LONG>(tone::kCallWaiting));
    // Ten ticks of timer 5 play it again.
    timeline.clear();
    // Nine ticks stay silent and the tenth, below, plays the tone, so an error of one tick either
    // way is noticed.
    for (int i = 0; i < 9; ++i) app->handle(kWindow, WM_TIMER, timer_id::kRepeatTone, 0);
    EXPECT_TRUE(timeline.empty());
    app->handle(kWindow, WM_TIMER, timer_id::kRepeatTone, 0);
    EXPECT_EQ(timeline, Timeline{"92/0"});

    timeline.clear();
    app->processor().play_tone(tone::kCallWaiting);
    EXPECT_EQ(logged(" And stopped playing call-waiting tone..."), 1u);
    EXPECT_EQ(app->state().repeat_tone, -1);
    EXPECT_FALSE(app->processor().tone_playing());
    // Twenty ticks cover two full periods. The single "92/0" in the timeline is the second play
    // itself.
    for (int i = 0; i < 20; ++i) app->handle(kWindow, WM_TIMER, timer_id::kRepeatTone, 0);
    EXPECT_EQ(timeline, Timeline{"92/0"}) << "no repeat after the second";
}

TEST_F(CallControlTest, WithoutToneGenerationATonePlaysOnTheWaveOutput) {
    // Leaves out the tone generation bit, so the device cannot play the tone and the wave output
    // has to be used.
    write_setting(Setting::DeviceCapabilities, CAPS_HAS_LINE | CAPS_CONTROLS_LINE);
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    app->state().handset_off_hook = true;
    // Another stream plays on the wave driver: refused.
    device->answers[4232] = 1;
    app->processor().play_tone(tone::kDial);
    EXPECT_EQ(logged(" **** My Play TONE (with WAVE) (;T0)"), 1u);
    EXPECT_EQ(logged("!**** Can't Play TONE - Another is playing ***"), 1u);
    EXPECT_FALSE(app->processor().tone_playing());
    // No wave device: nothing plays, nothing counts as playing.
    device->answers.erase(4232);
    app->processor().play_tone(tone::kDial);
    EXPECT_EQ(logged("!ERROR - No wave driver !!! (00000000)"), 1u);
    EXPECT_FALSE(app->processor().tone_playing());
    EXPECT_FALSE(app->wav().playing());
}

// ---- Device events ----------------------------------------------------------

TEST_F(CallControlTest, RingWhileThePstnCallIsConnectedWritesNothing) {
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    app->state().ip_clients = 1;  // status tips are shown while IP clients hold the device
    timeline.clear();
    event(de::kRing);
    // 118 is the ring event, hexadecimal 76.
    EXPECT_EQ(timeline, Timeline{"P118/0"});
    EXPECT_EQ(pstn_state(), call_state::kOffering);
    EXPECT_EQ(tip(), "Incoming call on PSTN line...");

    command(dc::kSwitchPhoneIpLineCanMute);  // answered on the device
    ASSERT_EQ(pstn_state(), call_state::kConnected);
    timeline.clear();
    event(de::kRing);
    EXPECT_TRUE(timeline.empty());
}

// The timeout setting counts ticks of the ring timer. With 2, the first tick leaves the call
// offered and the second ends it, releases the owner and hides the tip.
TEST_F(CallControlTest, RingsThatStopEndTheOfferedCall) {
    write_setting(Setting::IncomingRingsTimeout, 2);
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    event(de::kRing);
    ASSERT_EQ(pstn_state(), call_state::kOffering);
    ASSERT_EQ(app->processor().owner(), cc::kOwnerPstn);
    app->handle(kWindow, WM_TIMER, timer_id::kRingTimeout, 0);
    EXPECT_EQ(pstn_state(), call_state::kOffering);
    app->handle(kWindow, WM_TIMER, timer_id::kRingTimeout, 0);
    EXPECT_EQ(pstn_state(), call_state::kIdle);
    EXPECT_EQ(app->processor().owner(), cc::kOwnerNone);
    EXPECT_FALSE(app->tray().tip_visible());
}

TEST_F(CallControlTest, EventsOfAMissingLineAreDropped) {
    write_setting(Setting::PstnLineExists, 0);
    // The fixture has already loaded the settings, so the live state has to be changed along with
    // the stored one.
    app->state().pstn_line_exists = 0;
    ASSERT_EQ(open(), kOpened);
    timeline.clear();
    event(de::kRing);
    EXPECT_TRUE(timeline.empty());
    // The log shows the code in hexadecimal: 76 is the 118 of a ring.
    EXPECT_EQ(logged("!***** Ignoring event (;E00000076) because there is NO LINE ! *****"), 1u);
}

// A digit whose origin bit marks the line comes from the far end, so it must not be taken as
// dialling on the set. It is passed on to both records and starts no request.
TEST_F(CallControlTest, DtmfWithItsOriginReachesThePstnRecordAndDialsNothing) {
    turn_on();  // the IP line is active
    timeline.clear();
    event(de::kDtmf, de::kOriginLineBit | 5);
    // The PSTN record carries the origin as the value 2; the IP record gets the bare digit.
    EXPECT_EQ(timeline, (Timeline{"P64/5:v2", "I64/5"}));
    EXPECT_EQ(ip_app->count(ip_command::kValidate), 0u);
    EXPECT_EQ(ip_app->count(ip_command::kCall), 0u);
    EXPECT_EQ(ip_app->count(ip_command::kDigits), 0u);
    // The release takes the digit of the press.
    timeline.clear();
    // Sent with 0 on purpose: both the digit 5 and its origin have to come from the press before
    // it.
    event(de::kDtmfEnd, 0);
    EXPECT_EQ(timeline, (Timeline{"P95/5:v2", "I95/5"}));
}

TEST_F(CallControlTest, CallerIdIsShownLoggedAndWritten) {
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    app->state().ip_clients = 1;  // status tips are shown while IP clients hold the device
    // An MDMF message: type 0x80 and length 15, then a name field (7) of 4 characters and a number
    // field (2) of 7. That is 6 + 9 = 15 bytes after the two of the header, 17 in all.
    const std::vector<std::uint8_t> mdmf = {0x80, 15,  7,   4,   'J', 'O', 'H', 'N', 2,
                                            7,    '5', '5', '5', '1', '2', '3', '4'};
    long_event_data(de::kCallerId, mdmf);
    timeline.clear();
    app->handle(kWindow, wm_user2::kMessage, de::kCallerId, 0);
    // Printable bytes are logged as characters and the others in hexadecimal brackets.
    EXPECT_EQ(logged("Hide Caller-ID: [80][0F][07][04]JOHN[02][07]5551234"), 1u);
    EXPECT_EQ(app->dispatcher().pstn_caller_text(), "JOHN at 5551234");
    EXPECT_EQ(tip(), "Incoming call from [JOHN at 5551234] on PSTN line...");
    ASSERT_FALSE(timeline.empty());
    EXPECT_EQ(timeline.front(), "P225/17");
    EXPECT_EQ(event_data, std::string(mdmf.begin(), mdmf.end()));
    // Before the first ring it starts the call, and the call keeps the
    // caller through its rings.
    EXPECT_EQ(pstn_state(), call_state::kOffering);
    event(de::kRing);
    EXPECT_EQ(app->dispatcher().pstn_caller_text(), "JOHN at 5551234");

    // A bare header of two bytes with no fields is an error: it is logged with its length and no
    // event is written.
    long_event_data(de::kCallerId, {0x80, 0});
    timeline.clear();
    app->handle(kWindow, wm_user2::kMessage, de::kCallerId, 0);
    EXPECT_EQ(logged(" *** Error in Caller-ID - Length=2 ***"), 1u);
    EXPECT_TRUE(timeline.empty());
}

// While the debounce runs, hook events update the hook state but are not written to the clients.
// An on-hook is remembered and written when the debounce ends.
TEST_F(CallControlTest, HookEventsWhileDebouncingOnlyKeepTheHook) {
    ASSERT_EQ(open(), kOpened);
    timeline.clear();
    event(de::kOffHook);
    EXPECT_TRUE(app->state().handset_off_hook);
    EXPECT_EQ(logged(" *&*&*&*&*&*&* OFF_HOOK while debouncing *&*&*&*&*&*&*"), 1u);
    event(de::kOnHook);
    EXPECT_FALSE(app->state().handset_off_hook);
    // This flag is what the end of the debounce looks at.
    EXPECT_TRUE(app->processor().on_hook_during_debounce());
    EXPECT_TRUE(timeline.empty());
    // The debounce's end makes up the on-hook.
    end_debounce();
    // 98 is the on-hook event, held back until now.
    EXPECT_TRUE(has("P98/0"));
}

// No client holds the device here, so a plugged headset takes over from the set. Off-hook and
// digits of the set are then ignored.
TEST_F(CallControlTest, AnOverridingHeadsetHidesTheSet) {
    turn_on();
    event(de::kHeadset1In);
    EXPECT_EQ(tip(), "Headset plugged in...");
    EXPECT_TRUE(has("30/0"));
    timeline.clear();
    event(de::kOffHook);
    // Hexadecimal 63 is the 99 of an off-hook.
    EXPECT_EQ(logged("!***** Ignoring event (;E00000063) because headset is IN ! *****"), 1u);
    // The event is hidden from the clients, but the hook state must still follow the handset.
    EXPECT_TRUE(app->state().handset_off_hook);
    key(5);
    EXPECT_TRUE(timeline.empty());
}

// Whether a headset overrides the set depends on who holds the device, and the setting alone does
// not decide it. The ringing command serves as the probe: 20/0 is sent when the set is in use and
// suppressed when the headset has taken over.
TEST_F(CallControlTest, TheHeadsetOverridesByTheOneTestEverywhere) {
    // A PSTN client holds the device: a headset never overrides the set,
    // whatever the setting says, so the set still rings.
    write_setting(Setting::HeadsetOverridesSet, 1);
    ASSERT_EQ(open(), kOpened);
    end_debounce();
    event(de::kHeadset1In);
    EXPECT_FALSE(has("30/0"));
    timeline.clear();
    command(dc::kStartRingingSet);
    EXPECT_TRUE(has("20/0"));
    EXPECT_EQ(logged(" ***** Ignoring command because headset is IN ! *****"), 0u);
    // An ASSERT, because the second half needs a device without clients.
    ASSERT_EQ(close(), kClosed);

    // Turned on without clients a headset overrides with the setting off;
    // the end of the debounce finds it plugged in while the handset is off
    // hook, so a later on-hook is not hidden.
    write_setting(Setting::HeadsetOverridesSet, 0);
    // The end of the debounce asks the device for hook and headset, so the answers have to be in
    // place before turn_on().
    device->answers[dc::kQueryHookStatus] = 1;     // off hook
    device->answers[dc::kQueryHeadsetStatus] = 8;  // a headset
    timeline.clear();
    turn_on();
    EXPECT_TRUE(has("30/0"));
    EXPECT_EQ(tip(), "Headset plugged in...");
    EXPECT_TRUE(app->dispatcher().headset_in_while_off_hook());
    timeline.clear();
    command(dc::kStartRingingSet);
    EXPECT_FALSE(has("20/0"));
    event(de::kOnHook);
    // The log was never cleared and the text matches the form for events as well as the one for
    // commands, so a count of 1 also shows that the on-hook was not ignored.
    EXPECT_EQ(logged("because headset is IN"), 1u);  // only the ringing command
}

// A request to an IP application whose window is gone closes a device that
// was on only for the IP line; one that a client holds stays as it is.
TEST_F(CallControlTest, AMissingIpApplicationTurnsOffADeviceNoClientHolds) {
    turn_on();
    // Repeated here because a failed ASSERT inside turn_on() would not stop this test.
    ASSERT_TRUE(app->processor().turned_on());
    ip_app->gone = true;
    timeline.clear();
    EXPECT_EQ(app->ip_app().request(ip_command::kHeadsetState, 0),
              static_cast<LRESULT>(cmd_result::kIpAppMissing));
    EXPECT_FALSE(app->processor().turned_on());
    EXPECT_EQ(app->processor().open_count(), 0);
    // 4161 is the close command of the device.
    EXPECT_TRUE(has("4161/0")) << "the device is closed";
    EXPECT_EQ(logged(" Internal PSTN CLOSE_PLUG Command (IP-Telephony application missing)"), 1u);
    // Closing from within a failed request must not leave the processor marked as busy.
    EXPECT_FALSE(app->processor().busy());
    // Closed: a second request changes nothing.
    timeline.clear();
    app->ip_app().request(ip_command::kHeadsetState, 0);
    EXPECT_FALSE(has("4161/0"));

    ip_app->gone = false;
    turn_on();
    // Now a client holds the device in addition to the menu, which is the difference that keeps it
    // open.
    ASSERT_EQ(open(), kOpened);
    ip_app->gone = true;
    timeline.clear();
    app->ip_app().request(ip_command::kHeadsetState, 0);
    EXPECT_FALSE(has("4161/0")) << "a client holds the device";
    EXPECT_TRUE(app->processor().turned_on());
    // Turning on from the menu is not counted as an open, so one client gives 1.
    EXPECT_EQ(app->processor().open_count(), 1);
}

// Lifting the handset with the IP line as default makes that line the owner and connects it, plays
// the dial tone and tells both records.
TEST_F(CallControlTest, OffHookOnTheIpLineGivesTheDialTone) {
    turn_on();
    timeline.clear();
    event(de::kOffHook);
    EXPECT_EQ(tip(), "IP line, dial '#' to switch to PSTN line, dial '*' for a PC-to-PC call...");
    EXPECT_TRUE(has("P99/2"));
    EXPECT_TRUE(has("I99/2"));
    EXPECT_EQ(ip_state(), call_state::kConnected);
    EXPECT_TRUE(has("12/0"));  // dial tone
    EXPECT_EQ(app->processor().owner(), cc::kOwnerIp);
}

TEST_F(CallControlTest, LinesSwitchingDigitMovesAPstnCallToTheIpLine) {
    // Written before turning on, so that lifting the handset takes the PSTN line.
    app->state().default_handler_is_ip = 0;
    turn_on();
    timeline.clear();
    event(de::kOffHook);
    EXPECT_EQ(tip(), "PSTN line, dial '#' to switch to IP line...");
    ASSERT_TRUE(has("106/0"));
    ASSERT_EQ(pstn_state(), call_state::kConnected);

    timeline.clear();
    event(de::kDtmf, 15);  // '#' pressed: kept for the release
    // The press alone must not switch: the switching waits for the release.
    EXPECT_TRUE(timeline.empty());
    event(de::kDtmfEnd, 15);
    // The order matters: the PSTN record is told first, then the device switches to the IP line
    // with 10, then the IP record is told, and the dial tone comes last, each 160 ms apart.
    EXPECT_EQ(timeline, (Timeline{"P4337/1", "w160", "10/0", "w160", "I4336/2", "w160", "12/0"}));
    EXPECT_EQ(pstn_state(), call_state::kIdle);
    EXPECT_EQ(ip_state(), call_state::kConnected);
    EXPECT_EQ(tip(), "IP line, dial '#' to switch to PSTN line, dial '*' for a PC-to-PC call...");
}

// The menu entry works by keying the configured digit on the user's behalf, so it must follow the
// setting and not assume '#'.
TEST_F(CallControlTest, TheMenuKeysTheConfiguredLinesSwitchingDigit) {
    struct Case {
        const char* digit;
        DWORD value;
    };
    const Case cases[] = {{"#", 15}, {"!", 33}, {"*", 14}, {"5", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digit);
        write_setting_text(Setting::LinesSwitchingDigit, c.digit);
        app->state().default_handler_is_ip = 0;
        turn_on();
        event(de::kOffHook);
        ASSERT_EQ(pstn_state(), call_state::kConnected);

        timeline.clear();
        app->handle(kWindow, WM_COMMAND, menu_id::kSwitchToIp, 0);
        // The digit, held for 200 ms, moves the set to the IP line.
        EXPECT_EQ(from("w200", 3), (Timeline{"w200", "P4337/1", "w160"}));
        EXPECT_EQ(pstn_state(), call_state::kIdle);
        EXPECT_EQ(ip_state(), call_state::kConnected);
        // The last event handled is the release, which shows that the menu sent a full stroke.
        EXPECT_EQ(app->dispatcher().last_code(), de::kDtmfEnd);

        // Handset down and device off, so that the next digit starts from the same state as the
        // first.
        event(de::kOnHook);
        app->handle(kWindow, WM_COMMAND, menu_id::kTurnOff, 0);
        ASSERT_FALSE(app->processor().turned_on());
    }
}

TEST_F(CallControlTest, IpNumberDialledOnTheSet) {
    turn_on();
    event(de::kOffHook);
    // Drops the requests made by turning on and lifting the handset, so that index 0 below is the
    // validation.
    ip_app->requests.clear();
    // 14 is the '*' key, which becomes the dot of the number: the keys give "0115.2".
    for (DWORD d : {0u, 1u, 1u, 5u, 14u, 2u}) key(d);
    EXPECT_EQ(tip(), "Dialing '0115.2' on IP line, press '#' to start the call");
    EXPECT_EQ(app->dispatcher().ip_digits(), "0115.2");
    // With digits already dialled, '#' starts the call instead of changing lines, and it does so
    // on the press.
    event(de::kDtmf, 15);  // the start-dialing digit
    ASSERT_EQ(ip_app->count(ip_command::kValidate), 1u);
    // The prefix "011" shows in the tip and in the collected digits, but it is removed before the
    // number is validated and called.
    EXPECT_EQ(ip_app->requests[0].text, "5.2");  // "011" is not dialled
    ASSERT_EQ(ip_app->count(ip_command::kCall), 1u);
    EXPECT_EQ(ip_app->requests.back().text, "5.2");
}

// A validation that answers "no dialling rules" leads to a question to the user, and no call is
// made whatever the number was.
TEST_F(CallControlTest, NoDiallingRulesAsksForTheWizard) {
    turn_on();
    event(de::kOffHook);
    ip_app->answers[ip_command::kValidate] = ip_command::kNoDiallingRules;
    // The answer has to be queued before the box opens, because the box is shown from within the
    // key event below.
    ui::automation::push_message_box_answer(IDNO);
    // One digit is needed: without it '#' would be the digit that switches lines.
    key(7);
    event(de::kDtmf, 15);
    const auto boxes = ui::automation::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text,
        "Sorry - No dialing rules defined !\n\nDo you want to run the dialing rules wizard ?");
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_YESNO | MB_ICONERROR));
    EXPECT_EQ(ip_app->count(ip_command::kCall), 0u);
}

// A non-zero answer to the validation refuses the number: the user sees the error and hears
// reorder, and the call request is never sent.
TEST_F(CallControlTest, RefusedIpNumberPlaysReorder) {
    turn_on();
    event(de::kOffHook);
    ip_app->answers[ip_command::kValidate] = 1;
    key(7);
    timeline.clear();
    event(de::kDtmf, 15);
    EXPECT_EQ(tip(), "Error calling '7' on IP line...");
    EXPECT_TRUE(has("60/0"));
    EXPECT_EQ(ip_app->count(ip_command::kCall), 0u);
}

// ---- IP events --------------------------------------------------------------

TEST_F(CallControlTest, IpEventsMoveTheIpCall) {
    turn_on();
    EventData e;
    e.code = ip_event::kIncomingCall;
    timeline.clear();
    app->dispatcher().dispatch_ip(e);
    EXPECT_EQ(ip_state(), call_state::kOffering);
    EXPECT_TRUE(has("20/0"));  // the set rings
    EXPECT_TRUE(has("I118/0"));

    // Withdrawn while offering: written as it is.
    e.code = ip_event::kWithdrawn;
    e.parameter = 9;
    timeline.clear();
    app->dispatcher().dispatch_ip(e);
    EXPECT_EQ(ip_state(), call_state::kIdle);
    // The parameter 9 is not passed on; the record gets 0.
    EXPECT_TRUE(has("I4192/0"));

    // Withdrawn once connected: the call failed.
    event(de::kOffHook);
    ASSERT_EQ(ip_state(), call_state::kConnected);
    timeline.clear();
    // The same event as before, still the withdrawal; the call state alone makes the result 107
    // instead of 4192.
    app->dispatcher().dispatch_ip(e);
    EXPECT_TRUE(has("I107/0"));
    EXPECT_EQ(ip_state(), call_state::kIdle);

    e.code = ip_event::kInProgress;
    e.parameter = 0;
    std::strcpy(reinterpret_cast<char*>(e.data), "ringing");
    // The length counts the seven characters without the terminator.
    e.length = 7;
    app->dispatcher().dispatch_ip(e);
    EXPECT_EQ(tip(), "Call in progress (ringing) ...");
}

}  // namespace
}  // namespace mv::hidden
