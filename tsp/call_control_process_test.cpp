// Calls through the telephony service across the real processes, with
// their digits and tones: the service loads PvTsp32, the console TAPI
// application steers it, and PvHide32 drives the simulated USB adapter in
// the kernel host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    // PvHide32 on a plugged Zu@r, and the console with the line open.
    void start() { start_console({"plug", "6"}, {"open", "0"}, "line 0 open"); }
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

}  // namespace
}  // namespace mv::tsp
