// Calls through the telephony service across the real processes, with
// their digits and tones: the service loads PvTsp32, the console TAPI
// application steers it, and PvHide32 drives the simulated USB adapter in
// the kernel host.
#include <signal.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/hidden_channel.h"
#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/tapi/provider_registry.h"
#include "platform/testing/child_output.h"
#include "platform/testing/spandsp_oracle.h"
#include "platform/testing/test_root.h"
#include "platform/wdmaud/registration.h"
#include "platform/window/window.h"
#include "sim/usb/usbsim_client.h"
#include "tsp/testing/hidden_stand_in.h"

namespace mv::tsp {
namespace {

constexpr char kProviderFile[] = "C:\\Program Files\\Mervanto\\PvTsp32.tsp";

using mv::testing::run_program;
using mv::tsp::testing::eventually;

std::string session_file(const std::string& name) {
    std::string text;
    platform::read_file(platform::session_path(name), text);
    return text;
}

std::string hidden_log() {
    std::string log;
    platform::read_file(hidden::hide_log_path(), log);
    return log;
}

void set_dword(const std::string& path, const char* name, DWORD value) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), &key), 0);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

class CallsInService : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
        ASSERT_TRUE(tapi::next_provider_id(&provider_id_));
        ASSERT_TRUE(tapi::register_provider(kProviderFile, provider_id_));
        set_dword(hidden_channel::kMachineKey, "Com-Port", 96);
        set_dword(hidden_channel::kMachineKey, "Handle USB", 1);
    }
    void TearDown() override {
        if (console_ > 0) {
            run_program("mvctl", {"tapi", "send", "quit"});
            mv::testing::wait_child(console_, 5000);
        }
        if (HasFailure())
            std::fprintf(stderr, "--- service:\n%s--- hidden:\n%s",
                         session_file("tapi/tapisrv.log").c_str(), hidden_log().c_str());
        if (hidden_ > 0) {
            kill(hidden_, SIGTERM);
            mv::testing::wait_child(hidden_, 5000);
        }
        khost::host_control({"host", "stop"}, false);
    }
    // PvHide32 on a plugged Zu@r, and the console with the line open.
    void start() {
        ASSERT_EQ(device_.run({"plug", "6"}).error, 0u) << "the kernel host did not plug";
        hidden_ = mv::testing::spawn_program("PvHide32", {});
        ASSERT_GT(hidden_, 0);
        ASSERT_TRUE(eventually([] { return FindWindow(hidden_channel::kWindowClass, nullptr); }));
        int fd = -1;
        console_ = mv::testing::spawn_program("mvtapi", {"--listen", "open", "0"}, &fd, true);
        ASSERT_GT(console_, 0);
        out_.emplace(console_, fd);
        ASSERT_TRUE(out_->wait_for("line 0 open")) << out_->text();
        ASSERT_TRUE(eventually([] { return send({"help"}).exit_code == 0; }))
            << "the console did not listen";
    }
    static mv::testing::ProgramRun send(const std::vector<std::string>& words) {
        std::vector<std::string> args = {"tapi", "send"};
        args.insert(args.end(), words.begin(), words.end());
        return run_program("mvctl", args);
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

    mv::testing::ScopedTestRoot root_;
    sim::usb::UsbSimClient device_;
    pid_t hidden_ = -1;
    pid_t console_ = -1;
    std::optional<mv::testing::ChildOutput> out_;
    DWORD provider_id_ = 0;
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

TEST_F(CallsInService, AToneWatchedForIsHeardOnTheLine) {
    ASSERT_TRUE(wdmaud::register_system_wave_driver());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(answer_call());
    auto watch = send({"monitor", "1000", "300"});
    ASSERT_EQ(watch.exit_code, 0) << watch.out;
    std::vector<std::int16_t> line = mv::testing::silence(300);
    const auto tone = mv::testing::spandsp_tones(1000, 0, -13, 400, 0, 400);
    line.insert(line.end(), tone.begin(), tone.end());
    const auto after = mv::testing::silence(600);
    line.insert(line.end(), after.begin(), after.end());
    ASSERT_TRUE(device_.say(true, line));
    EXPECT_TRUE(out_->wait_for("tone 0")) << out_->text() << hidden_log();
}

}  // namespace
}  // namespace mv::tsp
