// The base of the provider's tests through the telephony service across the
// real processes: the session's root with PvTsp32 registered as a provider,
// the simulated USB adapter in the kernel host, PvHide32 on it, and the
// console TAPI application listening for the commands the test sends it
// through the session tool. What the service and PvHide32 logged is printed
// when a test fails.
#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/hidden_channel.h"
#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/loader/install_layout.h"
#include "platform/tapi/provider_registry.h"
#include "platform/testing/child_output.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "sim/usb/usbsim_client.h"
#include "tsp/testing/hidden_stand_in.h"
#include "tsp/testing/test_registry.h"

namespace mv::tsp::testing {

inline constexpr char kProviderFile[] = "C:\\Program Files\\Mervanto\\PvTsp32.tsp";

// A file of the session root as text.
inline std::string SessionFile(const std::string& name) {
    std::string text;
    platform::read_file(platform::session_path(name), text);
    return text;
}

inline std::string HiddenLog() {
    std::string log;
    platform::read_file(hidden::hide_log_path(), log);
    return log;
}

class ConsoleSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
        ASSERT_TRUE(tapi::next_provider_id(&provider_id_));
        ASSERT_TRUE(tapi::register_provider(kProviderFile, provider_id_));
        ASSERT_TRUE(SetMachineDword(hidden_channel::kMachineKey, "Com-Port", 96));
        ASSERT_TRUE(SetMachineDword(hidden_channel::kMachineKey, "Handle USB", 1));
    }
    void TearDown() override {
        if (console_ > 0) {
            mv::testing::run_program("mvctl", {"tapi", "send", "quit"});
            mv::testing::wait_child(console_, 5000);
        }
        if (HasFailure())
            std::fprintf(stderr, "--- console:\n%s\n--- service:\n%s--- hidden:\n%s",
                         out_ ? out_->text().c_str() : "", SessionFile("tapi/tapisrv.log").c_str(),
                         HiddenLog().c_str());
        if (hidden_ > 0) {
            kill(hidden_, SIGTERM);
            mv::testing::wait_child(hidden_, 5000);
        }
        khost::host_control({"host", "stop"}, false);
    }
    // The adapter plugged with the "usbsim" arguments, PvHide32 on it, and
    // the console running `script` until it printed `ready`.
    void start_console(const std::vector<std::string>& plug, const std::vector<std::string>& script,
                       const std::string& ready) {
        ASSERT_EQ(device_.run(plug).error, 0u) << "the kernel host did not plug";
        hidden_ = mv::testing::spawn_program("PvHide32", {});
        ASSERT_GT(hidden_, 0);
        ASSERT_TRUE(eventually([] { return FindWindow(hidden_channel::kWindowClass, nullptr); }));
        std::vector<std::string> args = {"--listen"};
        args.insert(args.end(), script.begin(), script.end());
        int fd = -1;
        console_ = mv::testing::spawn_program("mvtapi", args, &fd, true);
        ASSERT_GT(console_, 0);
        out_.emplace(console_, fd);
        ASSERT_TRUE(out_->wait_for(ready)) << out_->text();
        ASSERT_TRUE(eventually([] { return send({"help"}).exit_code == 0; }))
            << "the console did not listen";
    }
    // A command line for the console; its output and exit code.
    static mv::testing::ProgramRun send(const std::vector<std::string>& words) {
        std::vector<std::string> args = {"tapi", "send"};
        args.insert(args.end(), words.begin(), words.end());
        return mv::testing::run_program("mvctl", args);
    }

    mv::testing::ScopedTestRoot root_;
    sim::usb::UsbSimClient device_;
    pid_t hidden_ = -1;
    pid_t console_ = -1;
    std::optional<mv::testing::ChildOutput> out_;
    DWORD provider_id_ = 0;
};

}  // namespace mv::tsp::testing
