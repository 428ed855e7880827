// The CD menu as a new user meets it: setup started from the CD's folder
// shows its page, the mouse lights the lines up, and clicks run what the
// lines name, through programs outside the system that the tests place.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/os_class.h"
#include "install/setup/menu_commands.h"
#include "install/setup/menu_picture.h"
#include "install/setup/menu_window.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/ini/profile.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/automation_mouse.h"
#include "platform/ui/message_box.h"

namespace {

namespace automation = mv::ui::automation;
using mv::platform::OsClass;

// Limit in milliseconds for the waits on the menu process and on the programs it starts.
constexpr int kGuardMs = 60000;
constexpr const char* kCd = "C:\\CD";

// A failed mapping marks the test as failed but does not stop it: the function returns a value,
// and the ASSERT macros can only be used in functions that return void.
std::string host(const std::string& windows) {
    std::string h;
    EXPECT_TRUE(mv::platform::to_host_path(windows, &h)) << windows;
    return h;
}

// A build program placed at a Windows path.
void place(const std::string& build_file, const std::string& windows) {
    // For "C:\CD\setup.exe" this is "C:\CD". CreateDirectory makes a single level, so the folder
    // above must exist already; its result is not checked because the folder may be there from an
    // earlier call.
    const std::string slash = windows.substr(0, windows.find_last_of('\\'));
    CreateDirectory(slash.c_str(), nullptr);
    const std::string target = mv::testing::program_dir() + "/" + build_file;
    // A link rather than a copy, so the program also appears under the Windows name it stands for.
    // symlink fails when the name is taken, so a path can be placed only once in a test root.
    ASSERT_EQ(symlink(target.c_str(), host(windows).c_str()), 0) << windows;
}

// The arguments a stand-in was started with; false when it did not run.
bool ran(const std::string& name, std::vector<std::string>* args = nullptr) {
    std::string text;
    if (!mv::platform::read_file(mv::platform::session_path("ran-" + name + ".txt"), text))
        return false;
    if (args) {
        args->clear();
        std::size_t start = 0;
        // Each argument ends with a newline, so "a;b\nc d\n" gives "a;b" and "c d". Blanks inside
        // an argument survive, and text after the last newline would be dropped.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            args->push_back(text.substr(start, end - start));
    }
    return true;
}

// Writes the key "Line0", "Line1" and so on, counted from 0, while the page's "Total" is set
// separately. An ASSERT that fails in here leaves only this helper; the calling test goes on.
void put_line(const std::string& page, int i, const std::string& line) {
    ASSERT_TRUE(WritePrivateProfileString("General", ("Line" + std::to_string(i)).c_str(),
                                          line.c_str(), host(page).c_str()));
}
void put_value(const std::string& page, const char* key, const std::string& value) {
    ASSERT_TRUE(WritePrivateProfileString("General", key, value.c_str(), host(page).c_str()));
}

// The texts drawn into the menu window, by label, with their colours.
std::map<std::string, COLORREF> drawn_texts(HWND window) {
    std::map<std::string, COLORREF> out;
    mv::ui::Drawing d;
    // An unreadable drawing gives the same empty map as a picture without texts, so a test that
    // expects no text has to check the reading on its own.
    if (!automation::read_drawing(window, &d)) return out;
    // Lines with equal labels would fall together here and keep the last colour, so the labels of
    // a test page must differ.
    for (const auto& op : d.ops())
        if (op.kind == mv::ui::DrawOp::Kind::Text) out[op.text] = op.colour;
    return out;
}

// Sets up a CD folder and the programs the menu may start. A test first writes its page and then
// calls start(), because the program reads setup.ini as it starts; menu() then finds the window,
// and open() and ended() watch the process.
class CdMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        CreateDirectory(kCd, nullptr);
        place("setup", std::string(kCd) + "\\setup.exe");
        place("setup_program_standin", std::string(kCd) + "\\install.exe");
        place("setup_program_standin", mv::platform::windows_directory() + "\\notepad.exe");
        // Made first because place() creates only the last folder of a path, here "Reader 7".
        CreateDirectory("C:\\Program Files", nullptr);
        place("setup_program_standin", "C:\\Program Files\\Reader 7\\AcroRd32.exe");
        HKEY key = 0;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, mv::setup::kReaderKey, &key), ERROR_SUCCESS);
        const std::string reader = "C:\\Program Files\\Reader 7\\AcroRd32.exe";
        // The key's default value holds the reader's path. The size includes the terminating null,
        // as REG_SZ data requires.
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(reader.c_str()),
                      static_cast<DWORD>(reader.size() + 1));
        RegCloseKey(key);
    }
    void TearDown() override {
        // Posted, not sent, so the teardown does not block on a window that no longer answers. If
        // the process outlives the ten seconds below it is terminated, which happens while root_
        // still exists.
        if (menu_ && IsWindow(menu_)) PostMessage(menu_, WM_COMMAND, IDCANCEL, 0);
        if (process_) {
            if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0)
                TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
    }
    void start() {
        std::string line = std::string("\"") + kCd + "\\setup.exe\"";
        STARTUPINFO si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // CreateProcess may write to the command line it is given, so it gets the string's own
        // buffer and not a literal.
        ASSERT_TRUE(CreateProcess((std::string(kCd) + "\\setup.exe").c_str(), line.data(), nullptr,
                                  nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        // Kept open for open(), ended() and TearDown(); the thread handle has no further use and
        // is closed at once.
        process_ = pi.hProcess;
    }
    HWND menu() {
        // Searched once and then remembered: later calls return the same handle without waiting,
        // even after the window has closed. The tests check the first result against 0 before they
        // use it.
        if (!menu_) menu_ = automation::wait_window(mv::setup::kCaption, kGuardMs);
        return menu_;
    }
    bool ended() {
        // On a timeout the handle stays in process_, so TearDown() can still terminate the
        // program. On success it is cleared, so it is not closed twice.
        if (WaitForSingleObject(process_, kGuardMs) != WAIT_OBJECT_0) return false;
        CloseHandle(process_);
        process_ = 0;
        return true;
    }
    // A wait of zero only polls: a timeout means that the process is still running. Without a
    // process the answer is false.
    bool open() { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    // Call this before start(), since the page is read for the system that is running at that
    // moment.
    void set_os(OsClass os) {
        ASSERT_TRUE(mv::platform::set_session_os(os));
        mv::win32::forget_os_class();
    }

    // The program's path with "exe" replaced by "ini", which is where the menu looks for its first
    // page.
    const std::string page_ = std::string(kCd) + "\\setup.ini";
    mv::testing::ScopedTestRoot root_;
    HANDLE process_ = 0;
    HWND menu_ = 0;
};

TEST_F(CdMenu, ShowsItsPageAsANewUserSeesIt) {
    set_os(OsClass::NT4);
    put_value(page_, "Total", "4");
    // The fields are x, y, label and command, so this line's rectangle begins at (40, 100). On NT4
    // the "#2K" mark below greys its line and "@2K" hides it; neither mark is part of the label.
    put_line(page_, 0, "40|100|Install the software|install.exe");
    put_line(page_, 1, "40|130|#2KWindows 2000 drivers|install.exe /2k");
    put_line(page_, 2, "40|160|@2KHidden here|install.exe /2k");
    put_line(page_, 3, "40|190|Exit|Exit");
    start();
    ASSERT_NE(menu(), 0u);
    mv::ui::Drawing d;
    ASSERT_TRUE(automation::read_drawing(menu(), &d));
    EXPECT_EQ(d.width(), mv::setup::kClientWidth);
    EXPECT_EQ(d.height(), mv::setup::kClientHeight);
    const std::map<std::string, COLORREF> expected = {
        {"Install the software", mv::setup::kEnabledColour},
        {"Windows 2000 drivers", mv::setup::kDisabledColour},
        {"Exit", mv::setup::kEnabledColour}};
    // The whole map is compared, so the hidden line fails the test if it is drawn at all, in
    // whatever colour.
    EXPECT_EQ(drawn_texts(menu()), expected);
    // A person points at the first line and clicks it with the session tool.
    const std::string window = std::to_string(menu());
    EXPECT_EQ(mv::testing::run_program("mvctl", {"ui", "move", window, "41", "101"}).exit_code, 0);
    // A label that is not drawn yields colour 0 from the map, which is none of the menu's three
    // colours, so a missing line fails here too.
    EXPECT_EQ(drawn_texts(menu())["Install the software"], mv::setup::kHotColour);
    EXPECT_EQ(mv::testing::run_program("mvctl", {"ui", "press", window, "41", "101"}).exit_code, 0);
    // The program starts in a process of its own, so its report is polled for and not expected at
    // once.
    ASSERT_TRUE(mv::testing::wait_until([] { return ran("install.exe"); }, kGuardMs));
    EXPECT_NE(mv::testing::run_program("mvctl", {"ui", "press", "nowhere", "1", "1"}).exit_code, 0);
}

TEST_F(CdMenu, TheMouseLightsUpOnlyVisibleLinesAndClicksOnlyEnabledOnes) {
    set_os(OsClass::NT4);
    put_value(page_, "Total", "3");
    put_line(page_, 0, "40|100|Install|install.exe");
    put_line(page_, 1, "40|130|#2KGrey|install.exe /grey");
    put_line(page_, 2, "40|160|@2KHidden|install.exe /hidden");
    start();
    ASSERT_NE(menu(), 0u);
    // Over the hidden line: nothing lights up, a click starts nothing.
    ASSERT_TRUE(automation::move_mouse(menu(), 45, 165));
    EXPECT_EQ(drawn_texts(menu())["Install"], mv::setup::kEnabledColour);
    // The press itself succeeds, since the window takes it; only the command is missing.
    ASSERT_TRUE(automation::press_left(menu(), 45, 165));
    // Over the grey line: it stays grey and a click starts nothing.
    ASSERT_TRUE(automation::press_left(menu(), 41, 131));
    EXPECT_EQ(drawn_texts(menu())["Grey"], mv::setup::kDisabledColour);
    EXPECT_FALSE(ran("install.exe"));
    // Over the first line, edges included: it is the hot line, drawn blue.
    ASSERT_TRUE(automation::move_mouse(menu(), 40 + 7 * mv::setup::kFontWidth, 120));
    EXPECT_EQ(drawn_texts(menu())["Install"], mv::setup::kHotColour);
    ASSERT_TRUE(automation::move_mouse(menu(), 300, 300));
    EXPECT_EQ(drawn_texts(menu())["Install"], mv::setup::kEnabledColour);
    // The opposite corner, (40, 100), which also belongs to the line.
    ASSERT_TRUE(automation::press_left(menu(), 40, 100));
    ASSERT_TRUE(mv::testing::wait_until([] { return ran("install.exe"); }, kGuardMs));
    EXPECT_TRUE(open());
}

TEST_F(CdMenu, ClicksRunWhatTheLinesName) {
    struct Case {
        const char* command;
        const char* program;            // the stand-in that must run, or null
        std::vector<std::string> args;  // its arguments
    };
    // The rows show that the extension's case does not matter, that a document name with a blank
    // arrives as one argument, and that quotes group words while ";", "$(" and backquotes pass
    // through as plain text, with no shell to interpret them.
    const Case cases[] = {
        {"manual.pdf", "AcroRd32.exe", {"manual.pdf"}},
        {"Docs\\My Guide.PDF", "AcroRd32.exe", {"Docs\\My Guide.PDF"}},
        {"readme.TXT", "notepad.exe", {"readme.TXT"}},
        {"install.exe a;b \"c d\" $(touch x) `id`",
         "install.exe",
         {"a;b", "c d", "$(touch", "x)", "`id`"}},
        {"ab", nullptr, {}},
    };
    put_value(page_, "Total", std::to_string(std::size(cases)));
    // The lines start at y = 20, 50, 80, 110 and 140. With a height of 20 their rectangles do not
    // touch, and the click at 22 + 30 * i falls two pixels inside line i.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        put_line(page_, static_cast<int>(i),
                 "10|" + std::to_string(20 + 30 * i) + "|Line " + std::to_string(i) + "|" +
                     cases[i].command);
    start();
    ASSERT_NE(menu(), 0u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.command);
        // Two rows share the reader, so a report left by the earlier row would satisfy the wait
        // before the new program had run.
        for (const char* name : {"AcroRd32.exe", "notepad.exe", "install.exe"})
            unlink(mv::platform::session_path(std::string("ran-") + name + ".txt").c_str());
        ASSERT_TRUE(automation::press_left(menu(), 12, static_cast<int>(22 + 30 * i)));
        if (!c.program) {
            // Handled, and nothing ran.
            ASSERT_TRUE(automation::move_mouse(menu(), 1, 1));
            EXPECT_FALSE(ran("install.exe") || ran("notepad.exe") || ran("AcroRd32.exe"));
            continue;
        }
        std::vector<std::string> args;
        ASSERT_TRUE(mv::testing::wait_until([&] { return ran(c.program, &args); }, kGuardMs));
        EXPECT_EQ(args, c.args);
    }
    EXPECT_TRUE(open());
}

TEST_F(CdMenu, AMessageLineShowsItsTextAndAnExitLineCloses) {
    put_value(page_, "Total", "2");
    put_line(page_, 0, "10|20|Hello|msgbox:hello there");
    put_line(page_, 1, "10|50|Leave|eXit");
    start();
    ASSERT_NE(menu(), 0u);
    ASSERT_TRUE(automation::press_left(menu(), 12, 22));
    HWND box = 0;
    // The condition also stores the handle in box, so the box that ended the wait is the one
    // examined below.
    ASSERT_TRUE(mv::testing::wait_until(
        [&] { return (box = automation::find_message_box(mv::setup::kCaption, 100)) != 0; },
        kGuardMs));
    automation::WindowState state;
    ASSERT_TRUE(automation::describe(box, &state));
    std::string text;
    for (const auto& c : state.controls)
        if (c.id == kMessageBoxTextId) text = c.text;
    EXPECT_EQ(text, "hello there");
    // The icon is a value within a group of bits and needs the mask; topmost is a single bit and
    // is tested alone.
    EXPECT_EQ(state.box_flags & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_NE(state.box_flags & MB_TOPMOST, 0u);
    // The menu takes no click while the box is open.
    EXPECT_FALSE(automation::press_left(menu(), 12, 52));
    ASSERT_TRUE(automation::answer_message_box(box, IDOK));
    // The box disables the menu while it is open. A click before the menu is enabled again would
    // be refused, like the one above.
    ASSERT_TRUE(automation::wait_for([&] { return IsWindowEnabled(menu()) != FALSE; }, kGuardMs));
    ASSERT_TRUE(automation::press_left(menu(), 12, 52));
    EXPECT_TRUE(ended());
}

TEST_F(CdMenu, APageLineReplacesThePage) {
    put_value(page_, "Total", "1");
    put_line(page_, 0, "10|20|More|page2.ini");
    // The line names the page without a folder, and the file lies beside the program.
    const std::string second = std::string(kCd) + "\\page2.ini";
    put_value(second, "Total", "2");
    put_line(second, 0, "10|20|Second page|Exit");
    put_line(second, 1, "10|50|Back|setup.ini");
    start();
    ASSERT_NE(menu(), 0u);
    ASSERT_TRUE(automation::press_left(menu(), 12, 22));
    ASSERT_TRUE(automation::wait_for([&] { return drawn_texts(menu()).count("Second page") == 1; },
                                     kGuardMs));
    // The old page's lines are gone, not drawn under the new ones.
    EXPECT_EQ(drawn_texts(menu()).count("More"), 0u);
    // The hot line keeps its index: the new line 0 is under the mouse.
    EXPECT_EQ(drawn_texts(menu())["Second page"], mv::setup::kHotColour);
    ASSERT_TRUE(automation::press_left(menu(), 12, 52));
    ASSERT_TRUE(
        automation::wait_for([&] { return drawn_texts(menu()).count("More") == 1; }, kGuardMs));
    PostMessage(menu(), WM_COMMAND, IDOK, 0);  // Enter does nothing
    ASSERT_TRUE(automation::move_mouse(menu(), 1, 1));
    EXPECT_TRUE(open());
    PostMessage(menu(), WM_COMMAND, IDCANCEL, 0);  // Escape closes
    EXPECT_TRUE(ended());
}

TEST_F(CdMenu, ThePreparationProgramIsWaitedForBeforeTheMenu) {
    put_value(page_, "Copy INF", "1");
    put_value(page_, "Total", "1");
    put_line(page_, 0, "10|20|Ready|Exit");
    CreateDirectory((std::string(kCd) + "\\USB-PnP").c_str(), nullptr);
    place("setup_program_standin", std::string(kCd) + "\\USB-PnP\\Quellar.exe");
    const std::string hold = mv::platform::session_path("hold-Quellar.exe");
    ASSERT_TRUE(mv::platform::write_file_atomic(hold, ""));
    start();
    ASSERT_TRUE(mv::testing::wait_until([] { return ran("Quellar.exe"); }, kGuardMs));
    EXPECT_EQ(automation::find_window(mv::setup::kCaption), 0u);
    unlink(hold.c_str());
    ASSERT_NE(menu(), 0u);
    EXPECT_EQ(drawn_texts(menu()).count("Ready"), 1u);
}

TEST_F(CdMenu, WithoutAPageFileOnlyThePictureIsShown) {
    start();
    ASSERT_NE(menu(), 0u);
    EXPECT_TRUE(drawn_texts(menu()).empty());
    mv::ui::Drawing d;
    // Asserted separately because drawn_texts() is also empty when the drawing cannot be read.
    ASSERT_TRUE(automation::read_drawing(menu(), &d));
    EXPECT_EQ(d.pixel_at(200, 200), mv::setup::menu_picture().colours[0]);
}

TEST(ProgramLauncher, RefusesASecondStartWhileOneIsUnderWay) {
    mv::testing::ScopedTestRoot root;
    const std::string program = mv::platform::windows_directory() + "\\held.exe";
    const std::string target = mv::testing::program_dir() + "/setup_program_standin";
    std::string h;
    ASSERT_TRUE(mv::platform::to_host_path(program, &h));
    ASSERT_EQ(symlink(target.c_str(), h.c_str()), 0);
    const std::string hold = mv::platform::session_path("hold-held.exe");
    ASSERT_TRUE(mv::platform::write_file_atomic(hold, ""));
    DWORD first = 0;
    // This call waits for its program to end, so it needs a thread of its own while the test tries
    // the second start. The result in first is read only after the join.
    std::thread waiting(
        [&] { first = mv::setup::RunProgram("held.exe", SW_SHOWNORMAL, false, true); });
    ASSERT_TRUE(mv::testing::wait_until([] { return ran("held.exe"); }, kGuardMs));
    EXPECT_EQ(mv::setup::RunProgram("held.exe", SW_SHOWNORMAL, false, false), 0u);
    unlink(hold.c_str());
    waiting.join();
    // A waited start that succeeds returns 32; a refused start and a missing program both return
    // 0.
    EXPECT_EQ(first, 32u);
    EXPECT_EQ(mv::setup::RunProgram("missing.exe", SW_SHOWNORMAL, false, false), 0u);
}

}  // namespace
