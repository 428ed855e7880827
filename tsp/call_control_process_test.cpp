// Calls through the telephony service across the real processes, with
// their digits and tones: the service loads PvTsp32, the console TAPI
// application steers it, and PvHide32 drives the simulated USB adapter in
// the kernel host.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/device_command_codes.h"
#include "platform/testing/spandsp_oracle.h"
#include "platform/wdmaud/registration.h"
#include "tsp/testing/console_session.h"

namespace mv::tsp {
namespace {

using mv::tsp::testing::eventually;
using mv::tsp::testing::HiddenLog;

std::string hidden_log() {
    return HiddenLog();
}

void set_dword(const std::string& path, const char* name, DWORD value) {
    ASSERT_TRUE(testing::SetMachineDword(path, name, value));
}

class CallsInService : public testing::ConsoleSession {
  protected:
    // PvHide32 on a plugged Zu@r (with the feature report's capability
    // bytes when given), and the console with the line open.
    void start(const std::string& caps = {}) {
        std::vector<std::string> plug = {"plug", "6"};
        if (!caps.empty()) plug.insert(plug.end(), {"caps", caps});
        start_console(plug, {"open", "0"}, "line 0 open");
    }
    bool line_seized() { return device_.state().find("line=seized") != std::string::npos; }
    // The tone codes the adapter was told (digits 0 to 9 as themselves).
    std::string tones() {
        const std::string state = device_.state();
        const auto at = state.find("tones=");
        if (at == std::string::npos) return {};
        return state.substr(at + 6, state.find('\n', at) - at - 6);
    }
    // A ringing call answered; the line is taken only by the answer.
    void answer_call() {
        ASSERT_TRUE(device_.ring("2000,4000", 3));
        auto offered = send({"wait", "offering"});
        ASSERT_EQ(offered.exit_code, 0) << offered.out;
        EXPECT_FALSE(line_seized());
        auto answered = send({"answer"});
        ASSERT_EQ(answered.exit_code, 0) << answered.out;
        auto connected = send({"wait", "connected"});
        ASSERT_EQ(connected.exit_code, 0) << connected.out;
    }
};

TEST_F(CallsInService, ARingingCallIsAnsweredAndDropped) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(answer_call());
    // The hidden application took the line for the answer.
    EXPECT_TRUE(eventually([this] { return line_seized(); })) << device_.state();
    auto dropped = send({"drop"});
    EXPECT_EQ(dropped.exit_code, 0) << dropped.out;
    auto idle = send({"wait", "idle"});
    EXPECT_EQ(idle.exit_code, 0) << idle.out;
    EXPECT_TRUE(eventually([this] { return !line_seized(); })) << device_.state();
}

TEST_F(CallsInService, ACallIsDialledAndDroppedWhileDialling) {
    set_dword("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider" +
                  std::to_string(provider_id_),
              "CheckDialtone", 0);
    ASSERT_NO_FATAL_FAILURE(start());
    auto called = send({"call", "5551234"});
    ASSERT_EQ(called.exit_code, 0) << called.out;
    // The number reaches the hidden application's dialling.
    EXPECT_TRUE(eventually([] { return hidden_log().find("5551234") != std::string::npos; }))
        << hidden_log();
    EXPECT_TRUE(eventually([this] { return line_seized(); })) << device_.state();
    auto dropped = send({"drop"});
    EXPECT_EQ(dropped.exit_code, 0) << dropped.out;
    auto idle = send({"wait", "idle"});
    EXPECT_EQ(idle.exit_code, 0) << idle.out;
    EXPECT_TRUE(eventually([this] { return !line_seized(); })) << device_.state();
}

TEST_F(CallsInService, GeneratedDigitsReachTheDeviceAndEndWithLineGenerate) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(answer_call());
    const std::string before = tones();
    auto sent = send({"digits", "123"});
    ASSERT_EQ(sent.exit_code, 0) << sent.out;
    EXPECT_TRUE(out_->wait_for("generated")) << out_->text();
    const std::string expected = before.empty() ? "1,2,3" : before + ",1,2,3";
    EXPECT_TRUE(eventually([&] { return tones() == expected; })) << tones();
}

TEST_F(CallsInService, DigitsKeyedDuringTheCallAreGatheredAndMonitored) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(answer_call());
    auto gather = send({"gather", "4", "#"});
    ASSERT_EQ(gather.exit_code, 0) << gather.out;
    for (const char* k : {"1", "2", "#"}) ASSERT_TRUE(device_.key(k));
    auto gathered = send({"wait", "gathered"});
    EXPECT_EQ(gathered.exit_code, 0) << gathered.out;
    EXPECT_TRUE(out_->wait_for("gathered 12#")) << out_->text();
    // Without a gather the console sees the digits it monitors.
    ASSERT_TRUE(device_.key("5"));
    EXPECT_TRUE(out_->wait_for("digit 5")) << out_->text();
}

TEST_F(CallsInService, ABeepIsPlayedUntilItsTimerEndsIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(answer_call());
    auto beep = send({"tone", "beep", "500"});
    ASSERT_EQ(beep.exit_code, 0) << beep.out;
    EXPECT_TRUE(out_->wait_for("generated")) << out_->text();
    EXPECT_TRUE(eventually([] {
        return hidden_log().find("F=1000, ON=700, Off=0") != std::string::npos;
    })) << hidden_log();
    // The timer's end of the tone.
    EXPECT_TRUE(eventually([] {
        return hidden_log().find("DoGenerateTones, size=0 ") != std::string::npos;
    })) << hidden_log();
}

// A tone the application watches for during the call is reported once the
// line has played it. The adapter's detection reports a tone that lasted
// about the watched time (from 64 ms under it to 128 ms over it, counted in
// 64 ms frames), so the line's tone lasts exactly that time.
TEST_F(CallsInService, AToneWatchedForIsHeardOnTheLine) {
    ASSERT_TRUE(wdmaud::register_system_wave_driver());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(answer_call());
    auto watch = send({"monitor", "1000", "640"});
    ASSERT_EQ(watch.exit_code, 0) << watch.out;
    std::vector<std::int16_t> line = mv::testing::silence(300);
    const auto tone = mv::testing::spandsp_tones(1000, 0, -13, 640, 0, 640);
    line.insert(line.end(), tone.begin(), tone.end());
    const auto after = mv::testing::silence(600);
    line.insert(line.end(), after.begin(), after.end());
    ASSERT_TRUE(device_.say(true, line));
    EXPECT_TRUE(out_->wait_for("tone 0")) << out_->text() << hidden_log();
}

// The Zu@r's capability bytes with the hook flash while off hook (bit 22 of
// the capability word) added to the ones it reports by default.
constexpr char kCapsWithFlash[] = "1ff0d98f01000005";

// The tone code with which the device was told to flash the hook.
const std::string kFlash = std::to_string(mv::device_command::kDialHookFlash);

// The PBX the current location uses: each maneuver is the flash, with the
// PBX's digit after it where it has one.
const testing::PbxCommands kPbx = {
    {"Hold", "!"},      {"UnHold", "!"},         {"SetupTrans", "!"},      {"CompleteTrans", "!4"},
    {"SetupConf", "!"}, {"AddToConf", "!3"},     {"RemoveFromConf", "!6"}, {"CompleteConf", "!3"},
    {"MaxInConf", "3"}, {"PickupWaiting", "!2"}, {"SwapWaiting", "!2"},
};

// Hold, transfer and conference through the telephony service, on a Zu@r
// that can flash the hook.
class ManeuversInService : public CallsInService {
  protected:
    void start_with(const std::string& caps) {
        ASSERT_TRUE(testing::DefineCurrentPbx(provider_id_, "Test", kPbx));
        ASSERT_NO_FATAL_FAILURE(start(caps));
        ASSERT_NO_FATAL_FAILURE(answer_call());
        before_ = tones();
    }
    // A console command whose request the provider completed with success.
    void succeeds(const std::vector<std::string>& words) {
        auto sent = send(words);
        ASSERT_EQ(sent.exit_code, 0) << sent.out;
        auto replied = send({"wait", "reply"});
        ASSERT_EQ(replied.exit_code, 0) << replied.out;
        EXPECT_EQ(replied.out.find("failed"), std::string::npos) << replied.out;
    }
    // Until the device was told these tone codes after the answer.
    bool told(const std::string& codes) {
        const std::string expected = before_.empty() ? codes : before_ + "," + codes;
        return eventually([&] { return tones() == expected; });
    }
    // The states the console saw for each call, in order, the calls in the
    // order they came ("OFFERING,CONNECTED DIALTONE").
    std::string call_states() {
        std::vector<std::pair<std::string, std::string>> calls;
        std::istringstream in(out_->text());
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string call, handle, state;
            if (!(words >> call >> handle >> state) || call != "call" ||
                handle.find_first_not_of("0123456789") != std::string::npos)
                continue;
            auto it = std::find_if(calls.begin(), calls.end(),
                                   [&](const auto& c) { return c.first == handle; });
            if (it == calls.end())
                calls.emplace_back(handle, state);
            else
                it->second += "," + state;
        }
        std::string text;
        for (const auto& c : calls) text += (text.empty() ? "" : " ") + c.second;
        return text;
    }
    bool states_are(const std::string& expected) {
        return eventually([&] { return call_states() == expected; });
    }

    std::string before_;
};

TEST_F(ManeuversInService, HoldAndUnholdFlashTheHook) {
    ASSERT_NO_FATAL_FAILURE(start_with(kCapsWithFlash));
    ASSERT_NO_FATAL_FAILURE(succeeds({"hold"}));
    EXPECT_TRUE(told(kFlash)) << tones();
    ASSERT_NO_FATAL_FAILURE(succeeds({"unhold"}));
    EXPECT_TRUE(told(kFlash + "," + kFlash)) << tones();
    EXPECT_TRUE(states_are("OFFERING,CONNECTED,ONHOLD,CONNECTED")) << call_states();
    // The line stays taken while the call waits.
    EXPECT_TRUE(line_seized()) << device_.state();
}

TEST_F(ManeuversInService, ATransferIsSetUpDialledAndCompleted) {
    ASSERT_NO_FATAL_FAILURE(start_with(kCapsWithFlash));
    ASSERT_NO_FATAL_FAILURE(succeeds({"transfer", "setup"}));
    EXPECT_TRUE(told(kFlash)) << tones();
    EXPECT_TRUE(out_->wait_for("DIALTONE")) << out_->text();
    // The consultation call dials, then the held call is handed to it.
    ASSERT_NO_FATAL_FAILURE(succeeds({"dial", "5551234"}));
    ASSERT_NO_FATAL_FAILURE(succeeds({"transfer", "complete"}));
    EXPECT_TRUE(told(kFlash + ",5,5,5,1,2,3,4," + kFlash + ",4")) << tones();
    EXPECT_TRUE(
        states_are("OFFERING,CONNECTED,ONHOLDPENDTRANSFER,IDLE "
                   "DIALTONE,DIALING,PROCEEDING,IDLE"))
        << call_states();
}

TEST_F(ManeuversInService, AConferenceIsSetUpJoinedAndLeft) {
    ASSERT_NO_FATAL_FAILURE(start_with(kCapsWithFlash));
    ASSERT_NO_FATAL_FAILURE(succeeds({"conference", "setup"}));
    EXPECT_TRUE(told(kFlash)) << tones();
    EXPECT_TRUE(out_->wait_for("ONHOLDPENDCONF")) << out_->text();
    ASSERT_NO_FATAL_FAILURE(succeeds({"dial", "5551234"}));
    ASSERT_NO_FATAL_FAILURE(succeeds({"conference", "add"}));
    EXPECT_TRUE(told(kFlash + ",5,5,5,1,2,3,4," + kFlash + ",3")) << tones();
    // The party added last leaves: the conference ends and the first party
    // talks again.
    ASSERT_NO_FATAL_FAILURE(succeeds({"conference", "remove"}));
    EXPECT_TRUE(told(kFlash + ",5,5,5,1,2,3,4," + kFlash + ",3," + kFlash + ",6")) << tones();
    // The first party, the consultation call, the conference call.
    EXPECT_TRUE(
        states_are("OFFERING,CONNECTED,CONFERENCED,CONNECTED "
                   "DIALTONE,DIALING,PROCEEDING,CONFERENCED,IDLE "
                   "ONHOLDPENDCONF,CONNECTED,IDLE"))
        << call_states();
}

TEST_F(ManeuversInService, AWaitingCallIsSwappedWithTheTalkingOne) {
    // Caller ID right after the answer belongs to the answered call unless
    // the guard after the answer is off.
    set_dword(testing::kHiddenKey, "Caller-ID Threshold", 0);
    ASSERT_NO_FATAL_FAILURE(start_with(kCapsWithFlash));
    // A call knocks while the first one talks: with the same command to
    // pick it up and to swap, it waits on hold.
    ASSERT_TRUE(device_.caller_id("5550100", "Second", true));
    EXPECT_TRUE(states_are("OFFERING,CONNECTED ONHOLD")) << call_states();
    ASSERT_NO_FATAL_FAILURE(succeeds({"swap"}));
    EXPECT_TRUE(told(kFlash + ",2")) << tones();
    EXPECT_TRUE(states_are("OFFERING,CONNECTED,ONHOLD ONHOLD,CONNECTED")) << call_states();
    // And back: the console swaps the call that talks now with the held one.
    ASSERT_NO_FATAL_FAILURE(succeeds({"swap"}));
    EXPECT_TRUE(told(kFlash + ",2," + kFlash + ",2")) << tones();
    EXPECT_TRUE(states_are("OFFERING,CONNECTED,ONHOLD,CONNECTED ONHOLD,CONNECTED,ONHOLD"))
        << call_states();
}

// Without the flash the PBX functions are refused before anything reaches
// the device, and the call goes on as it was.
TEST_F(ManeuversInService, WithoutTheFlashThePbxFunctionsAreRefused) {
    ASSERT_NO_FATAL_FAILURE(start_with({}));
    struct Case {
        std::vector<std::string> command;
        const char* logged;
    };
    const Case cases[] = {
        {{"hold"}, "!TSPI_lineHold: Exiting line (OPERATIONUNAVAIL)"},
        {{"transfer", "setup"}, "!TSPI_lineSetupTransfer: Exiting line (OPERATIONUNAVAIL)"},
        {{"conference", "setup"}, "!TSPI_lineSetupConference: Exiting line (OPERATIONUNAVAIL)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[0]);
        auto sent = send(c.command);
        EXPECT_NE(sent.exit_code, 0) << sent.out;
        EXPECT_NE(sent.out.find("LINEERR_OPERATIONUNAVAIL"), std::string::npos) << sent.out;
        EXPECT_TRUE(eventually([&] { return hidden_log().find(c.logged) != std::string::npos; }))
            << hidden_log();
    }
    EXPECT_EQ(tones(), before_);
    EXPECT_EQ(call_states(), "OFFERING,CONNECTED");
    EXPECT_TRUE(line_seized()) << device_.state();
}

}  // namespace
}  // namespace mv::tsp
