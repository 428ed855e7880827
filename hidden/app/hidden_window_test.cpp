// The window procedure of the hidden window, called directly with a device
// binding and an IP-telephony application that the tests control.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_command_codes.h"
#include "common/event_record.h"
#include "common/hidden_channel.h"
#include "common/os_class.h"
#include "common/system_commands.h"
#include "common/wm_user2_codes.h"
#include "hidden/app/hidden_app.h"
#include "hidden/app/startup.h"
#include "hidden/hardware_setup/kernel_driver_keys.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "platform/sysinfo/os_version.h"
#include "platform/sysinfo/session_user.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/message_box.h"

namespace mv::hidden {
namespace {

// Sends messages to the application's handle on the calling thread and checks four things: the
// returned value, the application state, the saved settings and what reached the device or the
// log. A test scripts the two doubles through their answers, hooks and presence flag, sends
// something through the fixture's copydata, request or user2, then reads back what was recorded.
// start_app builds a new application with new doubles, so scripts set before it are lost and must
// be set again. For the hidden window itself kWindow is a plain number that handle is given; no
// window is created for it.
constexpr HWND kWindow = 0x00C0FFEE;
constexpr LRESULT kOpened = cmd_result::kOpened;
constexpr LRESULT kClosed = cmd_result::kClosed;
constexpr LRESULT kBusy = cmd_result::kBusy;
constexpr LRESULT kDeviceClosed = cmd_result::kDeviceClosed;

// A binding that records what it was sent and answers as told: by default
// 0, and "no reply" (-1: no handset off hook, no headset) to the status
// queries.
class TestBinding : public DeviceBinding {
  public:
    // Records first, then runs the hook, then looks up the answer. A hook can therefore set or
    // change the answer to the very command that triggered it, and can send a nested request that
    // finds the outer command already recorded. A hook stays set until erased, so a nested request
    // that reaches the same command would run it again.
    LONG send(DWORD command, DWORD parameter) override {
        sent.push_back({command, parameter});
        if (auto it = hooks.find(command); it != hooks.end()) it->second();
        if (auto it = answers.find(command); it != answers.end()) return it->second;
        switch (command) {
            case device_command::kQueryHookStatus:
            case device_command::kQueryHeadsetStatus:
            case device_command::kQueryRegister40:
            case device_command::kQueryRegister56:
            case device_command::kQueryRegister72:
            case device_command::kQueryRegister88:
                return -1;
            default:
                return 0;
        }
    }
    // Compares the command only; the parameter plays no part, so a test that cares about it looks
    // at sent itself.
    unsigned count(DWORD command) const {
        unsigned n = 0;
        for (const auto& s : sent) n += s.first == command;
        return n;
    }
    std::vector<std::pair<DWORD, DWORD>> sent;
    std::map<DWORD, LONG> answers;
    std::map<DWORD, std::function<void()>> hooks;
};

// An IP-telephony application that is there and answers as told.
class TestIpApp : public IpAppInterface {
  public:
    // 0 stands for an application that is not there, so window and installed change together
    // through the one flag.
    HWND window() const override { return present ? 0x0000BEEF : 0; }
    bool installed() const override { return present; }
    // Starting fails, so a test that clears present keeps the application absent until it sets the
    // flag itself.
    bool start() override { return false; }
    // The request is recorded even when the application is absent. Absence is checked before
    // answers, so a scripted answer has no effect while present is false. With nothing scripted,
    // open and close succeed and other commands answer 0.
    LRESULT request(DWORD command, DWORD parameter, const void*, std::size_t) override {
        requests.push_back({command, parameter});
        if (!present) return static_cast<LRESULT>(cmd_result::kIpAppMissing);
        if (auto it = answers.find(command); it != answers.end()) return it->second;
        if (command == ip_command::kOpen) return kOpened;
        if (command == ip_command::kClose) return kClosed;
        return 0;
    }
    bool present = true;
    std::vector<std::pair<DWORD, DWORD>> requests;
    std::map<DWORD, LRESULT> answers;
};

// Holds one application at a time together with the settings root and the captured log. The
// helpers wrap their arguments the way a client's message would carry them and hand back what
// handle returned, so a test can check the answer of a message directly.
class HiddenWindowTest : public ::testing::Test {
  protected:
    HiddenWindowTest() {
        // No countdown blocks the turn-on.
        write_setting(Setting::AutoStartReloadTimeout, 0);
        start_app();
        // Set after the first start, so that start's lines are not captured. A test that calls
        // start_app again does capture them, and clears the log if they could disturb its checks.
        set_log_sink([this](const std::string& line) { log.push_back(line); });
    }
    // A fresh application, as after a start.
    void start_app() {
        auto binding = std::make_unique<TestBinding>();
        auto ip = std::make_unique<TestIpApp>();
        // The raw pointers are taken before ownership moves into the application. They stay usable
        // until the next start_app or the end of the test.
        device = binding.get();
        ip_app = ip.get();
        // The old application is destroyed before the new one is built. The assignment alone would
        // construct the second while the first still existed.
        app.reset();
        app = std::make_unique<HiddenApp>(std::move(binding), std::move(ip));
        app->load_settings();
    }
    // The sink captures this. It has to go before the members do: log is declared after app and so
    // is destroyed first, and a line written while the application is torn down would land in a
    // dead vector.
    ~HiddenWindowTest() override { set_log_sink(nullptr); }

    // The target travels in wParam, and handle compares it with its own window; passing something
    // other than kWindow plays a message meant for another window. The const_cast is needed
    // because lpData is not const.
    LRESULT copydata(ULONG_PTR kind, const void* bytes, DWORD count, HWND target = kWindow) {
        COPYDATASTRUCT cds{kind, count, const_cast<void*>(bytes)};
        return app->handle(kWindow, WM_COPYDATA, target, reinterpret_cast<LPARAM>(&cds));
    }
    // The same block goes out for both sides; only the copy-data kind tells an IP request from a
    // PSTN one.
    LRESULT request(DWORD cls, DWORD command = 0, DWORD parameter = 0, bool ip = false) {
        const CommandBlock b = make_command_block(cls, command, parameter);
        return copydata(ip ? hidden_channel::kKindIpRequest : hidden_channel::kKindPstnRequest, &b,
                        sizeof b);
    }
    LRESULT user2(DWORD code, DWORD parameter = 0) {
        return app->handle(kWindow, wm_user2::kMessage, code, parameter);
    }
    // Searches every line captured so far for a part of the text. A check that something was not
    // logged is only meaningful if earlier lines cannot match, hence the log.clear() calls in some
    // tests.
    bool logged(const std::string& text) const {
        for (const auto& l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    // Declared first, so it exists before the constructor writes a setting and outlives the
    // application, which is destroyed earlier.
    mv::testing::ScopedTestRoot root;
    TestBinding* device = nullptr;
    TestIpApp* ip_app = nullptr;
    std::unique_ptr<HiddenApp> app;
    std::vector<std::string> log;
};

// The hook fires in the middle of the outer open, when OPEN_COM has been sent but not yet
// answered. The inner open must be turned away before it reaches the device: one OPEN_COM, one
// client and an open count of 1 remain. If it got through, its own OPEN_COM would run the hook
// again without end.
TEST_F(HiddenWindowTest, OpenInsideAnotherOpenIsBusyAndLeavesTheCounters) {
    LRESULT inner = 0;
    device->hooks[wave_command::kOpenCom] = [&] { inner = request(request_class::kOpenPlug); };
    EXPECT_EQ(request(request_class::kOpenPlug), kOpened);
    EXPECT_EQ(inner, kBusy);
    EXPECT_TRUE(logged("Hide **** Already opening, BUSY... ****"));
    EXPECT_EQ(app->state().pstn_clients, 1);
    EXPECT_EQ(app->processor().open_count(), 1);
    EXPECT_EQ(device->count(wave_command::kOpenCom), 1u);
}

// The PSTN open that an IP open makes for itself is not counted as a PSTN client, so only
// ip_clients rises. The busy mark has to survive the end of that internal step and be gone once
// the whole request has returned.
TEST_F(HiddenWindowTest, AnIpOpenStaysBusyWhileItsPstnSideIsOpen) {
    // The IP open runs an internal PSTN open first; a client's open that
    // arrives while the IP application is asked is still busy.
    LRESULT inner = 0;
    device->hooks[wave_command::kOpenCom] = [&] { inner = request(request_class::kOpenPlug); };
    EXPECT_EQ(request(request_class::kOpenPlug, 0, 0, true), kOpened);
    EXPECT_EQ(inner, kBusy);
    EXPECT_EQ(app->state().ip_clients, 1);
    EXPECT_EQ(app->state().pstn_clients, 0);
    EXPECT_FALSE(app->processor().busy());
}

// Two kinds of refusal are told apart: a device answer of 5 becomes kDeviceClosed and -1 becomes
// kBusy. Neither may lower the count, since the client still holds the device and will have to
// close again.
TEST_F(HiddenWindowTest, CloseCountsOnlyWhenItClosed) {
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    ASSERT_EQ(app->state().pstn_clients, 1);

    device->answers[wave_command::kCloseCom] = 5;  // the device refused to close
    EXPECT_EQ(request(request_class::kClosePlug), kDeviceClosed);
    EXPECT_EQ(app->state().pstn_clients, 1);
    device->answers[wave_command::kCloseCom] = -1;
    EXPECT_EQ(request(request_class::kClosePlug), kBusy);
    EXPECT_EQ(app->state().pstn_clients, 1);

    // Without a scripted answer the binding returns 0 again, which counts as a successful close.
    device->answers.erase(wave_command::kCloseCom);
    EXPECT_EQ(request(request_class::kClosePlug), kClosed);
    EXPECT_EQ(app->state().pstn_clients, 0);
    // A second close finds it closed, answers 4130, and the count stays 0.
    EXPECT_EQ(request(request_class::kClosePlug), kClosed);
    EXPECT_TRUE(logged(" *** Already closed !!! ***"));
    EXPECT_EQ(app->state().pstn_clients, 0);
}

// An absent application and one that is present but does not answer kOpened give the client the
// same result. In the second case the PSTN side has already been opened, so it must be undone;
// otherwise open_count would stay at 1 with no client to close it.
TEST_F(HiddenWindowTest, IpRequestsNeedTheIpApplication) {
    ip_app->present = false;
    EXPECT_EQ(request(request_class::kOpenPlug, 0, 0, true),
              static_cast<LRESULT>(cmd_result::kIpAppMissing));
    EXPECT_EQ(app->state().ip_clients, 0);
    ip_app->present = true;
    ip_app->answers[ip_command::kOpen] = 0;  // it does not open
    EXPECT_EQ(request(request_class::kOpenPlug, 0, 0, true),
              static_cast<LRESULT>(cmd_result::kIpAppMissing));
    EXPECT_EQ(app->processor().open_count(), 0);  // the PSTN side was closed again
}

// Each call breaks one condition: a wrong target, a size one byte below 540, and a null pointer
// with the full size. All answer 1, so the answer does not reveal the rejection; the untouched
// open count and the missing OPEN_COM do.
TEST_F(HiddenWindowTest, CopyDataForAnotherWindowOrTooShortIsIgnored) {
    const CommandBlock b = make_command_block(request_class::kOpenPlug, 0, 0);
    EXPECT_EQ(copydata(0x8000, &b, sizeof b, kWindow + 1), 1);
    EXPECT_EQ(copydata(0x8000, &b, 539), 1);
    EXPECT_EQ(copydata(0x8000, nullptr, 540), 1);
    EXPECT_EQ(app->processor().open_count(), 0);
    EXPECT_EQ(device->count(wave_command::kOpenCom), 0u);
}

// The last argument of make_text_block travels in the block and comes back as the message's
// answer, so 77 in gives 77 out.
TEST_F(HiddenWindowTest, RegistrationAnswersTheDefaultResult) {
    const CommandBlock b = make_text_block(request_class::kRegister, 0, 0, "PvTsp32", 77);
    EXPECT_EQ(copydata(0x8000, &b, sizeof b), 77);
}

// The data is filled to its last byte with no terminator, and the length claims 9999. The logged
// line must still end at kLogLineMax characters, and consist of nothing but the data.
TEST_F(HiddenWindowTest, TextDataIsTerminatedAndBounded) {
    CommandBlock b = make_command_block(request_class::kCommand, client_command::kLogLine, 0);
    std::memset(b.data, 'x', sizeof b.data);
    b.data_length = 9999;
    copydata(0x8000, &b, sizeof b);
    ASSERT_FALSE(log.empty());
    const std::string& line = log.back();
    EXPECT_EQ(line.size(), kLogLineMax);
    EXPECT_EQ(line, std::string(kLogLineMax, 'x'));
}

// Events are logged on arrival but handled later, from a single slot. Code 118 (hex 76) is logged
// and then overwritten by 4192 before the pending message comes, so the dispatcher sees 4192
// alone. Handling empties the slot: the second pending message answers 0 and the count stays 1.
TEST_F(HiddenWindowTest, OnlyTheLatestIpEventIsHandledOnce) {
    EventRecord e{};
    e.code = 118;
    e.data_length = 0;
    EXPECT_EQ(copydata(0x2000, &e, sizeof e), 1);
    e.code = 4192;
    EXPECT_EQ(copydata(0x2000, &e, sizeof e), 1);
    EXPECT_TRUE(logged(" IP Event: ;E00000076,00000000"));
    EXPECT_EQ(user2(wm_user2::kIpEventPending), 1);
    EXPECT_EQ(app->dispatcher().last_code(), 4192u);
    EXPECT_EQ(app->dispatcher().count(), 1u);
    EXPECT_EQ(user2(wm_user2::kIpEventPending), 0);
    EXPECT_EQ(app->dispatcher().count(), 1u);
}

// The 400 bytes exceed what is kept, so the length is cut to kLongEventBufferSize. The shorter
// event that follows must replace that length with 12; a leftover value would make a reader take
// old bytes for new ones.
TEST_F(HiddenWindowTest, LongEventDataLengthIsTheBytesStored) {
    std::vector<std::uint8_t> data(400, 0xAB);
    EXPECT_EQ(copydata(225, data.data(), static_cast<DWORD>(data.size())), 1);
    EXPECT_EQ(app->state().long_event.length, kLongEventBufferSize);
    EXPECT_EQ(copydata(225, data.data(), 12), 1);
    EXPECT_EQ(app->state().long_event.length, 12u);
}

// 0x45 is 69: it is dispatched as code 64 with 69 - 64 = 5 as parameter, replacing the 0 that was
// sent. The log shows the folded pair, in hex, as 40 and 5.
TEST_F(HiddenWindowTest, DigitCodesAreFoldedAndVolumeRequestsAreQuiet) {
    EXPECT_EQ(user2(0x45), 0);
    EXPECT_EQ(app->dispatcher().last_code(), 64u);
    EXPECT_EQ(app->dispatcher().last_parameter(), 5u);
    EXPECT_TRUE(logged(" PSTN Event: ;E00000040,00000005"));
    // Without this the line of the digit event would satisfy the search for "PSTN Event" below.
    log.clear();
    user2(0x1065, 3);  // 4197: set the wave-in gain
    EXPECT_FALSE(logged("PSTN Event"));
    EXPECT_EQ(app->state().audio.wave_in_gain, 3u);
}

TEST_F(HiddenWindowTest, ReplyCodesAreIgnored) {
    for (DWORD code : {127u, 193u, 200u, 205u, 226u}) EXPECT_EQ(user2(code, 1), 0) << code;
    EXPECT_EQ(app->dispatcher().count(), 0u);
}

// The setters answer 0 and the getters answer the current value, so each set is checked by a get.
// After the port becomes 96 the refused set also answers 0; only the old value 0x1234 shows that
// 0x9999 was not taken.
TEST_F(HiddenWindowTest, VolumeRequestsOfTheWaveDriver) {
    EXPECT_EQ(user2(wm_user2::kGetWaveOutVolume), 0x8000);
    EXPECT_EQ(user2(wm_user2::kSetWaveOutVolume, 0x1234), 0);
    EXPECT_EQ(user2(wm_user2::kGetWaveOutVolume), 0x1234);
    EXPECT_EQ(user2(wm_user2::kSetWaveInMute, 1), 0);
    EXPECT_EQ(user2(wm_user2::kGetWaveInMute), 1);
    EXPECT_EQ(read_setting(Setting::WaveInMute), 1u);  // mutes are saved

    // With the USB device the requests do nothing.
    app->state().com_port = 96;
    EXPECT_EQ(user2(wm_user2::kSetWaveOutVolume, 0x9999), 0);
    EXPECT_EQ(user2(wm_user2::kGetWaveOutVolume), 0x1234);
}

// A nonzero answer from the device is passed back and leaves the device enabled. Only after a 0
// does the state change, and resume_allowed is then set. A resume is enough to make opens work
// again; no restart is needed.
TEST_F(HiddenWindowTest, SuspendAndResumeOfThePort) {
    device->answers[wave_command::kSuspendCom] = 1;
    EXPECT_EQ(user2(wm_user2::kSuspend, 0), 1);
    EXPECT_TRUE(app->state().device_enabled);
    device->answers.erase(wave_command::kSuspendCom);
    EXPECT_EQ(user2(wm_user2::kSuspend, wm_user2::kSuspendByUser), 0);
    EXPECT_FALSE(app->state().device_enabled);
    EXPECT_TRUE(app->state().resume_allowed);
    // While suspended, opens fail.
    EXPECT_EQ(request(request_class::kOpenPlug), kDeviceClosed);
    EXPECT_EQ(app->state().pstn_clients, 0);
    EXPECT_EQ(user2(wm_user2::kResume, 0), 0);
    EXPECT_TRUE(app->state().device_enabled);
    EXPECT_EQ(request(request_class::kOpenPlug), kOpened);
}

// The message only notes the request and returns; the tick does the sending. Two ticks show that
// the note is cleared once used, and since the relayed command is still the last one sent, the
// second tick added nothing after it.
TEST_F(HiddenWindowTest, RelayedRequestsGoOutOnceOnTheNextTick) {
    EXPECT_EQ(user2(wm_user2::kRelayResetWaveOut, 7), 0);
    EXPECT_EQ(device->count(wave_command::kResetWaveOut), 0u);
    app->service_tick();
    app->service_tick();
    EXPECT_EQ(device->count(wave_command::kResetWaveOut), 1u);
    EXPECT_EQ(device->sent.back(), (std::pair<DWORD, DWORD>{wave_command::kResetWaveOut, 7}));
}

TEST_F(HiddenWindowTest, EachKindOfRelayedRequestKeepsItsOwnSlot) {
    // All four before one tick: none takes the place of another.
    const std::pair<DWORD, DWORD> requests[] = {{wm_user2::kRelayResetWaveOut, 7},
                                                {wm_user2::kRelayResetWaveIn, 9},
                                                {wm_user2::kRelayHeldStreamDone4274, 3},
                                                {wm_user2::kRelayHeldStreamDone4275, 4}};
    for (const auto& [code, parameter] : requests) EXPECT_EQ(user2(code, parameter), 0);
    device->sent.clear();
    app->service_tick();
    app->service_tick();
    const std::vector<std::pair<DWORD, DWORD>> relayed = {{wave_command::kResetWaveOut, 7},
                                                          {wave_command::kResetWaveIn, 9},
                                                          {wave_command::kHeldStreamDone4274, 3},
                                                          {wave_command::kHeldStreamDone4275, 4}};
    std::vector<std::pair<DWORD, DWORD>> sent;
    // Keeps only commands from kResetWaveOut upwards, so lower-numbered ones that a tick may send
    // do not upset the comparison. The expected order equals the order of posting.
    for (const auto& s : device->sent)
        if (s.first >= wave_command::kResetWaveOut) sent.push_back(s);
    EXPECT_EQ(sent, relayed);
}

// While a client holds the device, standby is denied unless the setting allows it. The setting is
// read at the time of the query: writing it here takes effect without a restart. The device is
// closed at the query already, so the suspend message must not close it again, and the resume
// opens it for the client that still counts on it, which makes the second OPEN_COM.
TEST_F(HiddenWindowTest, QuerySuspendWhileAPstnClientHoldsTheDevice) {
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    EXPECT_EQ(app->handle(kWindow, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0),
              BROADCAST_QUERY_DENY);
    EXPECT_TRUE(logged("!Can not suspend - someone using... !"));
    EXPECT_EQ(device->count(wave_command::kCloseCom), 0u);
    EXPECT_TRUE(app->processor().open_or_on());

    write_setting(Setting::StandbyWhenDeviceOn, 1);
    EXPECT_EQ(app->handle(kWindow, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
    EXPECT_EQ(device->count(wave_command::kCloseCom), 1u);
    EXPECT_EQ(app->handle(kWindow, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), 1);
    EXPECT_EQ(device->count(wave_command::kCloseCom), 1u);  // already closed for standby
    EXPECT_EQ(app->handle(kWindow, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), 1);
    EXPECT_TRUE(logged("!TAPI RESUMED !"));
    EXPECT_EQ(device->count(wave_command::kOpenCom), 2u);
}

// Being turned on by the menu does not make a client, so standby is granted without the setting.
// On resume the device is not turned on at once; the request is stored with a countdown of 50.
TEST_F(HiddenWindowTest, StandbyTurnsOffADeviceOnlyTheUserTurnedOn) {
    app->handle(kWindow, WM_COMMAND, menu_id::kTurnOn, 0);
    ASSERT_TRUE(app->processor().turned_on());
    EXPECT_EQ(app->handle(kWindow, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
    EXPECT_TRUE(logged("!Quindrel SUSPENDED !"));
    EXPECT_FALSE(app->processor().turned_on());
    EXPECT_EQ(app->handle(kWindow, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0), 1);
    EXPECT_TRUE(logged("!Quindrel RESUMED !"));
    EXPECT_TRUE(app->state().auto_start_requested);
    EXPECT_EQ(app->state().auto_start_countdown, 50u);
}

// The device has been turned on by the user and is also used by a client. The denial follows the
// client count: once the close brings it to 0, the same query is granted although the user had
// turned the device on.
TEST_F(HiddenWindowTest, ACloseThatLowersTheCountIsSeenByTheStandbyDecision) {
    app->handle(kWindow, WM_COMMAND, menu_id::kTurnOn, 0);
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    EXPECT_EQ(app->handle(kWindow, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0),
              BROADCAST_QUERY_DENY);
    ASSERT_EQ(request(request_class::kClosePlug), kClosed);
    EXPECT_EQ(app->state().pstn_clients, 0);
    EXPECT_EQ(app->handle(kWindow, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
}

// The user's turn-on and a client's open are two separate reasons for the device to be open, and
// closing must not send one CLOSE_COM for each. The middle case, with both, is the one that would
// show 2. Each case needs a fresh application, because the previous one has handled WM_CLOSE.
TEST_F(HiddenWindowTest, WindowsClosingTheProgramClosesTheDeviceOnce) {
    struct Case {
        bool turned_on;
        bool pstn_client;
    };
    const Case cases[] = {{true, false}, {true, true}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.turned_on << c.pstn_client);
        start_app();
        if (c.turned_on) app->handle(kWindow, WM_COMMAND, menu_id::kTurnOn, 0);
        if (c.pstn_client) {
            ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
        }
        ASSERT_TRUE(app->processor().open_or_on());
        device->sent.clear();
        app->handle(kWindow, WM_CLOSE, 0, 0);
        EXPECT_EQ(device->count(wave_command::kCloseCom), 1u);
    }
}

// A client is present throughout, so only the message flag and the setting decide. With lParam 0
// the session end is accepted and not even logged; with the log-off flag and the setting at 0 the
// answer is 0, which tells Windows that the session must not end.
TEST_F(HiddenWindowTest, LogOffIsRefusedOnlyWhenTheSettingSaysSo) {
    constexpr LPARAM kLogOff = ENDSESSION_LOGOFF;
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    EXPECT_EQ(app->handle(kWindow, WM_QUERYENDSESSION, 0, 0), 1);  // not a log-off
    EXPECT_FALSE(logged("WM_QUERYENDSESSION"));
    write_setting(Setting::LogOffWhenDeviceOn, 0);
    EXPECT_EQ(app->handle(kWindow, WM_QUERYENDSESSION, 0, kLogOff), 0);
    EXPECT_TRUE(logged("!*** Got WM_QUERYENDSESSION for log-off ***"));
    EXPECT_TRUE(logged("!Can not log-off - someone using... !"));
}

// The start-up entry is a toggle, going from 0 to 1 and back. The suspend entry depends on the
// device being closed: the same command leaves the setting at 0 while a client is there and sets
// it to 1 after the close.
TEST_F(HiddenWindowTest, MenuCommands) {
    EXPECT_EQ(app->handle(kWindow, WM_COMMAND, menu_id::kActivateAtStartup, 0), 1);
    EXPECT_EQ(read_setting(Setting::AutoStartDevice), 1u);
    app->handle(kWindow, WM_COMMAND, menu_id::kActivateAtStartup, 0);
    EXPECT_EQ(read_setting(Setting::AutoStartDevice), 0u);

    // Suspending the device by the menu is refused while it is open, with
    // the message box that says why.
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    // Queued before the command, because the box is shown and answered inside handle, on this
    // thread.
    ui::automation::push_message_box_answer(IDOK);
    app->handle(kWindow, WM_COMMAND, menu_id::kSuspendDevice, 0);
    EXPECT_EQ(read_setting(Setting::DisableDevice), 0u);
    const auto boxes = ui::automation::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Mervanto");
    EXPECT_EQ(boxes[0].text,
              "Sorry - you can not change this option while the device is in use.\n\n"
              "Please terminate all applications using the Mervanto device,\nand make sure it "
              "is turned OFF, then try again.");
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK));
    ASSERT_EQ(request(request_class::kClosePlug), kClosed);
    app->handle(kWindow, WM_COMMAND, menu_id::kSuspendDevice, 0);
    EXPECT_EQ(read_setting(Setting::DisableDevice), 1u);

    // Drops what earlier steps may have asked of the IP application, so the dialler command is the
    // only entry to compare.
    ip_app->requests.clear();
    app->handle(kWindow, WM_COMMAND, menu_id::kPcToPhoneDialler, 0);
    ASSERT_EQ(ip_app->requests.size(), 1u);
    EXPECT_EQ(ip_app->requests[0], (std::pair<DWORD, DWORD>{ip_command::kStartDialler, 1}));
    EXPECT_EQ(app->handle(kWindow, WM_SYSCOMMAND, 0xF060, 0), 0);
}

// The third argument tells a forwarded command line from the program's own. A forwarded "install"
// must not set end_after_setup here, or this instance would take over a mark that belongs to the
// other one.
TEST_F(HiddenWindowTest, VerbsOfTheOwnCommandLine) {
    run_verbs("MANUAL", kWindow, false, *app);
    EXPECT_EQ(read_setting(Setting::EnableManualConfiguration), 0u);
    write_setting(Setting::EnableManualConfiguration, 1);
    run_verbs("manual", kWindow, false, *app);
    EXPECT_EQ(read_setting(Setting::EnableManualConfiguration), 1u);  // set already: kept

    EXPECT_FALSE(app->state().end_after_setup);
    run_verbs("install", kWindow, true, *app);  // forwarded: the mark is the other's
    EXPECT_FALSE(app->state().end_after_setup);
    run_verbs("install", kWindow, false, *app);
    EXPECT_TRUE(app->state().end_after_setup);
}

// The answer to the query is the return value of the message itself: 0 without a client, 1 with
// one.
TEST_F(HiddenWindowTest, DeviceInUseQuery) {
    EXPECT_EQ(request(request_class::kCommand, client_command::kDeviceInUse), 0);
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    EXPECT_EQ(request(request_class::kCommand, client_command::kDeviceInUse), 1);
}

}  // namespace
}  // namespace mv::hidden

namespace mv::hidden {
namespace {

// A first open whose OPEN_COM fails: the probe of the configured port, the
// waiting dialog when the device answers there, the device-not-located
// dialog's choice, and one more OPEN_COM where the choice asks for it.
TEST_F(HiddenWindowTest, AFailedOpenProbesThePortAndAsksTheUser) {
    struct Case {
        const char* name;
        int probe;                   // the probe's answer
        int choice;                  // the device-not-located dialog's; 0: none is set
        std::vector<LONG> open_com;  // OPEN_COM's answers in turn
        LRESULT result;
        unsigned open_coms;
        bool asked;  // the dialog was asked, with the first failure code
    } cases[] = {
        {"no device, no dialog", 0, 0, {201}, kDeviceClosed, 1, false},
        {"no device, Cancel", 0, 2, {201}, kDeviceClosed, 1, true},
        {"no device, Retry that opens", 0, 1026, {201, 0}, kOpened, 2, true},
        {"no device, Retry that fails", 0, 1026, {201, 201}, kDeviceClosed, 2, true},
        // The user cancels the set-up that Configure... opens.
        {"no device, Configure and the set-up", 0, 1, {0xFF38, 0}, kDeviceClosed, 1, true},
        {"the device answers but stays busy", 1, 2, {65}, kDeviceClosed, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_app();
        // A copy, because the hook eats the list. Each OPEN_COM moves the next value into answers
        // just before the binding looks there, so {201, 0} fails once and then opens; when the
        // list is empty the answer is 0.
        std::vector<LONG> answers = c.open_com;
        device->hooks[wave_command::kOpenCom] = [&] {
            device->answers[wave_command::kOpenCom] = answers.empty() ? 0 : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
        };
        std::vector<std::int32_t> probed;
        std::vector<LONG> codes;
        // Set on the new processor of this round, since start_app has just replaced the old one. A
        // choice of 0 passes an empty function, which is the case where no dialog is available and
        // the failure goes straight back to the client.
        app->processor().set_open_failure_hooks(
            [&](std::int32_t port) {
                probed.push_back(port);
                return c.probe;
            },
            c.choice ? std::function<int(LONG)>([&](LONG code) {
                codes.push_back(code);
                return c.choice;
            })
                     : std::function<int(LONG)>());
        app->state().com_port = 3;
        log.clear();
        // Where the device answers on its port, the user stops waiting.
        std::future<bool> stopped;
        // The request below blocks in a dialog on this thread, so the click has to come from
        // another one, started beforehand. No case has both probe 1 and choice 1, so the one
        // future is enough.
        if (c.probe == 1)
            stopped = std::async(std::launch::async, [] {
                const HWND d = ui::automation::wait_window("Mervanto Desktop");
                return d && ui::automation::click(ui::automation::find_control(d, 1067));
            });
        if (c.choice == 1)
            stopped = std::async(std::launch::async, [] {
                const HWND d = ui::automation::wait_window("Mervanto setup:");
                return d && ui::automation::click(ui::automation::find_control(d, IDCANCEL));
            });
        EXPECT_EQ(request(request_class::kOpenPlug), c.result);
        // Getting the result waits for the helper thread and also shows that the dialog appeared
        // and the click succeeded.
        if (stopped.valid()) {
            EXPECT_TRUE(stopped.get());
        }
        EXPECT_EQ(device->count(wave_command::kOpenCom), c.open_coms);
        // One probe, with the configured port, also in the Retry cases where OPEN_COM went out
        // twice: a failing second open does not start the procedure again.
        EXPECT_EQ(probed, std::vector<std::int32_t>{3});
        EXPECT_EQ(logged("Resource contention ??? (OPEN_COM returned 65)"), c.probe == 1);
        std::vector<LONG> expected;
        if (c.asked) {
            const LONG first = c.open_com.front();
            // Values from 61440 up are expected as negative 16-bit numbers: 0xFF38 is 65336, and
            // 65336 - 65536 gives -200. Smaller ones such as 201 are expected unchanged. Only the
            // first failure is listed, so a Retry that fails must not ask a second time.
            expected.push_back(first >= 61440 ? static_cast<SHORT>(first) : first);
        }
        EXPECT_EQ(codes, expected);
    }
}

// On NT4 the kernel driver's "ComPort" is where the setting comes from; the
// publication writes it on every NT class, so the driver never takes a port
// the device is not on.
TEST_F(HiddenWindowTest, TheDriversComPortFollowsTheSettingOnTheNtFamily) {
    using platform::OsClass;
    // Reading the first row: the setting says 3 and the driver 6, so NT4 loads 6; publishing 12
    // then writes both. In the second row the driver's 99 replaces the setting as well. On Win2000
    // and XP the setting's 3 survives the load, but publishing reaches the driver. On Win98 the
    // driver keeps its 6 although 5 was published.
    const struct {
        OsClass os;
        DWORD setting;       // "Com-Port" before the start
        DWORD driver;        // the driver's port before it (99: none)
        DWORD loaded;        // the setting after the load
        DWORD published;     // then published
        DWORD driver_after;  // the driver's port then (99: none)
    } cases[] = {
        {OsClass::NT4, 3, 6, 6, 12, 12},   {OsClass::NT4, 3, 99, 99, 99, 99},
        {OsClass::Win2000, 3, 6, 3, 5, 5}, {OsClass::XP, 3, 6, 3, 99, 99},
        {OsClass::Win98, 3, 6, 3, 5, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::os_class_name(c.os)) + " " +
                     std::to_string(c.published));
        ASSERT_TRUE(platform::set_session_os(c.os));
        // Has to follow the change of the session's class and precede the start, so that loading
        // goes by the class of this row.
        win32::forget_os_class();
        write_setting(Setting::ComPort, c.setting);
        ASSERT_TRUE(WriteDriverComPort(c.driver));
        start_app();
        // The load must also write the port back to the setting; for NT4 the saved 3 has become
        // the driver's value by now.
        EXPECT_EQ(app->state().com_port, c.loaded);
        EXPECT_EQ(read_setting(Setting::ComPort), c.loaded);
        app->state().com_port = c.published;
        app->processor().publish_com_port();
        EXPECT_EQ(read_setting(Setting::ComPort), c.published);
        EXPECT_EQ(ReadDriverComPort(99), c.driver_after);
    }
    // Keeps the last row's class from being remembered beyond this test.
    win32::forget_os_class();
}

// Entering the hardware set-up on the NT family hands the port back to the
// system through the service manager, which only an administrator may
// steer; leaving it gives the port to the kernel driver again.
TEST_F(HiddenWindowTest, EnteringTheSetUpNeedsAnAdministratorOnTheNtFamily) {
    ASSERT_TRUE(platform::set_session_os(platform::OsClass::XP));
    win32::forget_os_class();
    app->state().com_port = 3;
    device->sent.clear();
    EXPECT_EQ(app->dialogs().enter_hardware_setup(), 1);
    app->dialogs().leave_hardware_setup();
    // Entering sends the suspend and leaving the resume, both with port 3 as parameter.
    EXPECT_EQ(device->sent, (std::vector<std::pair<DWORD, DWORD>>{{wave_command::kSuspendCom, 3},
                                                                  {wave_command::kResumeCom, 3}}));
    EXPECT_TRUE(ui::automation::message_boxes().empty());

    // From here the same two commands are expected, but both from enter_hardware_setup itself: it
    // answers 0 and undoes its own suspend, so the caller has nothing to leave.
    platform::set_session_administrator(false);
    device->sent.clear();
    ui::automation::push_message_box_answer(IDOK);
    EXPECT_EQ(app->dialogs().enter_hardware_setup(), 0);
    // The port is taken back at once, and the user told why.
    EXPECT_EQ(device->sent, (std::vector<std::pair<DWORD, DWORD>>{{wave_command::kSuspendCom, 3},
                                                                  {wave_command::kResumeCom, 3}}));
    EXPECT_TRUE(app->state().resume_allowed);
    const auto boxes = ui::automation::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Mervanto device setup:");
    EXPECT_EQ(boxes[0].text, "ERROR - Only the administrator can perform this operation !");
    // The flag belongs to the session and not to the fixture, so it is set back for whatever runs
    // afterwards.
    platform::set_session_administrator(true);
    win32::forget_os_class();
}

}  // namespace
}  // namespace mv::hidden
