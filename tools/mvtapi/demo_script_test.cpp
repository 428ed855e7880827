// The README's main job, scripts/demo.sh, run as a user runs it (with the
// programs of this build), in a session root of its own: on the serial
// adapter, on the USB adapter, and once with a step that cannot happen.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/test_root.h"

namespace {

struct DemoRun {
    int exit_code = -1;
    std::string out;
};

DemoRun run_demo(const std::string& root, const std::vector<std::string>& args) {
    const std::string log = root + "/demo-run.out";
    const pid_t pid = mv::testing::start_child([&]() -> int {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return 126;
        dup2(fd, 1);
        dup2(fd, 2);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        setenv("MV_BIN", mv::testing::program_dir().c_str(), 1);
        const std::string script = std::string(MV_SOURCE_DIR) + "/scripts/demo.sh";
        std::vector<char*> argv{const_cast<char*>("bash"), const_cast<char*>(script.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/bin/bash", argv.data());
        return 127;
    });
    DemoRun run;
    // Each of its steps has its own limit; this one only keeps a hung run
    // from outliving the test.
    run.exit_code = mv::testing::wait_child(pid, 280000);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    run.out = text.str();
    return run;
}

// An adapter the script runs on: its option and what the adapter is told
// for the digit the application sends.
struct Model {
    const char* name;
    const char* option;
    const char* told_digit;
};

void PrintTo(const Model& m, std::ostream* out) {
    *out << m.name;
}

class DemoScript : public ::testing::TestWithParam<Model> {
  protected:
    mv::testing::ScopedTestRoot root_;
};

TEST_P(DemoScript, ShowsTheWholeCall) {
    std::vector<std::string> args;
    if (*GetParam().option) args.push_back(GetParam().option);
    const DemoRun run = run_demo(root_.path(), args);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    for (const char* step : {
             "provider 1 added",
             "OFFERING",
             "callerid 5551234 \"JOHN SMITH\"",
             "CONNECTED",
             "wave/out of the call: wave device",
             "wave/in of the call: wave device",
             "what the line heard: 440 Hz",
             "the recording: 1000 Hz",
             "played, event 4145 ",
             "recorded, event 4146 ",
             "PvHide32's recording: 1000 Hz",
             "IDLE",
             "digit 5",
             "generated",
             GetParam().told_digit,
             "the answered call took ",
             "DIALING",
             "the placed call took ",
             "the calls went through every step",
         })
        EXPECT_NE(run.out.find(step), std::string::npos) << step << "\n" << run.out;
    // The recording is left in the session.
    EXPECT_TRUE(std::filesystem::is_regular_file(root_.path() + "/recorded.wav"));
}

INSTANTIATE_TEST_SUITE_P(Models, DemoScript,
                         ::testing::Values(Model{"Serial", "", "adapter told: 140 7"},
                                           Model{"Usb", "--usb", "; tone 7"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A step that cannot happen (the recording's file cannot be written: a
// folder has its name) ends the script with a failure that names it, after
// the steps before it.
TEST(DemoScriptFailure, AMissingStepEndsItNonZero) {
    mv::testing::ScopedTestRoot root;
    std::filesystem::create_directories(root.path() + "/recorded.wav");
    const DemoRun run = run_demo(root.path(), {});
    EXPECT_NE(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("what the line heard: 440 Hz"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FAILED: mvtapi: record"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("the answered call took "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("the calls went through every step"), std::string::npos) << run.out;
}

TEST(DemoScriptFailure, AnUnknownOptionIsRefused) {
    mv::testing::ScopedTestRoot root;
    const DemoRun run = run_demo(root.path(), {"--pcmcia"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.out.find("usage: scripts/demo.sh [--usb]"), std::string::npos) << run.out;
}

}  // namespace
