/*
 * Tests the profile functions on real files in a temporary root, from lookup and listing through
 * truncation and number parsing to writing and refusal. The fixture writes a starting text, calls
 * the functions with that file's path and compares either the returned buffer or the whole file
 * afterwards. Comparing the whole text is what shows that a change leaves comments, blank lines,
 * spacing and line ends elsewhere alone. Buffers are prefilled where the test must prove that
 * nothing was written past their size.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/ini/profile.h"
#include "platform/testing/test_root.h"

using namespace std::string_literals;

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    mv::testing::ScopedTestRoot root_;
    // Built from root_, which is declared first and therefore initialised first; swapping the two
    // members would read an unconstructed root.
    std::string path_ = root_.path() + "/setup.ini";

    // ASSERT_TRUE returns from the function it stands in, so this helper must return void, and a
    // failure here does not by itself end the calling test.
    void put(const std::string& text) { ASSERT_TRUE(mv::platform::write_file_atomic(path_, text)); }
    std::string text() {
        std::string t;
        mv::platform::read_file(path_, t);
        return t;
    }
    std::string get(const char* section, const char* key, const char* def = "<def>") {
        char buf[256];
        DWORD n = GetPrivateProfileString(section, key, def, buf, sizeof buf, path_.c_str());
        // Built from the returned count and not from the terminator, so a wrong count shows up as
        // a wrong string.
        return std::string(buf, n);
    }
    // A list as the functions give it, split at its terminators.
    static std::vector<std::string> split(const char* buf, DWORD n) {
        std::vector<std::string> out;
        // Each step skips the string just added and its terminator. For v, k1 and a count of 5 the
        // starts are 0 and 2, and the next one, 5, ends the loop.
        for (DWORD i = 0; i < n; i += static_cast<DWORD>(out.back().size()) + 1)
            out.emplace_back(buf + i);
        return out;
    }
    std::vector<std::string> list(const char* section, const char* key) {
        char buf[512];
        DWORD n = GetPrivateProfileString(section, key, "", buf, sizeof buf, path_.c_str());
        // The last string's terminator, then the list's own.
        EXPECT_EQ(buf[n], '\0');
        // With items, the byte before the count is the last item's terminator. An empty list has a
        // count of 0, so its two terminators are at 0 and 1.
        EXPECT_EQ(buf[n > 0 ? n - 1 : 1], '\0') << "a list ends with two terminators";
        return split(buf, n);
    }
};

// Mixes what a lookup has to cope with: blanks and a tab around the equals sign, a blank inside a
// key, a lower-case key, comments, values that contain separators, and a line without an equals
// sign.
const char* const kMenu =
    "; menu page of the CD\r\n"
    "[General]\r\n"
    "  Copy INF = 1  \r\n"
    "; how many lines\r\n"
    "Total=2\r\n"
    "Line0=10|20|#95#98Install|setup.exe\r\n"
    "line1 =\t30|40|@NTReadme|readme.txt\r\n"
    "\r\n"
    "[Other]\r\n"
    "key=other\r\n"
    "bare line\r\n";

}  // namespace

TEST_F(ProfileTest, ValuesAreFoundWithoutCaseAndTrimmed) {
    put(kMenu);
    EXPECT_EQ(get("General", "Copy INF"), "1");
    EXPECT_EQ(get("GENERAL", "copy inf"), "1");
    EXPECT_EQ(get("general", "LINE1"), "30|40|@NTReadme|readme.txt");
    EXPECT_EQ(get("Other", "key"), "other");
    // A line without an equals sign counts as a key with an empty value, so the result is empty
    // and not the helper's default.
    EXPECT_EQ(get("Other", "bare line"), "");
    EXPECT_EQ(GetPrivateProfileInt("General", "Total", 0, path_.c_str()), 2u);

    // Defaults: missing key, section and file; trailing blanks of the default go.
    EXPECT_EQ(get("General", "Line2", "none  "), "none");
    EXPECT_EQ(get("Nowhere", "Total", nullptr), "");
    std::string missing = root_.path() + "/missing.ini";
    char buf[16];
    EXPECT_EQ(GetPrivateProfileString("General", "Total", "x", buf, sizeof buf, missing.c_str()),
              1u);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrivateProfileInt("General", "Total", 7, missing.c_str()), 7u);
}

TEST_F(ProfileTest, NullSectionListsSectionsAndNullKeyListsKeys) {
    // The added section differs from the first in case and in its value for Total, so the test can
    // see that the name is listed once and which value is found.
    put(kMenu + "[general]\r\nTotal=9\r\n"s);
    EXPECT_EQ(list(nullptr, nullptr), (std::vector<std::string>{"General", "Other"}));
    EXPECT_EQ(list("General", nullptr),
              (std::vector<std::string>{"Copy INF", "Total", "Line0", "line1"}));
    EXPECT_EQ(list("other", nullptr), (std::vector<std::string>{"key", "bare line"}));
    EXPECT_EQ(list("Nowhere", nullptr), std::vector<std::string>{});
    // The first of two sections of one name counts.
    EXPECT_EQ(GetPrivateProfileInt("General", "Total", 0, path_.c_str()), 2u);

    char buf[64];
    DWORD n = GetPrivateProfileSectionNames(buf, sizeof buf, path_.c_str());
    EXPECT_EQ(split(buf, n), (std::vector<std::string>{"General", "Other"}));
    n = GetPrivateProfileSection("Other", buf, sizeof buf, path_.c_str());
    EXPECT_EQ(split(buf, n), (std::vector<std::string>{"key=other", "bare line"}));
    n = GetPrivateProfileSection("General", buf, sizeof buf, path_.c_str());
    // The file has blanks around the key and the value; the entry comes back without them.
    EXPECT_EQ(split(buf, n)[0], "Copy INF=1");
}

TEST_F(ProfileTest, TruncationResults) {
    put("[S]\nv=abcdef\nk1=1\nk2=2\n[T]\n");
    struct Case {
        const char* section;
        const char* key;
        DWORD size;
        DWORD result;
        // These texts hold terminators in their middle, so they need the s suffix: a std::string
        // made from a plain literal would stop at the first one.
        std::string contents;  // the buffer up to and with its terminators
    } cases[] = {
        {"S", "v", 1, 0, "\0"s},
        {"S", "v", 4, 3, "abc\0"s},
        {"S", "v", 6, 5, "abcde\0"s},
        {"S", "v", 7, 6, "abcdef\0"s},
        {"S", "nokey", 3, 2, "de\0"s},  // the default "def" cut likewise
        {"S", nullptr, 2, 0, "\0\0"s},
        {"S", nullptr, 4, 2, "v\0\0\0"s},
        {"S", nullptr, 6, 4, "v\0k1\0\0"s},
        {"S", nullptr, 8, 6, "v\0k1\0k\0\0"s},
        {"S", nullptr, 9, 8, "v\0k1\0k2\0\0"s},
        {nullptr, nullptr, 3, 1, "S\0\0"s},
        {nullptr, nullptr, 5, 4, "S\0T\0\0"s},
        {"T", nullptr, 8, 0, "\0\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" +
                     (c.key ? c.key : "(null)") + " size " + std::to_string(c.size));
        char buf[32];
        // The filler makes untouched bytes visible. The buffer is larger than the greatest size
        // tried, so the byte at index size can be checked.
        std::memset(buf, '#', sizeof buf);
        const char* def = c.key && std::string(c.key) == "nokey" ? "def" : "";
        DWORD n = GetPrivateProfileString(c.section, c.key, def, buf, c.size, path_.c_str());
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(std::string(buf, c.contents.size()), c.contents);
        EXPECT_EQ(buf[c.size], '#') << "nothing is written past the buffer";
    }
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // The full list starts with v=abcdef and its terminator. A size of 7 leaves 5 characters,
    // v=abc, and two terminators.
    EXPECT_EQ(GetPrivateProfileSection("S", buf, 7, path_.c_str()), 5u);
    EXPECT_EQ(std::string(buf, 7), "v=abc\0\0"s);
    EXPECT_EQ(GetPrivateProfileString("S", "v", "", buf, 0, path_.c_str()), 0u);
    EXPECT_EQ(buf[0], 'v') << "a buffer of size 0 is not touched";
}

// The default of 55 differs from the other expected results, which separates a key that is present
// without digits, read as 0, from a missing key.
TEST_F(ProfileTest, NumbersAsTheIntegerReaderTakesThem) {
    put("[N]\na=12\nb=  7\nc=-3\nd=+4\ne=12abc\nf=abc\ng=\n");
    struct Case {
        const char* key;
        UINT expected;
    } cases[] = {{"a", 12}, {"b", 7},       {"c", static_cast<UINT>(-3)},
                 {"d", 4},  {"e", 12},      {"f", 0},
                 {"g", 0},  {"missing", 55}};
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileInt("N", c.key, 55, path_.c_str()), c.expected) << c.key;
}

TEST_F(ProfileTest, WritesKeepCommentsAndLayout) {
    put(kMenu);
    // A mode set by hand, so that the check after the writes can tell a kept mode from a newly
    // chosen one.
    chmod(path_.c_str(), 0640);
    ASSERT_TRUE(WritePrivateProfileString("general", "TOTAL", "3", path_.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("General", "Line2", "50|60|Exit|Exit", path_.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Other", "bare line", nullptr, path_.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("New", "k", "v", path_.c_str()));
    // The changed Total keeps its place and the spelling of its key. Line2 goes after the last
    // entry, ahead of the blank line that closes the section, and the new section is set off by a
    // blank line.
    EXPECT_EQ(text(),
              "; menu page of the CD\r\n"
              "[General]\r\n"
              "  Copy INF = 1  \r\n"
              "; how many lines\r\n"
              "Total=3\r\n"
              "Line0=10|20|#95#98Install|setup.exe\r\n"
              "line1 =\t30|40|@NTReadme|readme.txt\r\n"
              "Line2=50|60|Exit|Exit\r\n"
              "\r\n"
              "[Other]\r\n"
              "key=other\r\n"
              "\r\n"
              "[New]\r\n"
              "k=v\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a rewrite keeps the file's mode";

    // A null key deletes the section with everything in it.
    ASSERT_TRUE(WritePrivateProfileString("GENERAL", nullptr, nullptr, path_.c_str()));
    // The blank line at the end of General went with it, while the comment above its header
    // belongs to no section and stays.
    EXPECT_EQ(text(), "; menu page of the CD\r\n[Other]\r\nkey=other\r\n\r\n[New]\r\nk=v\r\n");
    // Deleting what is not there leaves the file alone.
    EXPECT_TRUE(WritePrivateProfileString("Nowhere", nullptr, nullptr, path_.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("Other", "nokey", nullptr, path_.c_str()));
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, path_.c_str()));
}

TEST_F(ProfileTest, NewFileAndLineEndsOfAnExistingOne) {
    std::string fresh = root_.path() + "/PvUninst.ini";
    ASSERT_TRUE(WritePrivateProfileString("Install Path", "Path", "c:\\Program Files\\Mervanto",
                                          fresh.c_str()));
    ASSERT_TRUE(
        WritePrivateProfileString("do", "c:\\windows\\system\\lumo16.vxd", "del", fresh.c_str()));
    std::string t;
    ASSERT_TRUE(mv::platform::read_file(fresh, t));
    // The file did not exist, so its lines end in a carriage return and a line feed, and its first
    // section has no blank line before it.
    EXPECT_EQ(t,
              "[Install Path]\r\nPath=c:\\Program Files\\Mervanto\r\n\r\n"
              "[do]\r\nc:\\windows\\system\\lumo16.vxd=del\r\n");

    put("[a]\nx=1\n\n; the b section\n[b]\n; nothing yet\n");
    ASSERT_TRUE(WritePrivateProfileString("a", "y", "2", path_.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("b", "z", "3", path_.c_str()));
    // The file uses bare line feeds and the added lines follow suit. In section b, which has no
    // entries, the new one goes straight below the header, above the comment.
    EXPECT_EQ(text(), "[a]\nx=1\ny=2\n\n; the b section\n[b]\nz=3\n; nothing yet\n");

    // A missing file is created, but missing folders are not, so this write fails.
    std::string nodir = root_.path() + "/no/such/folder/x.ini";
    EXPECT_FALSE(WritePrivateProfileString("a", "b", "c", nodir.c_str()));
}

TEST_F(ProfileTest, SectionReplaceKeepsCommentsAndOtherSections) {
    put("[Drivers]\nwave=PvWave16.dll\n[386Enh]\n; virtual devices\ndevice=vmm\ndevice=lumo16.vxd\n"
        "device=other.vxd\n\n[Last]\nz=1\n");
    char buf[256];
    DWORD n = GetPrivateProfileSection("386enh", buf, sizeof buf, path_.c_str());
    auto lines = split(buf, n);
    ASSERT_EQ(lines,
              (std::vector<std::string>{"device=vmm", "device=lumo16.vxd", "device=other.vxd"}));
    lines.erase(lines.begin() + 1);
    std::string list;
    for (const auto& l : lines) list += l + '\0';
    // The loop gave each entry its terminator; the one that c_str adds ends the list.
    ASSERT_TRUE(WritePrivateProfileSection("386Enh", list.c_str(), path_.c_str()));
    EXPECT_EQ(text(),
              "[Drivers]\nwave=PvWave16.dll\n[386Enh]\n; virtual devices\ndevice=vmm\n"
              "device=other.vxd\n\n[Last]\nz=1\n");

    // An empty list leaves the section without entries; a missing one is added.
    ASSERT_TRUE(WritePrivateProfileSection("Drivers", "", path_.c_str()));
    // The literal's own hidden terminator closes the list after the one written behind b=2.
    ASSERT_TRUE(WritePrivateProfileSection("Added", "a=1\0b=2\0", path_.c_str()));
    EXPECT_EQ(text(),
              "[Drivers]\n[386Enh]\n; virtual devices\ndevice=vmm\n"
              "device=other.vxd\n\n[Last]\nz=1\n\n[Added]\na=1\nb=2\n");
    // Null entries delete the section.
    ASSERT_TRUE(WritePrivateProfileSection("386ENH", nullptr, path_.c_str()));
    EXPECT_EQ(text(), "[Drivers]\n[Last]\nz=1\n\n[Added]\na=1\nb=2\n");
}

TEST_F(ProfileTest, TextThatWouldBreakTheFileIsRefused) {
    put("[a]\nx=1\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"a", "x", "2\n[b]\ny=3"}, {"a", "x", "2\r"}, {"a", "x\ny", "1"},  {"a", "k=v", "1"},
        {"a]b", "x", "1"},         {"a\n", "x", "1"}, {nullptr, "x", "1"},
    };
    for (const auto& c : cases) {
        // Clears the error first, so that a value left by the case before cannot satisfy the check
        // below.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, path_.c_str()))
            << (c.key ? c.key : "") << "=" << c.value;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(WritePrivateProfileSection("a", "x=1\nz\0", path_.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("a", "x", "1", nullptr));
    // One comparison after the refusals covers them together, since a single write that got
    // through would show here.
    EXPECT_EQ(text(), "[a]\nx=1\n");
}
