// The uninstaller's modes by command line.
#include <gtest/gtest.h>

#include "install/uninst/uninstall_app.h"

namespace {

using mv::uninst::Mode;

TEST(UninstallCommandLine, ChoosesTheMode) {
    struct Case {
        const char* text;
        Mode mode;
        const char* list_path;  // deferred run
        size_t args;            // waiting child
    };
    // The device mode compares only the first four characters, so "-pNpx more" still selects it,
    // while "-pn" is one short and becomes an ordinary argument. A row's list path and argument
    // count stay empty or 0 where its mode does not use them.
    const Case cases[] = {
        {"", Mode::Components, "", 0},
        {"   ", Mode::Components, "", 0},
        {"-pnp", Mode::Devices, "", 0},
        {"-PNP", Mode::Devices, "", 0},
        {"-pNpx more", Mode::Devices, "", 0},
        {"-pn", Mode::WaitingChild, "", 1},
        {"-UC:\\WINDOWS\\PvUninst\\PvUninst.ini", Mode::DeferredRun,
         "C:\\WINDOWS\\PvUninst\\PvUninst.ini", 0},
        {"-U\"C:\\Documents and Settings\\x\\PvUninst.ini\"", Mode::DeferredRun,
         "C:\\Documents and Settings\\x\\PvUninst.ini", 0},
        // Lower case is neither the deferred run nor the device mode.
        {"-u", Mode::WaitingChild, "", 1},
        {"-uC:\\x.ini", Mode::WaitingChild, "", 1},
        {"124 \"C:\\WINDOWS\\PvUninst\\PvUninst.exe\"", Mode::WaitingChild, "", 2},
    };
    for (const Case& c : cases) {
        const auto line = mv::uninst::parse_command_line(c.text);
        // The text is added to the message so that a failure names its row; the remaining rows
        // still run.
        EXPECT_EQ(line.mode, c.mode) << c.text;
        EXPECT_EQ(line.list_path, c.list_path) << c.text;
        EXPECT_EQ(line.args.size(), c.args) << c.text;
    }
    const auto child =
        mv::uninst::parse_command_line("124 \"C:\\WINDOWS\\PvUninst\\PvUninst.exe\"");
    // The count is asserted before the elements are read, since indexing past the end would be
    // undefined.
    ASSERT_EQ(child.args.size(), 2u);
    EXPECT_EQ(child.args[0], "124");
    EXPECT_EQ(child.args[1], "C:\\WINDOWS\\PvUninst\\PvUninst.exe");
}

TEST(UninstallCommandLine, TheTailFollowsTheProgramsName) {
    struct Case {
        const char* whole;
        const char* tail;
    };
    // A quoted name is not cut at the blank in "Program Files". The blanks before the tail go, but
    // its own quotes stay, because parse_command_line removes them.
    const Case cases[] = {
        {"PvUninst.exe", ""},
        {"PvUninst.exe -pnp", "-pnp"},
        {"\"C:\\Program Files\\Mervanto\\PvUninst.exe\"  -U\"C:\\a b.ini\"", "-U\"C:\\a b.ini\""},
        {"\"C:\\Program Files\\Mervanto\\PvUninst.exe\"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mv::uninst::command_line_tail(c.whole), c.tail) << c.whole;
}

}  // namespace
