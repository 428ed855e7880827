// The wrappers on both families of Windows: the wide functions on the NT
// family, the ANSI ones with converted text on Windows 98; the station switch
// around message boxes and hidden-window messages; the program launcher.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/interactive_desktop.h"
#include "common/os_class.h"
#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "tsp/launch_program.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

namespace automation = mv::ui::automation;
using platform::OsClass;

class WrappersTest : public ::testing::TestWithParam<OsClass> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::set_session_os(GetParam()));
        win32::forget_os_class();
    }
    void TearDown() override {
        win32::set_interactive_desktop_refused(false);
        win32::forget_os_class();
    }
    bool nt() const { return GetParam() != OsClass::Win98; }

    mv::testing::ScopedTestRoot root_;
};

TEST_P(WrappersTest, MessageBoxNeedsTheStationOnTheNtFamilyOnly) {
    automation::push_message_box_answer(IDOK);
    EXPECT_EQ(MessageBoxT(0, u"Caf\u00E9 text", u"Caption", MB_OK), IDOK);
    auto boxes = automation::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Caption");
    EXPECT_EQ(boxes[0].text, "Caf\xC3\xA9 text");

    // The interactive station refuses: on the NT family nothing is shown.
    win32::set_interactive_desktop_refused(true);
    automation::push_message_box_answer(IDOK);
    EXPECT_EQ(MessageBoxT(0, u"second", u"Caption", MB_OK), nt() ? 0 : IDOK);
    EXPECT_EQ(automation::message_boxes().size(), nt() ? 1u : 2u);
}

TEST_P(WrappersTest, TextsOfListsAndWindows) {
    const HWND list = CreateWindowEx(0, WC_LISTBOX, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(SendMessageTextT(list, LB_ADDSTRING, 0, u"\u00E9t\u00E9"), 0);
    WCHAR item[64];
    SendMessageGetTextT(list, LB_GETTEXT, 0, item, 64);
    EXPECT_EQ(std::u16string(item), u"\u00E9t\u00E9");
    // Read into a buffer smaller than the item: cut, never past the buffer.
    WCHAR small[3] = {1, 1, 1};
    SendMessageGetTextT(list, LB_GETTEXT, 0, small, 3);
    EXPECT_EQ(std::u16string(small), u"\u00E9t");
    EXPECT_EQ(SendMessageGetTextT(list, LB_GETTEXT, 7, item, 64), LB_ERR);
    EXPECT_EQ(SendMessageT(list, LB_GETCOUNT, 0, 0), 1);

    // A long text goes whole through the wide form and is cut to the ANSI
    // form's buffer elsewhere.
    const std::u16string long_text(300, u'x');
    SendMessageTextT(list, WM_SETTEXT, 0, long_text.c_str());
    WCHAR title[400];
    SendMessageGetTextT(list, WM_GETTEXT, 400, title, 400);
    EXPECT_EQ(std::u16string(title).size(), nt() ? 300u : kAnsiTextBuffer - 1);
    // An unknown message is not sent with the caller's buffer.
    EXPECT_EQ(SendMessageGetTextT(list, LB_GETCOUNT, 0, title, 400), 0);
    DestroyWindow(list);
}

TEST_P(WrappersTest, HiddenMessagesAreSentAlsoWithoutTheStation) {
    const HWND list = CreateWindowEx(0, WC_LISTBOX, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    win32::set_interactive_desktop_refused(true);
    EXPECT_EQ(SendHiddenMessageT(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(
        SendHiddenMessageT(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(nt() ? nullptr : "a")),
        0);
    EXPECT_EQ(SendHiddenMessageT(list, LB_GETCOUNT, 0, 0), 1);
    DestroyWindow(list);
}

TEST_P(WrappersTest, SubKeysAndDialogsAndFiles) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\Wrapped\\Location12", &key), 0);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\Wrapped", &key), 0);
    WCHAR name[32];
    EXPECT_EQ(RegEnumKeyT(key, 0, name, 32), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Location12");
    EXPECT_NE(RegEnumKeyT(key, 0, name, 5), ERROR_SUCCESS);
    EXPECT_EQ(RegEnumKeyT(key, 1, name, 32), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);

    DialogTemplate tmpl;
    tmpl.caption = "Wrapped dialog";
    tmpl.style = 0;
    RegisterDialogTemplate(0, "PBXDIALOG", tmpl);
    const auto ends_at_once = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) EndDialog(h, 7);
        return m == WM_INITDIALOG;
    };
    EXPECT_EQ(PvDialogBox(0, u"PBXDIALOG", 0, ends_at_once), 7);

    EXPECT_EQ(CreateFileT(u"C:\\no such file.bin"), INVALID_HANDLE_VALUE);
}

INSTANTIATE_TEST_SUITE_P(Families, WrappersTest, ::testing::Values(OsClass::XP, OsClass::Win98),
                         [](const auto& info) {
                             return std::string(info.param == OsClass::XP ? "NT" : "Win98");
                         });

// The program the launches start: it reports its arguments and show value.
constexpr const WCHAR* kProgram = u"C:\\Program Files\\Mervanto\\mv_win32_testprog.exe";

class LaunchProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            platform::install_system_files(mv::testing::program_dir(), {"mv_win32_testprog"}));
    }
    void TearDown() override { win32::forget_os_class(); }
    std::string report() {
        std::string text;
        platform::read_file(platform::session_path("testprog-report.txt"), text);
        return text;
    }
    mv::testing::ScopedTestRoot root_;
};

TEST_F(LaunchProgramTest, ArgumentsAndShowModes) {
    struct Case {
        OsClass os;
        std::vector<std::u16string> args;
        int show;
        const char* report;
    };
    // The path has a blank and is one program; an argument with blanks or a
    // shell's characters arrives as one argument. The NT family always shows.
    const Case cases[] = {
        {OsClass::XP,
         {u"report", u"two words", u"a;b|c"},
         SW_HIDE,
         "report\ntwo words\na;b|c\nshow=5\n"},
        {OsClass::Win98, {u"report", u"$(touch x)"}, SW_HIDE, "report\n$(touch x)\nshow=0\n"},
        {OsClass::Win2000, {u"report", u"\u00E9"}, SW_SHOWNORMAL, "report\n\xC3\xA9\nshow=5\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::set_session_os(c.os));
        win32::forget_os_class();
        platform::write_file_atomic(platform::session_path("testprog-report.txt"), "");
        EXPECT_EQ(LaunchProgram(kProgram, c.args, c.show, false, true), kLaunchSucceeded);
        EXPECT_EQ(report(), c.report);
    }
}

TEST_F(LaunchProgramTest, FailuresAnswerZero) {
    EXPECT_EQ(LaunchProgram(u"C:\\nowhere\\none.exe", {}, SW_SHOW, false, false), 0u);
    EXPECT_EQ(LaunchProgram(nullptr, {}, SW_SHOW, false, false), 0u);
    // The interactive desktop refuses a start that asks for it (NT family).
    win32::set_interactive_desktop_refused(true);
    EXPECT_EQ(LaunchProgram(kProgram, {u"report"}, SW_SHOW, true, true), 0u);
    EXPECT_EQ(report(), "");
    win32::set_interactive_desktop_refused(false);
}

TEST_F(LaunchProgramTest, ASecondStartWhileTheFirstWaitsIsRefused) {
    const HANDLE go = CreateEvent(nullptr, TRUE, FALSE, "launch-go");
    const HANDLE up = CreateEvent(nullptr, TRUE, FALSE, "launch-up");
    DWORD first = 0;
    std::thread waiter([&] {
        first =
            LaunchProgram(kProgram, {u"wait", u"launch-go", u"launch-up"}, SW_HIDE, false, true);
    });
    ASSERT_EQ(WaitForSingleObject(up, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(LaunchProgram(kProgram, {u"report"}, SW_HIDE, false, false), 0u);
    SetEvent(go);
    waiter.join();
    EXPECT_EQ(first, kLaunchSucceeded);
    EXPECT_EQ(report(), "");  // the refused start ran nothing
    CloseHandle(go);
    CloseHandle(up);
}

}  // namespace
}  // namespace mv::tsp
