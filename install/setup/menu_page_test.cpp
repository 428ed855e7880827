// The menu page: its lines' fields, the system tokens, and the page file's
// limits.
#include <gtest/gtest.h>

#include <string>

#include "common/os_class.h"
#include "install/setup/menu_commands.h"
#include "install/setup/menu_page.h"
#include "install/setup/menu_window.h"
#include "platform/ini/profile.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"

namespace {

using mv::setup::MenuLine;
using mv::setup::PageSystem;

// Checks page parsing, page loading, command sorting, hit testing and the choice of system, mostly
// with tables of cases. The parsing tests work on plain strings, while the page file tests write
// an INI file under a temporary root and load it back. The hit tests fill in a menu state by hand
// and need no window. Flags pairs the two results of the token rules so that one comparison covers
// both. Its order is visible, then enabled, the reverse of MenuLine's, and the tables depend on
// it.
struct Flags {
    bool visible, enabled;
    bool operator==(const Flags&) const = default;
};

TEST(MenuLineTokens, DecideWhereALineIsShownAndClickable) {
    // The order must match the four columns of Case::on, since one index is used for both.
    constexpr PageSystem kSystems[] = {PageSystem::Win95, PageSystem::Win98, PageSystem::NT4,
                                       PageSystem::NT5};
    struct Case {
        const char* field;
        const char* label;
        Flags on[4];  // 95, 98, NT4, 2000 and later
    };
    // `grey` is a line that is drawn but cannot be clicked, which is what "#" gives on systems it
    // does not name.
    const Flags both{true, true}, grey{true, false}, none{false, false};
    const Case cases[] = {
        {"Install", "Install", {both, both, both, both}},
        {"@NTSetup", "Setup", {none, none, both, none}},
        {"#NT@2KFoo", "Foo", {grey, grey, both, both}},
        {"#9598Foo", "Foo", {both, both, grey, grey}},
        // The second code has no mark of its own: it counts as "#".
        {"@9598Foo", "Foo", {both, both, grey, grey}},
        {"#2KNT", "", {grey, grey, both, both}},
        // A mark followed by other text ends the tokens and is dropped.
        {"@Foo", "Foo", {none, none, none, none}},
        {"#NT#XP tools", "XP tools", {grey, grey, both, grey}},
        {"@2K@tools", "tools", {none, none, none, both}},
        // A code written first without a mark is text.
        {"95 Setup", "95 Setup", {both, both, both, both}},
        {"#NT 98", " 98", {grey, grey, both, grey}},
    };
    // Each field is parsed once per system, as the third field of an otherwise fixed line.
    for (const Case& c : cases)
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(std::string(c.field) + " on system " + std::to_string(s));
            const MenuLine line =
                mv::setup::parse_menu_line(std::string("1|2|") + c.field + "|go.exe", kSystems[s]);
            EXPECT_EQ(line.label, c.label);
            // The extra parentheses are needed: without them the preprocessor would split the
            // macro's arguments at the comma inside the braces.
            EXPECT_EQ((Flags{line.visible, line.enabled}), c.on[s]);
        }
}

// Covers stray characters in numbers, absent fields and overlong text. In " x4a0 " the digits 4
// and 0 remain and give 40.
TEST(MenuLineFields, AreReadLikeThePageFileGivesThem) {
    struct Case {
        const char* text;
        int x, y;
        const char* label;
        const char* command;
    };
    const Case cases[] = {
        {"40|300|Install|setup.exe", 40, 300, "Install", "setup.exe"},
        {" x4a0 |3-0|Read me|readme.txt", 40, 30, "Read me", "readme.txt"},
        {"|", 0, 0, "", ""},
        {"", 0, 0, "", ""},
        {"10|20|Label", 10, 20, "Label", ""},
        // The command is the rest of the line, bars included.
        {"1|2|Run|prog.exe a|b", 1, 2, "Run", "prog.exe a|b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MenuLine line = mv::setup::parse_menu_line(c.text, PageSystem::NT5);
        EXPECT_EQ(line.x, c.x);
        EXPECT_EQ(line.y, c.y);
        EXPECT_EQ(line.label, c.label);
        EXPECT_EQ(line.command, c.command);
        // Parsing leaves the width at 0; painting measures it later.
        EXPECT_EQ(line.width, 0);
    }
    // This text has 305 characters. parse_menu_line takes it whole, since the 199-character limit
    // belongs to the file reading, and cuts label and command separately.
    const MenuLine longest = mv::setup::parse_menu_line(
        "1|2|" + std::string(150, 'L') + "|" + std::string(150, 'C'), PageSystem::NT5);
    EXPECT_EQ(longest.label, std::string(99, 'L'));
    EXPECT_EQ(longest.command, std::string(99, 'C'));
}

// Gives each test its own root with a page at C:\setup.ini. root_ is built with the fixture,
// before SetUp turns the Windows path into a host path.
class MenuPageFile : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(mv::platform::to_host_path(kPage, &host_)); }
    // A failed ASSERT leaves just this helper, not the test that called it.
    void put(const char* key, const std::string& value) {
        ASSERT_TRUE(WritePrivateProfileString("General", key, value.c_str(), host_.c_str()));
    }
    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a page.
    mv::setup::MenuPage load() {
        mv::setup::MenuPage page;
        EXPECT_TRUE(mv::setup::LoadMenuPage(kPage, PageSystem::NT5, &page));
        return page;
    }
    static constexpr const char* kPage = "C:\\setup.ini";
    std::string host_;
    mv::testing::ScopedTestRoot root_;
};

// The file holds 150 lines throughout; just "Total" changes between cases. Totals that are
// negative or not a number give an empty page.
TEST_F(MenuPageFile, HoldsAtMostAHundredLines) {
    for (int i = 0; i < 150; ++i)
        put(("Line" + std::to_string(i)).c_str(), "1|2|L" + std::to_string(i) + "|x.exe");
    for (const auto& [total, count] :
         {std::pair{"150", 100}, {"100", 100}, {"3", 3}, {"0", 0}, {"-4", 0}, {"many", 0}}) {
        SCOPED_TRACE(total);
        put("Total", total);
        const mv::setup::MenuPage page = load();
        EXPECT_EQ(page.count, count);
        if (count > 0) {
            // Checks the last line kept: for a total of 150 that is index 99, labelled "L99".
            EXPECT_EQ(page.lines[static_cast<std::size_t>(count - 1)].label,
                      "L" + std::to_string(count - 1));
        }
    }
}

// Two limits act in turn: first the value is cut at 199 characters, then the command at 99.
TEST_F(MenuPageFile, ALineValueIsReadToItsLimit) {
    put("Total", "1");
    // 199 characters of the value are read: the command is cut there.
    put("Line0", "1|2|Label|" + std::string(300, 'c'));
    // The text before the command takes 10 characters, so 189 of the 300 letters are read, and the
    // field limit leaves 99 of them.
    EXPECT_EQ(load().lines[0].command, std::string(99, 'c'));
    // 190 digits and the 9 characters of "|2|Label|" make exactly 199, so the last bar is still
    // read but nothing after it.
    put("Line0", std::string(190, '9') + "|2|Label|cmd");
    EXPECT_EQ(load().lines[0].command, "");  // the command lay beyond the 199 characters
}

// Uses one page object throughout, so that what a load leaves behind can be seen.
TEST_F(MenuPageFile, AMissingFileIsAnEmptyPageAndAMissingFolderNone) {
    put("Copy INF", "1");
    put("Total", "2");
    put("Line0", "1|2|A|a.exe");
    put("Line1", "1|2|B|b.exe");
    mv::setup::MenuPage page = load();
    EXPECT_TRUE(page.copy_inf);
    EXPECT_EQ(page.count, 2);
    // The load is refused and the two lines from before stay in place.
    EXPECT_FALSE(mv::setup::LoadMenuPage("C:\\No Such Folder\\page.ini", PageSystem::NT5, &page));
    EXPECT_EQ(page.count, 2);
    // The folder exists here, so the load succeeds and replaces the old content with defaults,
    // including the second line's label.
    EXPECT_TRUE(mv::setup::LoadMenuPage("C:\\missing.ini", PageSystem::NT5, &page));
    EXPECT_EQ(page.count, 0);
    EXPECT_FALSE(page.copy_inf);
    EXPECT_EQ(page.lines[1].label, "");
}

// The cases sit on the borders between kinds: "pdf" is too short to be a document, and "MSGBOX:"
// with no text is still a message.
TEST(MenuCommands, AreToldApartByTheirText) {
    using mv::setup::CommandKind;
    const std::pair<const char*, CommandKind> cases[] = {
        {"Exit", CommandKind::Exit},
        {"eXiT", CommandKind::Exit},
        {"Exit.exe", CommandKind::CommandLine},
        {"msgbox:hello", CommandKind::Message},
        {"MSGBOX:", CommandKind::Message},
        {"manual.pdf", CommandKind::Document},
        {"Docs\\GUIDE.PDF", CommandKind::Document},
        {"page2.ini", CommandKind::Page},
        {"skin.SKN", CommandKind::Page},
        {"readme.TXT", CommandKind::Text},
        {"ab", CommandKind::Nothing},
        {"", CommandKind::Nothing},
        {"pdf", CommandKind::Nothing},
        {"setup.exe /s", CommandKind::CommandLine},
    };
    for (const auto& [command, kind] : cases)
        EXPECT_EQ(mv::setup::classify_command(command), kind) << command;
}

// The expected reader is the fallback name, so the test relies on its root having no reader
// registered.
TEST(MenuCommands, GiveTheDocumentToItsProgramAsOneArgument) {
    mv::testing::ScopedTestRoot root;
    using mv::setup::CommandKind;
    EXPECT_EQ(mv::setup::command_line_of(CommandKind::Document, "my manual.pdf"),
              "acrord32.exe \"my manual.pdf\"");
    // No quotes are added here: the name has no space, and "&" has no special meaning without a
    // shell.
    EXPECT_EQ(mv::setup::command_line_of(CommandKind::Text, "a&b.txt"), "notepad.exe a&b.txt");
    EXPECT_EQ(mv::setup::command_line_of(CommandKind::CommandLine, "x.exe \"a b\""),
              "x.exe \"a b\"");
}

}  // namespace

namespace {

// The first line covers x 10 to 60 and y 10 to 30, both ends included, so (60, 30) hits and (61,
// 10) and (10, 31) miss.
TEST(MenuHitTests, UseTheMeasuredRectangleWithItsEdges) {
    mv::setup::MenuState s;
    s.page.count = 3;
    // The values after the command are enabled, visible, x, y and width, in that order.
    s.page.lines[0] = {"Shown", "go.exe", true, true, 10, 10, 50};
    s.page.lines[1] = {"Grey", "go.exe", false, true, 10, 40, 40};
    s.page.lines[2] = {"Hidden", "go.exe", true, false, 10, 70, 60};
    struct Case {
        int x, y;
        int hover, click;
    };
    const Case cases[] = {
        {10, 10, 0, 0},   {60, 30, 0, 0},   {9, 10, -1, -1},
        {61, 10, -1, -1}, {10, 31, -1, -1}, {20, 40, 1, -1},  // grey: hovered, not clicked
        {20, 75, -1, 2},  // hidden: not hovered; enabled, so a click would still find it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mv::setup::hover_line(s, c.x, c.y), c.hover) << c.x << "," << c.y;
        EXPECT_EQ(mv::setup::click_line(s, c.x, c.y), c.click) << c.x << "," << c.y;
    }
    // A line without a command is not clicked; before its first paint it is
    // no wider than its left edge.
    s.page.lines[0].command.clear();
    EXPECT_EQ(mv::setup::click_line(s, 20, 20), -1);
    // With a width of 0 the line is hit at x = 10 alone.
    s.page.lines[1].width = 0;
    EXPECT_EQ(mv::setup::hover_line(s, 10, 45), 1);
    EXPECT_EQ(mv::setup::hover_line(s, 11, 45), -1);
}

}  // namespace

namespace {

// The session's system is set first and the remembered class dropped after it, before
// running_system is asked. Windows 2000 and XP share one result.
TEST(MenuPageSystem, IsTheSessionsWindowsVersion) {
    mv::testing::ScopedTestRoot root;
    using mv::platform::OsClass;
    const std::pair<OsClass, PageSystem> cases[] = {{OsClass::Win95, PageSystem::Win95},
                                                    {OsClass::Win98, PageSystem::Win98},
                                                    {OsClass::NT4, PageSystem::NT4},
                                                    {OsClass::Win2000, PageSystem::NT5},
                                                    {OsClass::XP, PageSystem::NT5}};
    for (const auto& [os, system] : cases) {
        ASSERT_TRUE(mv::platform::set_session_os(os));
        mv::win32::forget_os_class();
        EXPECT_EQ(mv::setup::running_system(), system) << mv::platform::os_class_name(os);
    }
}

}  // namespace
