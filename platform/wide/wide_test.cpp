// The W functions and the conversions between UTF-16 and the ANSI code page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/ui/controls.h"
#include "platform/wide/wide.h"
#include "platform/window/window.h"

namespace {

// Asks for the size first, then fills a string of exactly that size. The length is explicit, so no
// terminator ends up in the result. For an empty text both calls are refused with 0 and the result
// is empty as well.
std::u16string widen(const std::string& narrow) {
    const int n =
        MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), out.data(), n);
    return out;
}

// The reverse of widen(), with the same two calls.
std::string narrow(const std::u16string& wide) {
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

TEST(CodePage, TextsRoundTrip) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"PvTsp32", u"PvTsp32"},
        {"Caf\xC3\xA9", u"Caf\u00E9"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xF0\x9F\x93\x9E", u"\U0001F4DE"},  // outside the basic plane: a surrogate pair
        {"", u""},
    };
    // Each pair is checked in both directions, so an error in one decoder cannot be hidden by a
    // matching one in the other.
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(widen(utf8), utf16) << utf8;
        EXPECT_EQ(narrow(utf16), utf8) << utf8;
    }
}

TEST(CodePage, MalformedInputBecomesTheReplacementCharacter) {
    // The literal is split because "b" is a hexadecimal digit: in one piece the escape would read
    // as \xFFb.
    EXPECT_EQ(widen("a\xFF"
                    "b"),
              u"a\uFFFDb");
    EXPECT_EQ(widen("\xC3"), u"\uFFFD");                              // a sequence cut short
    // Two replacements, because a malformed sequence skips only its first byte: C0 is refused for
    // encoding 0, then 80 stands alone without a lead byte.
    EXPECT_EQ(widen("\xC0\x80"), u"\uFFFD\uFFFD");                    // an overlong form
    EXPECT_EQ(narrow(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // unpaired surrogate
}

TEST(CodePage, SizesAndShortBuffers) {
    // -1 counts the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    // Two bytes for the letter, C3 A9, and one for the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
    WCHAR small[3];
    // Four characters are needed with the terminator, one more than the buffer has.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char bytes[2];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9", -1, bytes, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 0);  // no such page here
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A null text is refused even when only the size is asked.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, nullptr, 0), 0);
}

// Gives each test an open key under a test root of its own. The root is a member, so it exists
// before SetUp creates the key and is destroyed after TearDown has closed it.
class WideRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The path has a letter outside ASCII, so the conversion of key names is exercised before
        // any test body runs.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Wide\\K\u00E9y", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(key_); }
    mv::testing::ScopedTestRoot root_;
    HKEY key_ = 0;
};

TEST_F(WideRegistryTest, StringsWrittenWideReadNarrowAndBack) {
    const std::u16string text = u"Mervanto \u20AC";
    // The size is in bytes and includes the terminator: ten characters and a zero make 22.
    ASSERT_EQ(RegSetValueExW(key_, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    char narrow_value[64] = {};
    DWORD bytes = sizeof narrow_value;
    DWORD type = 0;
    // Read through the narrow function on purpose: it shows what is really stored, UTF-8 of 13
    // bytes with the zero, not the UTF-16 that was passed in.
    ASSERT_EQ(RegQueryValueEx(key_, "Name", nullptr, &type, reinterpret_cast<BYTE*>(narrow_value),
                              &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(narrow_value, "Mervanto \xE2\x82\xAC");

    // The size is asked first, a short buffer is refused with the size it needs.
    DWORD needed = 0;
    ASSERT_EQ(RegQueryValueExW(key_, u"Name", nullptr, &type, nullptr, &needed), ERROR_SUCCESS);
    EXPECT_EQ(needed, (text.size() + 1) * sizeof(WCHAR));
    WCHAR wide[64] = {};
    // One character short: 20 bytes offered where 22 are needed.
    DWORD short_size = needed - 2;
    EXPECT_EQ(
        RegQueryValueExW(key_, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(wide), &short_size),
        ERROR_MORE_DATA);
    EXPECT_EQ(short_size, needed);
    DWORD size = sizeof wide;
    ASSERT_EQ(RegQueryValueExW(key_, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(wide), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wide), text);
    EXPECT_EQ(size, needed);
}

// A number must come back bit for bit; converting its bytes as text would change them.
TEST_F(WideRegistryTest, OtherTypesPassUnchanged) {
    const DWORD value = 0x01020304;
    ASSERT_EQ(RegSetValueExW(key_, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value),
              ERROR_SUCCESS);
    DWORD read = 0;
    DWORD size = sizeof read;
    DWORD type = 0;
    ASSERT_EQ(
        RegQueryValueExW(key_, u"Number", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(read, value);
    // The error comes from the narrow size query that RegQueryValueExW makes first, and is passed
    // on as it is.
    EXPECT_EQ(RegQueryValueExW(key_, u"Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key_, u"Number"), ERROR_SUCCESS);
    // The second delete shows that the first one really removed the value.
    EXPECT_EQ(RegDeleteValueW(key_, u"Number"), ERROR_FILE_NOT_FOUND);
}

TEST_F(WideRegistryTest, SubKeysEnumerateWideAndDelete) {
    HKEY sub = 0;
    ASSERT_EQ(RegCreateKeyExW(key_, u"Locati\u00F6n1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                              nullptr),
              ERROR_SUCCESS);
    // Only the handle is closed; the key itself stays and is enumerated and deleted below.
    RegCloseKey(sub);
    WCHAR name[32];
    ASSERT_EQ(RegEnumKeyW(key_, 0, name, 32), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Locati\u00F6n1");
    // The name takes ten bytes in UTF-8 without its zero, so this passes only if the size is
    // counted in characters.
    EXPECT_EQ(RegEnumKeyW(key_, 0, name, 10), ERROR_SUCCESS);  // nine characters and a zero
    EXPECT_EQ(RegEnumKeyW(key_, 0, name, 9), ERROR_MORE_DATA);
    // The key has one sub key, so index 1 is already past the end.
    EXPECT_EQ(RegEnumKeyW(key_, 1, name, 32), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegDeleteKeyW(key_, u"Locati\u00F6n1"), ERROR_SUCCESS);
    HKEY again = 0;
    EXPECT_EQ(RegOpenKeyExW(key_, u"Locati\u00F6n1", 0, KEY_READ, &again), ERROR_FILE_NOT_FOUND);
}

TEST(WideMessages, TextsOfWindowsAndListsAreWide) {
    mv::testing::ScopedTestRoot root;
    const HWND list = CreateWindowEx(0, WC_LISTBOX, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"\u00E9t\u00E9")), 0);
    // The text is five bytes in UTF-8, which tells the two ways of counting apart.
    EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 0, 0), 3);  // characters, not bytes
    WCHAR item[16] = {};
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(item)), 3);
    EXPECT_EQ(std::u16string(item), u"\u00E9t\u00E9");
    // The list holds one item, so index 5 names none.
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 5, reinterpret_cast<LPARAM>(item)), LB_ERR);

    EXPECT_TRUE(SendMessageW(list, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Caf\u00E9 line")));
    // Nine characters, against ten bytes in UTF-8.
    EXPECT_EQ(SendMessageW(list, WM_GETTEXTLENGTH, 0, 0), 9);
    WCHAR title[5] = {1, 1, 1, 1, 1};
    // WM_GETTEXT cuts to the buffer and terminates.
    EXPECT_EQ(SendMessageW(list, WM_GETTEXT, 5, reinterpret_cast<LPARAM>(title)), 4);
    EXPECT_EQ(std::u16string(title), u"Caf\u00E9");
    DestroyWindow(list);
}

}  // namespace
