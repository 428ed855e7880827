/*
 * Starts real child processes through CreateProcess inside an installed test session and checks
 * what they received and how they ended. The child program writes its arguments and surroundings
 * to a report file on the simulated drive, which the fixture parses after the child has finished.
 * Exit codes, waits and termination are checked through the returned handles, so these tests also
 * exercise the reaper thread. Tests that expect a failure compare GetLastError with the documented
 * error.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/loader/loader_test_support.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"

namespace {

using mv::platform::build_command_line;
using mv::testing::wait_signalled;

constexpr unsigned kGuardMs = 10000;  // only a failure guard

// What the child wrote about itself: its argument vector in order, program name first, and its
// other facts by key.
struct Report {
    std::vector<std::string> args;
    std::map<std::string, std::string> values;
};

// The usual order in a test is run, then report: run returns only after waiting for the child, so
// the report file is complete when it is read. start is for tests that need the handles while the
// child is alive or expect the start to fail.
class ProcessTest : public mv::testing::InstalledSession {
  protected:
    // Starts a command line; the handles or a failure.
    bool start(const std::string& line, PROCESS_INFORMATION* pi, LPCSTR application = nullptr,
               LPCSTR cwd = nullptr, STARTUPINFO* si = nullptr) {
        // CreateProcess takes a writable command line, so it gets a private copy and the caller's
        // text stays as it was for later comparisons.
        std::string text = line;
        STARTUPINFO plain{};
        plain.cb = sizeof plain;
        return CreateProcess(application, text.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd,
                             si ? si : &plain, pi) != FALSE;
    }

    // Runs to the end; the exit code.
    DWORD run(const std::string& line, LPCSTR application = nullptr, LPCSTR cwd = nullptr,
              STARTUPINFO* si = nullptr) {
        PROCESS_INFORMATION pi{};
        if (!start(line, &pi, application, cwd, si)) {
            ADD_FAILURE() << "could not start " << line << ": " << GetLastError();
            // Outside 0-255, so it cannot be mistaken for a code the child chose itself.
            return 0xDEAD;
        }
        // The wait must come first: asked too early, GetExitCodeProcess succeeds with STILL_ACTIVE
        // instead of the final code.
        EXPECT_TRUE(wait_signalled(pi.hProcess, kGuardMs));
        DWORD code = 0xDEAD;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return code;
    }

    // Parses lines of the form key=value. Repeated "arg" lines are collected in order, while for
    // another key the last value wins.
    Report report() {
        Report r;
        std::string text;
        EXPECT_TRUE(mv::platform::read_file(mv::platform::session_path("child-report.txt"), text));
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            // A last line without a newline still counts; pos then moves past the end of the text
            // and the loop stops.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            // Only the first '=' separates, so an argument such as a=b arrives whole. Lines
            // without one are skipped.
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "arg")
                r.args.push_back(value);
            else
                r.values[key] = value;
        }
        return r;
    }
};

TEST_F(ProcessTest, AQuotedArgumentWithABlankArrivesAsOne) {
    const std::string line = "mv_loader_testchild report \"two words\" plain";
    ASSERT_EQ(run(line), 0u);
    Report r = report();
    EXPECT_EQ(r.args,
              (std::vector<std::string>{"mv_loader_testchild", "report", "two words", "plain"}));
    EXPECT_EQ(r.values["cmdline"], line);
    EXPECT_EQ(r.values["module"], "C:\\WINDOWS\\SYSTEM32\\mv_loader_testchild.exe");
    EXPECT_EQ(r.values["cwd"], "C:\\");
    // start's default STARTUPINFO has no STARTF_USESHOWWINDOW flag, and the child reports that as
    // -1.
    EXPECT_EQ(r.values["show"], "-1");
}

// Each argument holds something a shell would act on or a quoting rule could damage. They must
// come back unchanged through build_command_line and the child's splitting, the empty one
// included.
TEST_F(ProcessTest, NoShellEverSeesTheArguments) {
    const std::vector<std::string> args = {"report",
                                           "semi;colon touch pwned1",
                                           "$(touch pwned2)",
                                           "`touch pwned3`",
                                           "| touch pwned4",
                                           "&& touch pwned5",
                                           "a\"quote",
                                           "back\\slash\\",
                                           "",
                                           "%windir%",
                                           "*",
                                           "> pwned6"};
    // Backslashes and quotes interact here: a backslash left single before a closing quote would
    // make that quote literal and merge the argument with the next.
    ASSERT_EQ(run(build_command_line("mv_loader_testchild", args)), 0u);
    Report r = report();
    std::vector<std::string> expected = {"mv_loader_testchild"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(r.args, expected);
    // A command that did run could have left its file in the simulated drive's root or in the
    // host's current directory, so both places are checked.
    for (int i = 1; i <= 6; ++i) {
        std::string name = "pwned" + std::to_string(i);
        EXPECT_EQ(GetFileAttributes(("C:\\" + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
        EXPECT_NE(access(name.c_str(), F_OK), 0) << name;
    }
}

TEST_F(ProcessTest, TheChildIsToldItsFolderAndShowValue) {
    ASSERT_TRUE(CreateDirectory("C:\\Work Dir", nullptr));
    STARTUPINFO si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = 5;
    // The quotes are needed because the program's path holds a blank; without them the program
    // name would end at "C:\Program".
    ASSERT_EQ(run("\"C:\\Program Files\\Mervanto\\mv_loader_testchild.exe\" report", nullptr,
                  "c:\\work dir", &si),
              0u);
    Report r = report();
    EXPECT_EQ(r.values["module"], "C:\\Program Files\\Mervanto\\mv_loader_testchild.exe");
    // The folder was created as "Work Dir" but is reported in the spelling passed to
    // CreateProcess, with just the drive letter in upper case.
    EXPECT_EQ(r.values["cwd"], "C:\\work dir");
    EXPECT_EQ(r.values["show"], "5");
}

// With an application name the first word of the command line does not choose the program.
// "whatever" names no real file and still arrives as the child's first argument.
TEST_F(ProcessTest, AnApplicationNameIsUsedAsGivenWithTheCommandLineAsItIs) {
    ASSERT_EQ(run("whatever report x", "C:\\Program Files\\Mervanto\\mv_loader_testchild.exe"), 0u);
    Report r = report();
    EXPECT_EQ(r.args, (std::vector<std::string>{"whatever", "report", "x"}));
    EXPECT_EQ(r.values["module"], "C:\\Program Files\\Mervanto\\mv_loader_testchild.exe");
}

TEST_F(ProcessTest, BareProgramNamesAreSearchedInWindowsOrder) {
    // This program's own folder is the install folder once its link is there.
    const std::string bin = mv::testing::program_dir();
    ASSERT_EQ(symlink((bin + "/platform_loader_tests").c_str(),
                      host("Program Files/Mervanto/platform_loader_tests.exe").c_str()),
              0);
    ASSERT_TRUE(CreateDirectory("C:\\Here", nullptr));
    ASSERT_TRUE(SetCurrentDirectory("C:\\HERE"));
    const std::string child = bin + "/" + mv::testing::kTestChild;
    // The same child is linked into all four folders, listed in search order, so which copy ran
    // shows only in the module path it reports.
    const char* order[] = {"Program Files/Mervanto/Order.exe", "Here/Order.exe",
                           "WINDOWS/SYSTEM32/Order.exe", "WINDOWS/Order.exe"};
    // The file name is expected as typed in the command, "order", with ".exe" added, not as the
    // links spell it. The current folder likewise keeps the "HERE" given to SetCurrentDirectory.
    const char* expected[] = {"C:\\Program Files\\Mervanto\\order.exe", "C:\\HERE\\order.exe",
                              "C:\\WINDOWS\\SYSTEM32\\order.exe", "C:\\WINDOWS\\order.exe"};
    for (const char* link : order) ASSERT_EQ(symlink(child.c_str(), host(link).c_str()), 0) << link;
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(run("order report"), 0u);
        Report r = report();
        EXPECT_EQ(r.values["module"], expected[i]);
        EXPECT_EQ(r.values["cwd"], "C:\\HERE");
        // Removing the copy that just won lets the next folder win on the following pass: first
        // the program's own folder, then the current, system and Windows folders. After four
        // passes none is left, and the start below must fail.
        ASSERT_EQ(unlink(host(order[i]).c_str()), 0);
    }
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(start("order report", &pi));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The handles outlive the process: after it has ended, its code can still be read until they are
// closed.
TEST_F(ProcessTest, WaitingEndsWithTheProcessAndGivesItsExitCode) {
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(start("mv_loader_testchild exit 42", &pi));
    EXPECT_NE(pi.hProcess, 0u);
    EXPECT_NE(pi.hThread, 0u);
    // The main thread has no id of its own here; it shares the process id.
    EXPECT_EQ(pi.dwThreadId, pi.dwProcessId);
    EXPECT_TRUE(wait_signalled(pi.hProcess, kGuardMs));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(wait_signalled(pi.hThread, 0));  // the main thread ended with it
    SetLastError(0);
    // Ending a process that has already ended is an error and must not replace the code 42 read
    // above.
    EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    EXPECT_TRUE(CloseHandle(pi.hThread));
}

TEST_F(ProcessTest, ExitProcessDetachesTheLoadedLibraries) {
    const std::string log = root_.path() + "/exit-dllmain.log";
    // The child gets this variable because start passes no environment block, which leaves it with
    // its starter's environment.
    setenv("MV_TESTDLL_LOG", log.c_str(), 1);
    // EXPECT rather than ASSERT, so that a wrong exit code does not leave the test before the
    // variable is removed again.
    EXPECT_EQ(run("mv_loader_testchild load-exit 17"), 17u);
    unsetenv("MV_TESTDLL_LOG");
    std::string text;
    EXPECT_TRUE(mv::platform::read_file(log, text));
    // The exact text shows that the library was detached once, after its attach, although the
    // child left through ExitProcess.
    EXPECT_EQ(text, "attach\ndetach\n");
}

TEST_F(ProcessTest, ARunningProcessIsStillActiveUntilTerminated) {
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(start("mv_loader_testchild block", &pi));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // Here the wait is meant to time out, so the 50 ms are spent on each successful run.
    EXPECT_FALSE(wait_signalled(pi.hProcess, 50));

    // A second handle to the same child, independent of the one from CreateProcess. Terminating
    // through it must signal both and give both the same code.
    HANDLE opened = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pi.dwProcessId);
    ASSERT_NE(opened, 0u);
    ASSERT_TRUE(TerminateProcess(opened, 1234));
    EXPECT_TRUE(wait_signalled(pi.hProcess, kGuardMs));
    EXPECT_TRUE(wait_signalled(opened, kGuardMs));
    for (HANDLE h : {pi.hProcess, opened}) {
        ASSERT_TRUE(GetExitCodeProcess(h, &code));
        // 1234 does not fit the 0-255 of a host exit status, so it can only be the code handed to
        // TerminateProcess, which the reaper takes from the record.
        EXPECT_EQ(code, 1234u);
    }
    CloseHandle(opened);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

// The reaper's map still holds the record after both handles are closed, and that is what gets the
// child collected.
TEST_F(ProcessTest, ClosingTheHandlesLeavesNoChildUnreaped) {
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(start("mv_loader_testchild exit 3", &pi));
    pid_t pid = static_cast<pid_t>(pi.dwProcessId);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The reaper collects it: the pid stops naming a process.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    // Signal 0 only tests whether the pid exists, and it still succeeds for an ended child that
    // nobody has collected. The loop therefore stops early only once the reaper has called waitid.
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(ProcessTest, StartsThatCannotHappenFailWithTheirErrors) {
    // A file that the search finds but that cannot be run, for the data.exe case below.
    ASSERT_TRUE(
        mv::platform::write_file_atomic(host("WINDOWS/SYSTEM32/data.exe"), "not a program"));
    struct Case {
        const char* line;
        DWORD error;
    };
    const Case cases[] = {
        {"no_such_program arg", ERROR_FILE_NOT_FOUND},
        {"no_such_program.exe", ERROR_FILE_NOT_FOUND},
        {"C:\\WINDOWS\\no_such_program.exe", ERROR_FILE_NOT_FOUND},
        {"C:\\NoFolder\\mv_loader_testchild.exe", ERROR_PATH_NOT_FOUND},
        // The unquoted path is not tried as a whole: "C:\Program" is meant.
        {"C:\\Program Files\\Mervanto\\mv_loader_testchild.exe report", ERROR_FILE_NOT_FOUND},
        {"D:\\setup.exe", ERROR_PATH_NOT_FOUND},
        {"data.exe", ERROR_ACCESS_DENIED},
        {"   ", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        PROCESS_INFORMATION pi{};
        // Cleared for each case, so an error left by the previous one cannot pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(start(c.line, &pi)) << c.line;
        EXPECT_EQ(GetLastError(), c.error) << c.line;
    }
    PROCESS_INFORMATION pi{};
    // The program itself can be found, so the error has to come from the missing current
    // directory.
    EXPECT_FALSE(start("mv_loader_testchild exit 0", &pi, nullptr, "C:\\NoFolder"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    char line[] = "mv_loader_testchild exit 0";
    // With the literal's own terminator this ends in two zero bytes, the form of a complete
    // environment block holding one variable.
    char env[] = "A=1\0";
    EXPECT_FALSE(
        CreateProcess(nullptr, line, nullptr, nullptr, FALSE, 0, env, nullptr, nullptr, &pi));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // This call has neither start-up information nor a place to return the handles.
    EXPECT_FALSE(CreateProcess(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProcessTest, OpenProcessReachesTheSessionUsersProcesses) {
    // Itself: running, never signalled.
    HANDLE self = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, 0u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(self, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_FALSE(wait_signalled(self, 0));
    CloseHandle(self);

    // A process it did not start: its end is seen, its code is not known.
    pid_t other = mv::testing::start_child([] {
        for (;;) pause();
        return 0;
    });
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(other));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    ASSERT_TRUE(TerminateProcess(h, 9));
    // The pidfd becomes readable when the process ends, even though its exit status has not been
    // collected yet.
    EXPECT_TRUE(wait_signalled(h, kGuardMs));
    SetLastError(0);
    // For a process that is not its child the reaper only marks the end and leaves code_known
    // false, so the 9 given to TerminateProcess is not reported.
    EXPECT_FALSE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(h);
    // The status is still there for the helper to collect, which shows the reaper did not take it:
    // 128 + 9 = 137. After this the pid names no process, as the OpenProcess check on it below
    // requires.
    EXPECT_EQ(mv::testing::wait_child(other), 128 + SIGKILL);

    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(other)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    struct stat init {};
    // Skipped for root, and where pid 1 belongs to the same user or cannot be examined, since
    // access would not be denied for a different owner there.
    if (getuid() != 0 && stat("/proc/1", &init) == 0 && init.st_uid != getuid()) {
        // pid 1 runs as another user.
        EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 1), 0u);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

}  // namespace
