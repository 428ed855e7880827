/*
 * Checks the session's Windows version from three sides: the text in the "winver" file, the pair
 * set_session_os() and session_os(), and the Win32 calls GetVersionEx and GetVersion. Tests that
 * touch the session make a ScopedTestRoot first, so a setting left by one case does not reach the
 * next. The parsing test needs none, as it hands its text straight to parse_os_class().
 */
#include <gtest/gtest.h>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"

using namespace mv::platform;

TEST(OsVersion, DefaultsToXpWhenUnsetOrUnreadable) {
    mv::testing::ScopedTestRoot root;
    EXPECT_EQ(session_os(), OsClass::XP);
    // "Windows ME" names none of the classes, so a file that exists but cannot be understood must
    // give the same answer as no file.
    ASSERT_TRUE(write_file_atomic(session_path("winver"), "Windows ME\n"));
    EXPECT_EQ(session_os(), OsClass::XP);
}

TEST(OsVersion, EachClassReportsItsVersionInBothForms) {
    struct Case {
        OsClass os;
        const char* text;
        // `version` is GetVersion's packed form: major in the lowest byte, minor in the next,
        // build in the high word, top bit set for the Windows 9x family. 0x0A280105 is 5.1 build
        // 0x0A28 (2600); 0x80000A04 is 4.10.
        DWORD major, minor, platform, version;
    };
    const Case cases[] = {
        {OsClass::Win95, "95", 4, 0, VER_PLATFORM_WIN32_WINDOWS, 0x80000004u},
        {OsClass::Win98, "98", 4, 10, VER_PLATFORM_WIN32_WINDOWS, 0x80000A04u},
        {OsClass::NT4, "NT4", 4, 0, VER_PLATFORM_WIN32_NT, 0x05650004u},
        {OsClass::Win2000, "2000", 5, 0, VER_PLATFORM_WIN32_NT, 0x08930005u},
        {OsClass::XP, "XP", 5, 1, VER_PLATFORM_WIN32_NT, 0x0A280105u},
    };
    mv::testing::ScopedTestRoot root;
    for (const Case& c : cases) {
        ASSERT_TRUE(set_session_os(c.os));
        std::string stored;
        ASSERT_TRUE(read_file(session_path("winver"), stored));
        EXPECT_EQ(stored, std::string(c.text) + "\n");
        EXPECT_EQ(session_os(), c.os) << c.text;
        EXPECT_EQ(os_is_nt(c.os), c.platform == VER_PLATFORM_WIN32_NT) << c.text;

        OSVERSIONINFO info{};
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_TRUE(GetVersionEx(&info)) << c.text;
        EXPECT_EQ(info.dwMajorVersion, c.major) << c.text;
        EXPECT_EQ(info.dwMinorVersion, c.minor) << c.text;
        EXPECT_EQ(info.dwPlatformId, c.platform) << c.text;
        EXPECT_EQ(info.szCSDVersion[0], '\0');
        if (c.platform == VER_PLATFORM_WIN32_WINDOWS) {
            // On 9x the high word of the build number repeats the version: for Windows 98 it is (4
            // << 8) | 10 = 0x040A.
            EXPECT_EQ(info.dwBuildNumber >> 16, (c.major << 8) | c.minor) << c.text;
        }
        EXPECT_EQ(GetVersion(), c.version) << c.text;
    }
}

TEST(OsVersion, ParsesTheStoredTextLeniently) {
    struct Case {
        const char* text;
        std::optional<OsClass> os;
    };
    const Case cases[] = {
        {"xp", OsClass::XP},    {" nt4\n", OsClass::NT4},   {"2000", OsClass::Win2000},
        {"95", OsClass::Win95}, {"98\r\n", OsClass::Win98}, {"NT", std::nullopt},
        {"", std::nullopt},     {"XP2", std::nullopt},      {"9", std::nullopt},
    };
    // Case and surrounding white space are ignored, but the whole name must match: " nt4\n"
    // parses, "XP2" and "9" do not.
    for (const Case& c : cases) EXPECT_EQ(parse_os_class(c.text), c.os) << '"' << c.text << '"';
}

TEST(OsVersion, RecordOfTheWrongSizeIsRefused) {
    mv::testing::ScopedTestRoot root;
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info + 8;
    // Cleared so that the code checked below can only come from the refused call.
    SetLastError(0);
    EXPECT_FALSE(GetVersionEx(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(GetVersionEx(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(OsVersion, ASettingHoldsForOtherProcessesOfTheSession) {
    mv::testing::ScopedTestRoot root;
    pid_t child = mv::testing::start_child([] { return set_session_os(OsClass::Win98) ? 0 : 1; });
    // The child's exit ensures that its write is over before the parent reads.
    ASSERT_EQ(mv::testing::wait_child(child), 0);
    EXPECT_EQ(session_os(), OsClass::Win98);
}
