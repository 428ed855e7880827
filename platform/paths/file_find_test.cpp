// Listing a folder by a pattern, as the removal of files by wildcard needs it.
#include "platform/paths/file_find.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/paths/win_paths.h"
#include "platform/testing/test_root.h"

namespace {

TEST(NamePattern, MatchesAsWindowsMatchesNames) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // The pairs include a '*' that stands for nothing (kdx_us.inf), a '?' that must have a
    // character (ac), and a suffix that occurs twice (a.inf.inf), which needs back-tracking.
    const Case cases[] = {
        {"kdx_usb1.inf", "kdx_us*.inf", true},
        {"KDX_USB1.INF", "kdx_us*.inf", true},
        {"kdx_usb1.pnf", "kdx_us*.inf", false},
        {"kdx_us.inf", "kdx_us*.inf", true},
        {"a.inf.inf", "*.inf", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"anything", "*", true},
        {"", "*", true},
        {"x", "", false},
        {"kadrix Communications Ltd.KdxT9.inf", "kadrix Communications Ltd.KdxT*.inf", true},
        {"kadrix Communications Ltd.KdxD9.inf", "kadrix Communications Ltd.KdxT*.inf", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mv::platform::name_matches_pattern(c.name, c.pattern), c.matches)
            << c.name << " / " << c.pattern;
}

TEST(FindFile, ListsTheMatchingEntriesAndSaysWhenNoneIsLeft) {
    mv::testing::ScopedTestRoot root;
    ASSERT_TRUE(CreateDirectory("C:\\inf", nullptr));
    // The upper-case extension must still match the lower-case pattern, while oem1.inf must be
    // left out.
    for (const char* name : {"C:\\inf\\kdx_us1.inf", "C:\\inf\\kdx_us2.INF", "C:\\inf\\oem1.inf"}) {
        HANDLE h = CreateFile(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    // A folder whose name fits is listed like a file and is told apart by its attribute.
    ASSERT_TRUE(CreateDirectory("C:\\inf\\kdx_usdir.inf", nullptr));

    WIN32_FIND_DATA data{};
    // The folder was created as C:\inf, so this also needs the folder part to be found regardless
    // of case.
    HANDLE h = FindFirstFile("C:\\INF\\kdx_us*.inf", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A set, because readdir promises no order.
    std::set<std::string> seen;
    // FindFirstFile has already filled data, so the body runs before the first FindNextFile.
    do {
        seen.insert(std::string(data.cFileName) +
                    (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? "/" : ""));
    } while (FindNextFile(h, &data));
    // Checked before FindClose, which could change the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ(seen, (std::set<std::string>{"kdx_us1.inf", "kdx_us2.INF", "kdx_usdir.inf/"}));

    EXPECT_EQ(FindFirstFile("C:\\inf\\kdx_hi*.inf", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFile("C:\\nowhere\\*.inf", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // h was closed above, so closing it again must fail.
    EXPECT_FALSE(FindClose(h));
}

}  // namespace
