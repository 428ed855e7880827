// Starting programs by path with an argument vector, the programs the hidden
// application finds, and the browser with the help page.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/browser.h"
#include "common/interactive_desktop.h"
#include "common/process_start.h"
#include "common/program_paths.h"
#include "common/registry_helpers.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace {

using mv::win32::kStartSucceeded;
using mv::win32::StartWait;

// The folder name has a space, so the program's own path needs quoting in the command line as
// well.
constexpr const char* kProgram = "C:\\Program Files\\Mervanto\\mv_win32_testprog.exe";

// Fixture that installs the test program before each test and reads back the report it writes. The
// starts are judged by that report as well as by their result, because a start can answer success
// and still pass on wrong arguments.
class ProcessStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            mv::platform::install_system_files(mv::testing::program_dir(), {"mv_win32_testprog"}));
    }
    // What the test program reported: its arguments and show value, one a line.
    std::string report() {
        std::string text;
        mv::platform::read_file(mv::platform::session_path("testprog-report.txt"), text);
        return text;
    }
    // For starts that do not wait: looks every 5 ms, up to 2000 times, so for about 10 seconds at
    // least. When no report comes it returns the empty text, and the caller's comparison fails.
    std::string wait_for_report() {
        for (int i = 0; i < 2000 && report().empty(); ++i) Sleep(5);
        return report();
    }
    // Publishes a text the way an installer would, under the same machine key that the program
    // lookup reads.
    void set_machine_text(const char* sub_key, const char* name, const std::string& text) {
        HKEY key = 0;
        ASSERT_EQ(
            RegCreateKey(HKEY_LOCAL_MACHINE,
                         mv::win32::reg_base_path(mv::win32::RegKeyBase::Machine, sub_key).c_str(),
                         &key),
            0);
        // The size counts the terminating zero, as REG_SZ data should.
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }

    mv::testing::ScopedTestRoot root_;
};

// Covers the quoting of the argument vector from end to end, with a space, shell characters and an
// embedded quote. Each argument must come back as one line of its own.
TEST_F(ProcessStartTest, ArgumentsReachTheProgramUnchanged) {
    const std::vector<std::string> args = {"report", "two words", "a;b|c", "$(touch x)", "q\"uote"};
    EXPECT_EQ(mv::win32::start_process(kProgram, args, SW_SHOWNORMAL, false, StartWait::UntilEnded),
              kStartSucceeded);
    // Waiting returns once the program has ended, so its report is there.
    EXPECT_EQ(report(), "report\ntwo words\na;b|c\n$(touch x)\nq\"uote\nshow=1\n");
}

// Covers three ways to fail: CreateProcess finds no file, the path is empty, and the interactive
// desktop cannot be had.
TEST_F(ProcessStartTest, FailuresAnswerZero) {
    EXPECT_EQ(mv::win32::start_process("C:\\nowhere\\none.exe", {}, SW_SHOWNORMAL, false,
                                       StartWait::NoWait),
              0u);
    EXPECT_EQ(mv::win32::start_process("", {}, SW_SHOWNORMAL, false, StartWait::NoWait), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The interactive desktop refuses: a start on it fails, one elsewhere runs.
    mv::win32::set_interactive_desktop_refused(true);
    // The start gives up before CreateProcess, so the report checked next must still be empty.
    EXPECT_EQ(mv::win32::start_process(kProgram, {"report"}, SW_HIDE, true, StartWait::UntilEnded),
              0u);
    EXPECT_EQ(report(), "");
    // Without the interactive desktop the trial switch is skipped, so the refusal does not matter
    // here. SW_HIDE is 0, hence show=0 in the report.
    EXPECT_EQ(mv::win32::start_process(kProgram, {"report"}, SW_HIDE, false, StartWait::UntilEnded),
              kStartSucceeded);
    EXPECT_EQ(report(), "report\nshow=0\n");
    mv::win32::set_interactive_desktop_refused(false);
}

// Shows that the flag stays taken for the whole run of a program that is waited for, and that it
// is free again afterwards.
TEST_F(ProcessStartTest, ASecondStartWhileOneRunsIsRefusedAsAFailure) {
    // Both events are manual-reset and start unsignalled, so a signal set before the other side
    // waits is not lost.
    const HANDLE go = CreateEvent(nullptr, TRUE, FALSE, "testprog-go");
    const HANDLE up = CreateEvent(nullptr, TRUE, FALSE, "testprog-up");
    ASSERT_NE(go, 0u);
    ASSERT_NE(up, 0u);
    DWORD first = 0;
    // The first start blocks until its program ends, so it needs its own thread while this one
    // tries the second start.
    std::thread waiter([&] {
        first = mv::win32::start_process(kProgram, {"wait", "testprog-go", "testprog-up"}, SW_HIDE,
                                         false, StartWait::UntilEnded);
    });
    // The first start waits for its program; a start meanwhile is refused
    // without starting anything.
    ASSERT_EQ(WaitForSingleObject(up, 10000), WAIT_OBJECT_0);
    // The program has signalled that it is up, so the first start surely holds the flag by now.
    EXPECT_EQ(mv::win32::start_process(kProgram, {"report"}, SW_HIDE, false, StartWait::NoWait),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    SetEvent(go);
    // Joining comes before first is read, since the other thread writes it.
    waiter.join();
    EXPECT_EQ(first, kStartSucceeded);
    // Neither the program that waited nor the refused start has written a report.
    EXPECT_EQ(report(), "");
    EXPECT_EQ(mv::win32::start_process(kProgram, {"report"}, SW_HIDE, false, StartWait::UntilEnded),
              kStartSucceeded);
    EXPECT_EQ(report(), "report\nshow=0\n");
    CloseHandle(go);
    CloseHandle(up);
}

// A folder is refused although its path exists, and a null path is answered like an empty one.
TEST_F(ProcessStartTest, FileTest) {
    EXPECT_EQ(mv::win32::file_exists(kProgram), 1);
    EXPECT_EQ(mv::win32::file_exists("C:\\Program Files\\Mervanto\\none.exe"), 0);
    EXPECT_EQ(mv::win32::file_exists("C:\\Program Files"), 0);
    EXPECT_EQ(mv::win32::file_exists(""), 0);
    EXPECT_EQ(mv::win32::file_exists(nullptr), 0);
}

// Walks through the lookup order: nothing found, the system folder alone, a published path that
// wins over the system folder, and a published path without a file.
TEST_F(ProcessStartTest, TheIpApplicationIsFoundByItsPathElseInTheSystemFolder) {
    // A leftover text shows that a failed lookup clears the path.
    std::string path = "stale";
    // No "Path" value and no program in the system folder: not installed.
    EXPECT_EQ(mv::win32::ip_app_program(path), 0);
    EXPECT_EQ(path, "");

    const std::string system_copy = mv::platform::system_directory() + "\\NetVeil32.exe";
    ASSERT_TRUE(CopyFile(kProgram, system_copy.c_str(), FALSE));
    EXPECT_EQ(mv::win32::ip_app_program(path), 1);
    EXPECT_EQ(path, system_copy);

    // Both files exist now, so this shows that the published one is taken first.
    set_machine_text("NetVeil32", "Path", kProgram);
    EXPECT_EQ(mv::win32::ip_app_program(path), 1);
    EXPECT_EQ(path, kProgram);

    // A published path whose file is gone falls back to the system folder.
    set_machine_text("NetVeil32", "Path", "C:\\gone\\NetVeil32.exe");
    EXPECT_EQ(mv::win32::ip_app_program(path), 1);
    EXPECT_EQ(path, system_copy);
}

// Takes the wizard from not installed to published and run.
TEST_F(ProcessStartTest, TheTestWizardIsFoundAndRunShown) {
    // The build's test wizard is not in the system folder.
    DeleteFile((mv::platform::system_directory() + "\\Vetwiz.exe").c_str());
    std::string path;
    EXPECT_EQ(mv::win32::test_wizard_program(path), 0);
    EXPECT_EQ(mv::win32::run_test_wizard(), 0u);
    set_machine_text("PvHide32", "Test Wizard Path", kProgram);
    EXPECT_EQ(mv::win32::test_wizard_program(path), 1);
    EXPECT_EQ(path, kProgram);
    EXPECT_EQ(mv::win32::run_test_wizard(), kStartSucceeded);
    // The wizard is started without arguments and not waited for, so the report is polled for and
    // holds only the show line.
    EXPECT_EQ(wait_for_report(), "show=1\n");
}

// Covers the way from the registered browser command to the started program: which part counts as
// the program, how the command line is built, and what the program receives.
TEST_F(ProcessStartTest, TheBrowserOpensTheHelpPageAsItsOneArgument) {
    EXPECT_EQ(mv::win32::browser_command(), "");
    EXPECT_EQ(mv::win32::open_help_page("http://help.example/"), 0u);

    struct Case {
        const char* registered;
        const char* program;
    };
    // The program is expected without quotes and arguments, ending at the first ".exe" in either
    // letter case. So "b.exe.exe" gives "b.exe", and a command without ".exe" gives no program.
    const Case cases[] = {
        {"\"C:\\Program Files\\Web\\browser.EXE\" -nohome \"%1\"",
         "C:\\Program Files\\Web\\browser.EXE"},
        {"C:\\Web\\b.exe %1", "C:\\Web\\b.exe"},
        {"C:\\Web\\b.exe.exe", "C:\\Web\\b.exe"},
        {"C:\\Web\\browser %1", ""},
    };
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", &key), 0);
    for (const Case& c : cases) {
        // A null name sets the key's default value; each pass overwrites the one before.
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.registered),
                      static_cast<DWORD>(std::strlen(c.registered) + 1));
        EXPECT_EQ(mv::win32::browser_program(), c.program) << c.registered;
        EXPECT_EQ(mv::win32::browser_command(),
                  *c.program ? "\"" + std::string(c.program) + "\" " : std::string())
            << c.registered;
    }
    const std::string registered = "\"" + std::string(kProgram) + "\" \"%1\"";
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(registered.c_str()),
                  static_cast<DWORD>(registered.size() + 1));
    RegCloseKey(key);

    // The page has spaces and shell characters. Split at its spaces it would be reported as four
    // lines, but it must arrive as one.
    const std::string page = "http://help.example/a b;rm -rf $(x)";
    // Two spaces are expected here, while the browser command checked above ends in one.
    EXPECT_EQ(mv::win32::help_command_line(page), "\"" + std::string(kProgram) + "\"  " + page);
    EXPECT_EQ(mv::win32::open_help_page(page), kStartSucceeded);
    EXPECT_EQ(wait_for_report(), page + "\nshow=1\n");
    EXPECT_STREQ(mv::win32::help_page_value(true), "Desktop Main Help URL");
    EXPECT_STREQ(mv::win32::help_page_value(false), "PCMCIA Main Help URL");
}

// Finds a window by its class alone and by its title alone, also while the interactive desktop
// refuses.
TEST_F(ProcessStartTest, WindowsAreFoundOnTheInteractiveDesktop) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "FindMeClass";
    ASSERT_NE(RegisterClass(&wc), 0);
    const HWND w = CreateWindow("FindMeClass", "find me", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(mv::win32::find_interactive_window("FindMeClass", nullptr), w);
    EXPECT_EQ(mv::win32::find_interactive_window(nullptr, "find me"), w);
    // A refused switch still searches where the caller is.
    mv::win32::set_interactive_desktop_refused(true);
    mv::win32::DesktopSwitch saved;
    EXPECT_EQ(mv::win32::switch_to_interactive_desktop(saved), 0);
    EXPECT_EQ(mv::win32::find_interactive_window("FindMeClass", nullptr), w);
    mv::win32::set_interactive_desktop_refused(false);
    // The refused switch above needs no switching back; this one succeeds and is paired with its
    // return.
    EXPECT_EQ(mv::win32::switch_to_interactive_desktop(saved), 1);
    mv::win32::switch_back_desktop(saved);
    DestroyWindow(w);
}

}  // namespace
