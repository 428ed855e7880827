// The session as a whole: a program's request to restart is recorded; a
// restart asks every window, tells them the session ends and ends every
// process of the session; logging on runs the Run and RunOnce values.
#include "platform/session/session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace {

using mv::platform::session::restart;

constexpr const char* kProgram = "mv_session_testprog";

// Holds what one test starts. started_ lists the child processes for both the checks and the
// cleanup, and root_ is built before SetUp and destroyed after TearDown, so the children are gone
// before the root is.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT here makes gtest skip the test body, so no test runs without its program
        // installed.
        ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir(), {kProgram}));
    }
    // Runs after a failed assertion too, so a child that would run until killed does not outlive
    // its test.
    void TearDown() override {
        for (pid_t p : started_) {
            kill(p, SIGKILL);
            mv::testing::wait_child(p);
        }
    }

    // A program with a window that agrees to end the session (or refuses).
    HWND window_program(bool agree) {
        const char* answer = agree ? "agree" : "refuse";
        // The answer is also the window's title. If an agreeing window exists already, before is
        // its handle and the wait ends when a greater one appears; this relies on later windows
        // getting greater handles.
        const HWND before = newest(answer);
        started_.push_back(mv::testing::spawn_program(kProgram, {"window", answer}));
        HWND w = 0;
        EXPECT_TRUE(mv::testing::wait_until([&] { return (w = newest(answer)) != before; }));
        GetWindowThreadProcessId(w, &pids_[w]);
        return w;
    }

    // Returns 0 when no window matches, which lets window_program use it before the first window
    // exists.
    static HWND newest(const char* title) {
        HWND found = 0;
        for (HWND w = FindWindowEx(0, 0, "MvSessionTest", title); w;
             w = FindWindowEx(0, w, "MvSessionTest", title))
            found = std::max(found, w);
        return found;
    }

    // What the window's program heard at the end of the session. Its
    // process is looked up while the window is there (a restart ends it).
    std::string ended(HWND w) {
        // pid stays 0 once the window has gone, and the number remembered in pids_ is used
        // instead. An empty result means that no file could be read, as when the window never got
        // WM_ENDSESSION.
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid) pids_[w] = pid;
        pid = pids_[w];
        std::string text;
        mv::platform::read_file(mv::platform::session_path("ended-" + std::to_string(pid)), text);
        return text;
    }

    // Works for children only. waitpid gives 0 while the child runs; once it has ended, the first
    // call reaps it and later calls return -1, which also counts as not alive.
    static bool alive(pid_t p) { return waitpid(p, nullptr, WNOHANG) == 0; }

    mv::testing::ScopedTestRoot root_;
    std::vector<pid_t> started_;
    std::map<HWND, DWORD> pids_;
};

TEST_F(SessionTest, ARestartRequestIsRecordedAndEndsNothing) {
    EXPECT_TRUE(mv::platform::session::exit_requests().empty());
    ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    // EWX_LOGOFF is 0, so the flags stored here are just 4. The different reason shows that each
    // line keeps its own numbers and that the order is kept.
    ASSERT_TRUE(ExitWindowsEx(EWX_LOGOFF | EWX_FORCE, 7));
    const auto requests = mv::platform::session::exit_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].pid, static_cast<DWORD>(getpid()));
    EXPECT_EQ(requests[0].flags, EWX_REBOOT);
    EXPECT_EQ(requests[1].flags, EWX_LOGOFF | EWX_FORCE);
    EXPECT_EQ(requests[1].reason, 7u);
    EXPECT_FALSE(requests[0].program.empty());
}

TEST_F(SessionTest, ARestartEndsTheSessionForEveryWindowAndEveryProcess) {
    HWND a = window_program(true);
    HWND b = window_program(true);
    // This program has no window and hears no message, so only the /proc scan can find it.
    started_.push_back(mv::testing::spawn_program(kProgram, {"block"}));
    const auto listed = mv::platform::session::session_processes();
    for (pid_t p : started_)
        EXPECT_NE(std::find(listed.begin(), listed.end(), static_cast<DWORD>(p)), listed.end());
    // The test process must be missing from the list, or the restart below would kill the test
    // itself.
    EXPECT_EQ(std::find(listed.begin(), listed.end(), static_cast<DWORD>(getpid())), listed.end());

    const auto result = restart(false);
    EXPECT_TRUE(result.restarted);
    // No wait is needed: the window procedure writes its file before it returns, and restart waits
    // for that answer before it kills.
    EXPECT_EQ(ended(a), "TRUE");
    EXPECT_EQ(ended(b), "TRUE");
    for (pid_t p : started_) {
        EXPECT_NE(std::find(result.ended.begin(), result.ended.end(), static_cast<DWORD>(p)),
                  result.ended.end());
        // end_process waits for the end of each process, so this can be checked at once.
        EXPECT_FALSE(alive(p));
    }
}

TEST_F(SessionTest, OneWindowThatRefusesKeepsTheSessionUnlessForced) {
    HWND agreeing = window_program(true);
    HWND refusing = window_program(false);
    auto result = restart(false);
    EXPECT_FALSE(result.restarted);
    ASSERT_EQ(result.refused_by.size(), 1u);
    EXPECT_EQ(result.refused_by[0], refusing);
    EXPECT_TRUE(result.ended.empty());
    for (pid_t p : started_) EXPECT_TRUE(alive(p));
    // A window asked before the refusal hears that the session goes on.
    const std::string heard = ended(agreeing);
    // The order of the window walk decides. If the agreeing window comes first, it is asked and
    // then hears FALSE; if the refusing one comes first, the loop stops before the other is asked
    // and no file exists.
    EXPECT_TRUE(heard.empty() || heard == "FALSE");

    result = restart(true);
    EXPECT_TRUE(result.restarted);
    // The refusing window wrote FALSE after the first attempt; the forced restart replaces that
    // with TRUE although it refuses again.
    EXPECT_EQ(ended(refusing), "TRUE");
    for (pid_t p : started_) EXPECT_FALSE(alive(p));
}

TEST_F(SessionTest, LoggingOnRunsTheRunValuesAndEachRunOnceValueOnce) {
    const std::string program = mv::platform::system_directory() + "\\" + kProgram + ".exe";
    struct Value {
        HKEY root;
        const char* key;
        const char* name;
        std::string line;
    };
    const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const char* once = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    // The inner quotes keep "once only" a single argument, so its file is named "ran-once only".
    // The last line names a program in a missing directory to make CreateProcess fail.
    const Value values[] = {
        {HKEY_LOCAL_MACHINE, run, "machine", "\"" + program + "\" report machine"},
        {HKEY_CURRENT_USER, run, "user", "\"" + program + "\" report user"},
        {HKEY_CURRENT_USER, once, "once", "\"" + program + "\" report \"once only\""},
        {HKEY_CURRENT_USER, once, "broken", "\"C:\\nowhere\\x.exe\" -U"},
    };
    for (const Value& v : values) {
        HKEY k = 0;
        ASSERT_EQ(RegCreateKey(v.root, v.key, &k), ERROR_SUCCESS);
        // The size includes the terminating null, as is usual for REG_SZ.
        ASSERT_EQ(RegSetValueEx(k, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.line.c_str()),
                                static_cast<DWORD>(v.line.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    const auto started = mv::platform::session::log_on();
    // HKLM Run first, then HKCU Run, then HKCU RunOnce (its values in the
    // key's order).
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[0].name, "machine");
    EXPECT_EQ(started[0].key, std::string("HKLM\\") + run);
    EXPECT_EQ(started[1].name, "user");
    // The two RunOnce values may come in either order, so they are told apart by name.
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(started[i].key, std::string("HKCU\\") + once);
        if (started[i].name == "broken") {
            EXPECT_EQ(started[i].pid, 0u);
            EXPECT_EQ(started[i].error, ERROR_PATH_NOT_FOUND);
        } else {
            EXPECT_EQ(started[i].name, "once");
            EXPECT_NE(started[i].pid, 0u);
        }
    }
    // log_on does not wait for the programs, so their files are polled for.
    for (const char* name : {"machine", "user", "once only"})
        EXPECT_TRUE(mv::testing::wait_until([&] {
            std::string text;
            return mv::platform::read_file(mv::platform::session_path(std::string("ran-") + name),
                                           text);
        })) << name;
    // The RunOnce values are gone, whether their program started or not;
    // the Run values stay.
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, once, 0, KEY_READ, &k), ERROR_SUCCESS);
    // Starts at 99 so that a query that sets nothing cannot pass as 0.
    DWORD count = 99;
    RegQueryInfoKey(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                    nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 0u);
    RegCloseKey(k);
    // Of the four values, the two under Run are left.
    const auto again = mv::platform::session::log_on();
    EXPECT_EQ(again.size(), 2u);
}

}  // namespace
