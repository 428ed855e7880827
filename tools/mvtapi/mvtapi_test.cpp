// The console telephony application as a person (or the session tool) runs
// it, against the test provider in the session's telephony service.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/session_root.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/tapi/provider_registry.h"
#include "platform/testing/test_root.h"
#include "tools/mvtapi/wav_file.h"

namespace {

using mv::testing::run_program;

// Runs mvtapi and mvctl as processes of their own, so the tests judge them by exit codes and
// printed text. Each test begins in a session root of its own with the test provider registered. A
// test that needs a console across several commands starts a listener and talks to it through
// mvctl; the others give one mvtapi run its whole script.
class ConsoleApplication : public ::testing::Test {
  protected:
    // The provider and the wave driver must be installed and registered before a program of the
    // test starts the telephony service. In the fresh root the provider gets id 1, which later
    // tests count on.
    void SetUp() override {
        ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir(),
                                                       {"mv_test_tsp.so", "mv_mm_testdrv_a.so"}));
        DWORD id = 0;
        ASSERT_TRUE(mv::tapi::next_provider_id(&id));
        ASSERT_TRUE(mv::tapi::register_provider("mv_test_tsp.dll", id));
    }
    void TearDown() override {
        // Whatever still listens is told to end; its exit is waited for.
        for (pid_t pid : listeners_) {
            // The root still stands here, since the fixture's members go only after TearDown, so
            // mvctl can reach the console's socket in it.
            run_program("mvctl", {"tapi", "send", "quit"});
            mv::testing::wait_child(pid);
        }
    }
    // A console taking commands from the session tool; its output goes to
    // `out_fd_`.
    void start_listener(const std::vector<std::string>& first) {
        std::vector<std::string> args = {"--listen"};
        args.insert(args.end(), first.begin(), first.end());
        const pid_t pid = mv::testing::spawn_program("mvtapi", args, &out_fd_);
        ASSERT_GT(pid, 0);
        // Noted before the wait below, so that TearDown ends the process even when that wait runs
        // out.
        listeners_.push_back(pid);
        // It listens once it answers.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // "help" needs no line or call, which makes it fit for asking again and again. It fails
        // until the socket is served.
        while (run_program("mvctl", {"tapi", "send", "help"}).exit_code != 0) {
            // A failed assertion leaves only this helper, so callers wrap it in
            // ASSERT_NO_FATAL_FAILURE to stop the test too.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the console did not listen";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Consoles started and not yet waited for; a test that waits for one itself takes it out.
    std::vector<pid_t> listeners_;
    // The output of the listener started last.
    int out_fd_ = -1;
    mv::testing::ScopedTestRoot root_;
};

// Without --listen the script stops at its first failed command, so exit code 0 says that every
// command and every wait in it succeeded. The waits keep the order: the call is dropped only once
// it is connected and its request answered.
TEST_F(ConsoleApplication, PlacesACallFromItsCommandLine) {
    const auto run =
        run_program("mvtapi", {"lines", ",",    "open",      "0", ",",    "call",  "5551234",
                               ",",     "wait", "connected", ",", "wait", "reply", ",",
                               "info",  ",",    "drop",      ",", "wait", "idle"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("line 0: Test Line 0 (Test Provider)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" DIALTONE"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" CONNECTED"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" ok"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wait idle: ok"), std::string::npos) << run.out;
}

TEST_F(ConsoleApplication, AFailedCommandEndsTheScriptWithItsError) {
    const auto run = run_program("mvtapi", {"open", "0", ",", "call", "fail", ",", "lines"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("call failed: LINEERR_INVALADDRESS"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("line 0:"), std::string::npos) << run.out;
    // One command a process, so the exit code can come from nothing else.
    EXPECT_EQ(run_program("mvtapi", {"open", "9"}).exit_code, 1);
    EXPECT_EQ(run_program("mvtapi", {"wait", "nothing"}).exit_code, 1);
}

// No line is opened and no call made first, so the usage has to be printed from the shape of the
// words alone.
TEST_F(ConsoleApplication, ManeuverCommandsOutOfShapeAreRefusedWithTheirUsage) {
    const std::vector<std::vector<std::string>> lines = {
        {"transfer"},
        {"transfer", "now"},
        {"transfer", "complete", "blind"},
        {"transfer", "complete", "conference", "1"},
        {"conference"},
        {"conference", "join"},
        {"conference", "add", "1"},
        {"conference", "remove", "1", "2"},
    };
    for (const auto& line : lines) {
        // A command of one word has no line[1], so the trace names it by its first word only.
        SCOPED_TRACE(line.size() > 1 ? line[0] + " " + line[1] : line[0]);
        const auto run = run_program("mvtapi", line);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.out.find("usage: " + line[0]), std::string::npos) << run.out;
    }
}

TEST_F(ConsoleApplication, AnswersACallTheSessionToolDrives) {
    ASSERT_NO_FATAL_FAILURE(start_listener({"open", "1"}));
    // One mvctl process for each command; its exit code tells whether the command succeeded, and
    // its output holds the reply.
    auto send = [](const std::vector<std::string>& words) {
        std::vector<std::string> args = {"tapi", "send"};
        args.insert(args.end(), words.begin(), words.end());
        return run_program("mvctl", args);
    };
    // Another application steers the provider: a call comes in on line 1.
    const auto ring = run_program(
        "mvtapi", {"open", "1", ",", "special", "ring", "5551234", "Alice", ",", "wait", "reply"});
    ASSERT_EQ(ring.exit_code, 0) << ring.out;
    // The ring's reply went to the other process and says nothing about when this console hears of
    // the call, so the offering is waited for before the caller is asked for.
    auto offered = send({"wait", "offering"});
    EXPECT_EQ(offered.exit_code, 0) << offered.out;
    auto info = send({"info"});
    EXPECT_NE(info.out.find("caller 5551234 \"Alice\""), std::string::npos) << info.out;
    EXPECT_EQ(send({"answer"}).exit_code, 0);
    EXPECT_EQ(send({"wait", "connected"}).exit_code, 0);
    // Digits both ways: sent to the line, and the far end's shown.
    EXPECT_EQ(send({"digits", "123"}).exit_code, 0);
    // Sending digits is answered later; the wait takes that answer before the far end's digits are
    // set off.
    EXPECT_EQ(send({"wait", "reply"}).exit_code, 0);
    EXPECT_EQ(send({"special", "digits", "42"}).exit_code, 0);
    EXPECT_EQ(send({"wait", "digit", "2"}).exit_code, 0);
    // A tone watched for, and heard.
    EXPECT_EQ(send({"monitor", "440+480", "200"}).exit_code, 0);
    EXPECT_EQ(send({"special", "tone"}).exit_code, 0);
    EXPECT_EQ(send({"monitor", "440+x"}).exit_code, 1);
    EXPECT_EQ(send({"monitor", "off"}).exit_code, 0);
    EXPECT_EQ(send({"drop"}).exit_code, 0);
    EXPECT_EQ(send({"wait", "idle"}).exit_code, 0);
    EXPECT_EQ(send({"wait", "busy", "50"}).exit_code, 1);  // never came
    EXPECT_EQ(send({"bogus"}).exit_code, 1);
    EXPECT_EQ(send({"quit"}).exit_code, 0);
    // Told to quit, the listener leaves both its input loop and its socket thread and returns 0.
    EXPECT_EQ(mv::testing::wait_child(listeners_.back()), 0);
    // Already waited for: left in the list, it would make TearDown wait for a process that is
    // gone.
    listeners_.clear();
    // What it printed meanwhile: the call's states and its caller.
    std::string printed;
    char buffer[4096];
    // Read only after the console has ended, so that the loop meets the end of the output and has
    // all of it.
    for (ssize_t n; (n = read(out_fd_, buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
    EXPECT_NE(printed.find("OFFERING (new, owner)"), std::string::npos) << printed;
    EXPECT_NE(printed.find("callerid 5551234 \"Alice\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("generated"), std::string::npos) << printed;
    EXPECT_NE(printed.find("tone 0\n"), std::string::npos) << printed;
    // The far end's digits in their order; the answer to the request that
    // sent them may be printed between them.
    const std::size_t four = printed.find("digit 4\n");
    ASSERT_NE(four, std::string::npos) << printed;
    EXPECT_NE(printed.find("digit 2\n", four), std::string::npos) << printed;
}

TEST_F(ConsoleApplication, PlaysAndRecordsTheCallsWaveDevices) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE,
                           "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", &key),
              0);
    // The 20 bytes are the 19 characters of the name and its closing null. The value is set before
    // mvtapi runs, as the driver is looked up in that process.
    RegSetValueEx(key, "wave", 0, REG_SZ, reinterpret_cast<const BYTE*>("mv_mm_testdrv_a.dll"), 20);
    RegCloseKey(key);
    const std::string wav = mv::platform::session_path("hello.wav");
    mv::tools::tapi::WavSound sound;
    // One channel of 16-bit samples at 8000 a second: 2 bytes a sample, 16000 bytes a second. The
    // 1600 bytes of sound last 100 ms.
    sound.format = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    // The played byte differs from the 0x5A expected in the recording, so played sound cannot pass
    // for recorded sound.
    sound.data.assign(1600, 0x11);
    ASSERT_TRUE(mv::tools::tapi::write_wav(wav, sound));
    const std::string recorded = mv::platform::session_path("heard.wav");
    const auto run =
        run_program("mvtapi", {"open", "0", ",", "call", "5551234", ",", "wait", "connected", ",",
                               "play", wav, ",", "record", recorded, "100", ",", "drop"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("played 1600 bytes to wave device 0"), std::string::npos) << run.out;
    mv::tools::tapi::WavSound heard;
    std::string error;
    ASSERT_TRUE(mv::tools::tapi::read_wav(recorded, &heard, &error)) << error;
    // Recording for 100 ms at 16000 bytes a second gives 1600 bytes.
    EXPECT_EQ(heard.data.size(), 1600u);
    EXPECT_EQ(heard.data[0], 0x5A);  // what the test driver's wave-in gives

    // A file that is no WAV file is refused before anything is played.
    const std::string junk = mv::platform::session_path("junk.wav");
    // The marks at the start are right, but the letters "noth" stand where the size of the format
    // chunk belongs and only three bytes follow, so a reader has to check sizes as well as marks.
    std::ofstream(junk) << "RIFF0000WAVEfmt nothing";
    const auto refused = run_program("mvtapi", {"open", "0", ",", "play", junk});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.out.find("play failed"), std::string::npos) << refused.out;
}

// The hook switch request is answered later, so the script waits for its reply before closing the
// phone. The state line comes from the phone's own message and not from the command.
TEST_F(ConsoleApplication, PressesThePhonesHookSwitch) {
    const auto run =
        run_program("mvtapi", {"phones", ",", "phone", "open", "0", ",", "phone", "hook", "off",
                               ",", "wait", "reply", ",", "phone", "close"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("phone 0: Test Phone 0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("phone state 00000200 8"), std::string::npos) << run.out;
}

// "config line" works on the open line, so "open" comes first, while "config provider" names the
// provider by the id it got in SetUp. The fresh root has no locations yet.
TEST_F(ConsoleApplication, ConfiguresTheLineAndProviderAndListsThem) {
    const auto run = run_program("mvtapi", {"open", "0", ",", "config", "line", ",", "config",
                                            "provider", "1", ",", "providers", ",", "locations"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("provider 1: mv_test_tsp.dll"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("no locations"), std::string::npos) << run.out;
}

// A provider named by a full path with blanks in it ("C:\\Program Files\\...").
TEST_F(ConsoleApplication, AddsAProviderByAPathWithBlanks) {
    const std::string folder = "C:\\Program Files\\Test Provider";
    std::string host;
    ASSERT_TRUE(mv::platform::to_host_path(folder, &host));
    // The Windows folder exists only as a name until its host folder is made; the copy gets a name
    // of its own to tell it from the first provider.
    std::filesystem::create_directories(host);
    std::filesystem::copy_file(mv::testing::program_dir() + "/mv_test_tsp.so",
                               host + "/second_tsp.dll");
    // The path comes as three words, as a shell splits it without quotes. mvtapi joins a command's
    // words with single blanks, and "add" has to take everything after it as one path.
    const auto run = run_program("mvtapi", {"providers", "add", "C:\\Program", "Files\\Test",
                                            "Provider\\second_tsp.dll", ",", "providers"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Id 1 went to the provider registered in SetUp, so this one gets 2.
    EXPECT_NE(run.out.find("provider 2 added"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("provider 2: C:\\Program Files\\Test Provider\\second_tsp.dll"),
              std::string::npos)
        << run.out;
}

// Asking for the status must not start the service by itself, so the first answer is a failure
// with exit code 1.
TEST_F(ConsoleApplication, TheSessionToolStartsAndStopsTheService) {
    auto status = run_program("mvctl", {"tapi", "status"});
    EXPECT_EQ(status.exit_code, 1);
    EXPECT_NE(status.out.find("does not run"), std::string::npos);
    status = run_program("mvctl", {"tapi", "start"});
    EXPECT_EQ(status.exit_code, 0) << status.out;
    // The tool started the service, and no telephony application has joined it yet.
    EXPECT_NE(status.out.find("applications 0"), std::string::npos) << status.out;
    EXPECT_EQ(run_program("mvctl", {"tapi", "stop"}).exit_code, 0);
    // "stop" may return before the service is gone, so the status is asked for up to 20 seconds,
    // and the check after the loop decides.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run_program("mvctl", {"tapi", "status"}).exit_code == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(run_program("mvctl", {"tapi", "status"}).exit_code, 1);
    // With no console listening, "send" fails; start_listener relies on that to tell when its
    // console is ready.
    EXPECT_EQ(run_program("mvctl", {"tapi", "send", "help"}).exit_code, 1);
}

}  // namespace
