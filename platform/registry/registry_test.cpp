/*
 * Checks the registry functions against hives that are kept as text files under a test root. The
 * tests go through small helpers that return a status or the raw bytes, and call the functions
 * directly where sizes, rights or handles matter. Some tests also read or rewrite the hive file
 * itself, to check its form and how outside edits are taken up. A parameterised suite first writes
 * the session's Windows version and then checks how deleting a key with subkeys depends on it.
 * Every fixture object owns its test root, and that root must exist before the first registry
 * call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

using namespace std::string_literals;

namespace {

constexpr const char* kHide = "SOFTWARE\\Porvent\\Lumora\\PvHide32";

// GoogleTest builds a new fixture for each test, so root_ is set up before the test body runs and
// goes away after it.
class RegistryTest : public ::testing::Test {
  protected:
    mv::testing::ScopedTestRoot root_;

    // Opens the key if it exists and creates it, with missing parents, if not. It uses EXPECT
    // because a fatal ASSERT cannot stand in a function that returns a value. The caller closes
    // the handle.
    HKEY create(HKEY parent, const char* path, DWORD sam = KEY_ALL_ACCESS) {
        HKEY k = 0;
        EXPECT_EQ(RegCreateKeyEx(parent, path, 0, nullptr, 0, sam, nullptr, &k, nullptr),
                  ERROR_SUCCESS)
            << path;
        return k;
    }
    static LONG set_dword(HKEY key, const char* name, DWORD v) {
        return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
    // The size counts the terminator, as REG_SZ data should: "0123456789" is stored as 11 bytes.
    static LONG set_sz(HKEY key, const char* name, const std::string& text) {
        return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1));
    }
    // Returns the exact bytes stored, terminator included. A failure comes back as text such as
    // "<error 2>", so one comparison covers both the data and the error code.
    static std::string get_raw(HKEY key, const char* name, DWORD* type = nullptr) {
        BYTE buf[512];
        DWORD size = sizeof buf;
        LONG r = RegQueryValueEx(key, name, nullptr, type, buf, &size);
        if (r != ERROR_SUCCESS) return "<error " + std::to_string(r) + ">";
        return std::string(reinterpret_cast<char*>(buf), size);
    }
    static DWORD get_dword(HKEY key, const char* name) {
        // The start value is one that no test stores, so a read that leaves v untouched cannot
        // pass for a right answer.
        DWORD v = 0xDEADBEEF, size = 4;
        EXPECT_EQ(RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                  ERROR_SUCCESS)
            << name;
        return v;
    }
    static std::vector<std::string> subkeys(HKEY key) {
        std::vector<std::string> out;
        char name[256];
        for (DWORD i = 0;; ++i) {
            // The count goes in as the buffer's capacity and comes out as the name's length, so it
            // must be set again for each index. Otherwise a short name would shrink the room for
            // the next one.
            DWORD chars = sizeof name;
            LONG r = RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(r, ERROR_SUCCESS);
            // Any other error would repeat for every index and the loop would not end.
            if (r != ERROR_SUCCESS) break;
            // The length that comes back leaves out the terminator.
            EXPECT_EQ(chars, std::strlen(name));
            out.push_back(name);
        }
        return out;
    }
    static std::vector<std::string> value_names(HKEY key) {
        std::vector<std::string> out;
        char name[256];
        for (DWORD i = 0;; ++i) {
            DWORD chars = sizeof name;
            // The type and data pointers are null, so values of any type and size can be listed by
            // name alone.
            LONG r = RegEnumValue(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(r, ERROR_SUCCESS);
            if (r != ERROR_SUCCESS) break;
            out.push_back(name);
        }
        return out;
    }
    // Reads the file directly, past the registry functions, so a test sees what really reached the
    // disk. The stem "HKCU" gives registry/HKCU.reg under the root.
    std::string hive_text(const char* stem) {
        std::string text;
        mv::platform::read_file(root_.path() + "/registry/" + stem + ".reg", text);
        return text;
    }
};

}  // namespace

TEST_F(RegistryTest, PathsAreCaseInsensitiveAndKeepTheirCase) {
    DWORD disposition = 0;
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kHide, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // Handles of opened keys are multiples of 4 and lie below the predefined keys, which start at
    // HKEY_CLASSES_ROOT, so the two kinds cannot be confused.
    EXPECT_LT(k, HKEY_CLASSES_ROOT);
    EXPECT_EQ(k % 4, 0u);
    ASSERT_EQ(set_dword(k, "Com-Port", 3), ERROR_SUCCESS);
    RegCloseKey(k);

    HKEY again = 0;
    // Other case and one closing backslash still name the same key. Two closing backslashes are
    // refused, as BadHandlesNamesAndMissingKeys checks.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\PORVENT\\lumora\\pvhide32\\", 0,
                             nullptr, 0, KEY_READ, nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(get_dword(again, "COM-PORT"), 3u);
    RegCloseKey(again);

    HKEY lumora = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\porvent\\LUMORA", 0, KEY_READ, &lumora),
              ERROR_SUCCESS);
    // The name comes back as it was first written, although the key has since been opened in lower
    // case.
    EXPECT_EQ(subkeys(lumora), std::vector<std::string>{"PvHide32"});
    RegCloseKey(lumora);
    k = create(HKEY_LOCAL_MACHINE, kHide);
    EXPECT_EQ(value_names(k), std::vector<std::string>{"Com-Port"});
    RegCloseKey(k);
}

TEST_F(RegistryTest, EveryValueTypeReadsBackAsStored) {
    HKEY k = create(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32");
    // The data uses the s suffix because it holds null bytes. A plain literal turned into a string
    // would stop at the first one, so the REG_DWORD data would come out empty.
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {"Wave-Out Volume", REG_DWORD, "\x00\x80\x00\x00"s},
        {"S/N", REG_SZ, "A123-77\0"s},
        {"Expand", REG_EXPAND_SZ, "%windir%\\system32\0"s},
        {"Multi", REG_MULTI_SZ, "one\0two\0\0"s},
        {"Blob", REG_BINARY, "\x01\x00\xff\n"s},
        {"Nothing", REG_NONE, ""s},
        {"", REG_SZ, "default\0"s},
    };
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueEx(k, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                                static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS)
            << c.name;
    // A second loop, so every value is read after all the others have been stored beside it.
    for (const auto& c : cases) {
        // Starts at a number that none of the cases uses. REG_NONE is 0, so with a start of 0 a
        // type that was not filled in would go unnoticed.
        DWORD type = 99;
        EXPECT_EQ(get_raw(k, c.name, &type), c.data) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // The default value answers to a null name as to an empty one.
    EXPECT_EQ(get_raw(k, nullptr), "default\0"s);
    // The hive file is readable text.
    std::string text = hive_text("HKCU");
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Kadrix\\PvHide32]"), std::string::npos);
    // The DWORD bytes are in little-endian order, so 00 80 00 00 is written to the file as
    // 00008000.
    EXPECT_NE(text.find("\"Wave-Out Volume\"=dword:00008000"), std::string::npos);
    // The terminator is part of the stored data but does not appear in the text.
    EXPECT_NE(text.find("\"S/N\"=\"A123-77\""), std::string::npos);
    EXPECT_NE(text.find("@=\"default\""), std::string::npos);
    RegCloseKey(k);
}

TEST_F(RegistryTest, StringsAreStoredWithTheirTerminator) {
    HKEY k = create(HKEY_CURRENT_USER, "Strings");
    // Passes 3 bytes without the terminator; the read below gives 4.
    ASSERT_EQ(RegSetValueEx(k, "bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(k, "expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%x%"), 3),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(k, "multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("a\0b"), 3),
              ERROR_SUCCESS);
    // A null pointer is accepted together with size 0, while the same pointer with size 4 is
    // refused further down.
    ASSERT_EQ(RegSetValueEx(k, "empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(get_raw(k, "bare"), "abc\0"s);
    EXPECT_EQ(get_raw(k, "expand"), "%x%\0"s);
    // Two null bytes are added: one ends "b" and the other ends the list, so 3 bytes become 5.
    EXPECT_EQ(get_raw(k, "multi"), "a\0b\0\0"s);
    EXPECT_EQ(get_raw(k, "empty"), "\0"s);
    // Binary data is kept as given.
    ASSERT_EQ(RegSetValueEx(k, "bin", 0, REG_BINARY, reinterpret_cast<const BYTE*>("ab"), 2),
              ERROR_SUCCESS);
    EXPECT_EQ(get_raw(k, "bin"), "ab");
    EXPECT_EQ(RegSetValueEx(k, "bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    RegCloseKey(k);
}

TEST_F(RegistryTest, ShortBufferGivesMoreDataWithTheNeededSize) {
    HKEY k = create(HKEY_LOCAL_MACHINE, kHide);
    ASSERT_EQ(set_sz(k, "Path", "C:\\Program Files\\Mervanto\\PvHide32.exe"), ERROR_SUCCESS);
    // 38 characters and the terminator.
    const DWORD needed = 39;

    DWORD type = 0, size = 0;
    // With no buffer the call is a question about the size and succeeds. With a buffer that is too
    // small, even one of size 0, it gives ERROR_MORE_DATA.
    EXPECT_EQ(RegQueryValueEx(k, "Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(type, REG_SZ);

    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    for (DWORD given : {0u, 1u, needed - 1}) {
        // The failed call puts the needed size into this variable, so each pass has to set its own
        // value again.
        size = given;
        type = 0;
        EXPECT_EQ(RegQueryValueEx(k, "Path", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
                  ERROR_MORE_DATA)
            << given;
        EXPECT_EQ(size, needed);
        EXPECT_EQ(type, REG_SZ);
    }
    EXPECT_EQ(buf[0], 'x') << "a short buffer is not written";
    // Exactly the needed size is enough; one byte less failed in the loop above.
    size = needed;
    EXPECT_EQ(RegQueryValueEx(k, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "C:\\Program Files\\Mervanto\\PvHide32.exe");
    // A buffer without its size is refused; a missing value is not found.
    EXPECT_EQ(RegQueryValueEx(k, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueEx(k, "Nope", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_FILE_NOT_FOUND);

    // Enumeration answers the same way for its data and refuses a short name.
    char name[8];
    DWORD chars = sizeof name;
    // The name fits in its 8 characters, so the error can only come from the data, which needs 39
    // bytes and gets 4.
    size = 4;
    EXPECT_EQ(RegEnumValue(k, 0, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);
    chars = 4;  // "Path" needs 5 with its terminator
    EXPECT_EQ(RegEnumValue(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    chars = 5;
    EXPECT_EQ(RegEnumValue(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // 5 went in as the capacity with the terminator, and 4 comes out as the length without it.
    EXPECT_EQ(chars, 4u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, EnumerationIsInCaseInsensitiveNameOrder) {
    HKEY k = create(HKEY_CURRENT_USER, "Order");
    // Upper-cased, '_' (0x5F) sorts after the letters.
    for (const char* n : {"gamma", "_under", "Beta", "alpha", "ALPHA2", "Delta"}) {
        HKEY sub = create(k, n);
        RegCloseKey(sub);
        ASSERT_EQ(set_dword(k, n, 1), ERROR_SUCCESS);
    }
    // The order does not depend on when a key was made: "gamma" came first and is fifth here.
    // "alpha" stands before "ALPHA2" because it is the beginning of it.
    const std::vector<std::string> expected{"alpha", "ALPHA2", "Beta", "Delta", "gamma", "_under"};
    EXPECT_EQ(subkeys(k), expected);
    EXPECT_EQ(value_names(k), expected);

    char name[16];
    DWORD chars = 5;  // "alpha" needs 6
    EXPECT_EQ(RegEnumKeyEx(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // The six keys have the indexes 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(RegEnumKey(k, 6, name, sizeof name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKey(k, 2, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Beta");

    DWORD keys = 0, values = 0, max_key = 0, max_name = 0, max_data = 0;
    // A seventh value without a key of its own, so the counts of keys and values differ and cannot
    // be mixed up unnoticed.
    ASSERT_EQ(set_sz(k, "long", "0123456789"), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &keys, &max_key, nullptr, &values,
                              &max_name, &max_data, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(keys, 6u);
    EXPECT_EQ(values, 7u);
    // Name lengths leave out the terminator, so "ALPHA2" and "_under" count 6. Data lengths
    // include it, so the 10 digits of "long" count 11.
    EXPECT_EQ(max_key, 6u);
    EXPECT_EQ(max_name, 6u);
    EXPECT_EQ(max_data, 11u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, RightsOfTheHandleAreEnforced) {
    // One call makes both levels; "Rights" itself is opened as a parent at the end.
    HKEY made = create(HKEY_CURRENT_USER, "Rights\\Sub");
    ASSERT_EQ(set_dword(made, "v", 5), ERROR_SUCCESS);
    RegCloseKey(made);

    HKEY ro = 0;
    // The rights asked for here stay with the handle. The user may change this hive, yet a handle
    // opened with KEY_READ cannot be used to do so.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Rights\\Sub", 0, KEY_READ, &ro), ERROR_SUCCESS);
    EXPECT_EQ(get_dword(ro, "v"), 5u);
    EXPECT_EQ(set_dword(ro, "v", 6), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(ro, "v"), ERROR_ACCESS_DENIED);
    HKEY sub = 0;
    EXPECT_EQ(RegCreateKeyEx(ro, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    // The refused write and the refused delete have left the value as it was.
    EXPECT_EQ(get_dword(ro, "v"), 5u);
    RegCloseKey(ro);

    HKEY wo = 0;
    // The opposite case: KEY_SET_VALUE allows writing but gives no right to query or enumerate.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Rights\\Sub", 0, KEY_SET_VALUE, &wo), ERROR_SUCCESS);
    EXPECT_EQ(set_dword(wo, "v", 7), ERROR_SUCCESS);
    DWORD size = 4, v = 0;
    EXPECT_EQ(RegQueryValueEx(wo, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_ACCESS_DENIED);
    char name[16];
    EXPECT_EQ(RegEnumKey(wo, 0, name, sizeof name), ERROR_ACCESS_DENIED);
    RegCloseKey(wo);

    // A parent opened for reading still serves to delete a subkey.
    HKEY parent = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Rights", 0, KEY_READ, &parent), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(parent, "Sub"), ERROR_SUCCESS);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, BadHandlesNamesAndMissingKeys) {
    HKEY k = create(HKEY_CURRENT_USER, "Bad");
    HKEY out = 0;
    // Closed on purpose, so that k serves as a stale handle in the loop. No key is opened in
    // between, so its number has not been given out again.
    ASSERT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // Zero, a closed handle, a number that is not a multiple of 4, one that was not handed out,
    // and two in the upper range that are not accepted as predefined keys.
    for (HKEY bad :
         {HKEY{0}, k, HKEY{0x101}, HKEY{0x7FFFFFFC}, HKEY{0x80000004}, HKEY{0xFFFFFFFF}}) {
        EXPECT_EQ(RegOpenKeyEx(bad, "x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(set_dword(bad, "v", 1), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE) << bad;
    }
    // Closing a predefined key succeeds, though no call opened it.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Missing\\Key", 0, KEY_READ, &out),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(HKEY_CURRENT_USER, "Missing"), ERROR_FILE_NOT_FOUND);
    // The key exists, so the error comes from the null result pointer alone.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Bad", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    std::string too_long(256, 'n');
    // A leading backslash, an empty part in the middle, two closing backslashes, a line break, and
    // a name of 256 characters. Opening refuses them with the same code as creating, not as
    // missing keys.
    for (const char* path : {"\\Bad", "Bad\\\\x", "Bad\\x\\\\", "a\nb", too_long.c_str()}) {
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &out, nullptr),
                  ERROR_INVALID_PARAMETER)
            << path;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &out), ERROR_INVALID_PARAMETER)
            << path;
    }
    // The predefined key itself, for an empty sub-key.
    ASSERT_EQ(RegOpenKeyEx(HKEY_USERS, "", 0, KEY_READ, &out), ERROR_SUCCESS);
    // No new handle is made, so there is none to close.
    EXPECT_EQ(out, HKEY_USERS);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// On Windows HKEY_CLASSES_ROOT is a merged view that includes SOFTWARE\Classes of the machine
// hive. Here it is a hive with its own file, and its keys do not show up under HKEY_LOCAL_MACHINE.
TEST_F(RegistryTest, HivesAreSeparate) {
    HKEY k = create(HKEY_CLASSES_ROOT, "PvPhCtrl.PhoneCtrl");
    ASSERT_EQ(set_sz(k, nullptr, "Phone control"), ERROR_SUCCESS);
    RegCloseKey(k);
    HKEY out = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "PvPhCtrl.PhoneCtrl", 0, KEY_READ, &out),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\PvPhCtrl.PhoneCtrl", 0, KEY_READ,
                           &out),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyEx(HKEY_USERS, "PvPhCtrl.PhoneCtrl", 0, KEY_READ, &out),
              ERROR_FILE_NOT_FOUND);
    EXPECT_NE(hive_text("HKCR").find("[HKEY_CLASSES_ROOT\\PvPhCtrl.PhoneCtrl]"), std::string::npos);
}

namespace {

// One Windows version and what RegDeleteKey does there with a key that has subkeys: delete the
// whole tree, or refuse until the subkeys are gone.
struct DeleteCase {
    const char* winver;  // null: no session file
    bool whole_tree;
};

// Printed into the test's name: the bytes of the structure would change from
// one run to the next.
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << (c.winver ? c.winver : "none") << (c.whole_tree ? ", whole tree" : ", leaf first");
}

class DeleteKeyByOsClass : public ::testing::TestWithParam<DeleteCase> {
  protected:
    mv::testing::ScopedTestRoot root_;
};

}  // namespace

TEST_P(DeleteKeyByOsClass, KeyWithSubkeys) {
    const DeleteCase& c = GetParam();
    // Written before the first registry call. With a null version no file is written, and the
    // session then behaves like the NT family.
    if (c.winver) {
        ASSERT_TRUE(mv::platform::write_file_atomic(mv::platform::session_path("winver"),
                                                    std::string(c.winver) + "\n"));
    }
    HKEY k = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx\\Office", &k),
              ERROR_SUCCESS);
    RegCloseKey(k);
    // Pbx still holds Office at this point, which is the case where the versions differ.
    LONG r = RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx");
    HKEY out = 0;
    if (c.whole_tree) {
        EXPECT_EQ(r, ERROR_SUCCESS);
        EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx\\Office", &out),
                  ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx", &out),
                  ERROR_FILE_NOT_FOUND);
    } else {
        EXPECT_EQ(r, ERROR_ACCESS_DENIED);
        // The refused delete must not have removed the subkey on its way.
        ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx\\Office", &out),
                  ERROR_SUCCESS);
        RegCloseKey(out);
        // Leaf first, then its parent, as the NT family needs.
        EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx\\Office"),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx"),
                  ERROR_SUCCESS);
    }
    // In both branches the parent of the deleted key stays.
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora", &out), ERROR_SUCCESS);
    RegCloseKey(out);
}

// A whole tree goes on every class, values and deeper keys too; its
// neighbours stay.
TEST_P(DeleteKeyByOsClass, TreeGoesWithEverythingBelowIt) {
    const DeleteCase& c = GetParam();
    if (c.winver) {
        ASSERT_TRUE(mv::platform::write_file_atomic(mv::platform::session_path("winver"),
                                                    std::string(c.winver) + "\n"));
    }
    // Desk lies two levels below Pbx and Home one level, so the delete has to go deeper than the
    // direct subkeys. Kept stands beside Pbx and must survive.
    for (const char* path :
         {"SOFTWARE\\Porvent\\Lumora\\Pbx\\Office\\Desk", "SOFTWARE\\Porvent\\Lumora\\Pbx\\Home",
          "SOFTWARE\\Porvent\\Lumora\\Kept"}) {
        HKEY k = 0;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path, &k), ERROR_SUCCESS);
        const DWORD one = 1;
        RegSetValueEx(k, "Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        RegCloseKey(k);
    }
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx"), ERROR_SUCCESS);
    HKEY out = 0;
    EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx", &out),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Kept", &out),
              ERROR_SUCCESS);
    RegCloseKey(out);
    // The tree is gone, so deleting it again reports a missing key instead of succeeding quietly.
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\Pbx"),
              ERROR_FILE_NOT_FOUND);
}

// Without a version and with the NT family, a key with subkeys is refused; with 95 and 98 the
// whole tree goes.
INSTANTIATE_TEST_SUITE_P(Registry, DeleteKeyByOsClass,
                         ::testing::Values(DeleteCase{nullptr, false}, DeleteCase{"XP", false},
                                           DeleteCase{"2000", false}, DeleteCase{"NT4", false},
                                           DeleteCase{"95", true}, DeleteCase{"98", true}),
                         [](const auto& info) {
                             // Not digits alone: the test runner would put the
                             // printed parameter in their place.
                             return info.param.winver ? "Win" + std::string(info.param.winver)
                                                      : std::string("none");
                         });

TEST_F(RegistryTest, HandleOfADeletedKeyAnswersKeyDeleted) {
    HKEY k = create(HKEY_CURRENT_USER, "Doomed");
    ASSERT_EQ(set_dword(k, "v", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Doomed"), ERROR_SUCCESS);
    // 1018 is ERROR_KEY_DELETED, in the text form that get_raw gives to errors.
    EXPECT_EQ(get_raw(k, "v"), "<error 1018>");
    EXPECT_EQ(set_dword(k, "v", 2), ERROR_KEY_DELETED);
    HKEY sub = 0;
    EXPECT_EQ(RegCreateKeyEx(k, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    // A new key of the same name is another key.
    HKEY fresh = create(HKEY_CURRENT_USER, "doomed");
    EXPECT_EQ(set_dword(k, "v", 3), ERROR_KEY_DELETED);
    // Error 2 is ERROR_FILE_NOT_FOUND: neither the old value nor the writes tried through the old
    // handle have reached the new key.
    EXPECT_EQ(get_raw(fresh, "v"), "<error 2>");
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    RegCloseKey(fresh);
}

TEST_F(RegistryTest, NonAdministratorSessionCannotChangeTheMachineHive) {
    HKEY k = create(HKEY_LOCAL_MACHINE, kHide);
    ASSERT_EQ(set_dword(k, "Com-Port", 3), ERROR_SUCCESS);
    mv::platform::set_session_administrator(false);
    EXPECT_FALSE(mv::platform::session_administrator());

    // The handle was opened with full access while the session was still an administrator's. The
    // refusal shows that the session is checked at the write, not just when the key is opened.
    EXPECT_EQ(set_dword(k, "Com-Port", 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(k, "Com-Port"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(set_dword(HKEY_LOCAL_MACHINE, "root value", 1), ERROR_ACCESS_DENIED);
    HKEY out = 0;
    // Asking for KEY_READ does not help here, because making a new key changes the hive whatever
    // rights the handle would get.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr,
                             &out, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kHide, 0, KEY_ALL_ACCESS, &out),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kHide, 0, KEY_SET_VALUE, &out), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kHide), ERROR_ACCESS_DENIED);

    // Reading still works, and opening "as much as allowed" gives reading.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kHide, 0, KEY_READ, &out), ERROR_SUCCESS);
    EXPECT_EQ(get_dword(out, "Com-Port"), 3u);
    RegCloseKey(out);
    // RegOpenKey takes no access argument, so it cannot ask for reading alone. It succeeds with
    // what the session allows, and the write through this handle fails.
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, kHide, &out), ERROR_SUCCESS);
    EXPECT_EQ(get_dword(out, "Com-Port"), 3u);
    EXPECT_EQ(set_dword(out, "Com-Port", 5), ERROR_ACCESS_DENIED);
    RegCloseKey(out);
    // Creating an existing key for reading only opens it.
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kHide, 0, nullptr, 0, KEY_READ, nullptr, &out,
                             &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(out);

    // The user's hive is the user's.
    HKEY user = create(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32");
    EXPECT_EQ(set_dword(user, "Disable Device", 1), ERROR_SUCCESS);
    RegCloseKey(user);

    mv::platform::set_session_administrator(true);
    // The same handle can write again without being reopened.
    EXPECT_EQ(set_dword(k, "Com-Port", 4), ERROR_SUCCESS);
    EXPECT_EQ(get_dword(k, "Com-Port"), 4u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, HandEditedHiveFileIsSeenAndABrokenOneIsNotOverwritten) {
    HKEY k = create(HKEY_LOCAL_MACHINE, kHide);
    ASSERT_EQ(set_dword(k, "Com-Port", 3), ERROR_SUCCESS);
    std::string path = root_.path() + "/registry/HKLM.reg";
    std::string text = hive_text("HKLM");
    // Finds the text of the Com-Port value; the 14 characters replaced are "dword:" and its 8 hex
    // digits.
    size_t at = text.find("dword:00000003");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 14, "dword:00000060");
    text += "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Added]\n\"Total\"=dword:00000002\n";
    ASSERT_TRUE(mv::platform::write_file_atomic(path, text));
    // The new value is seen through a handle opened before the edit, so the file is read again
    // when it has changed.
    EXPECT_EQ(get_dword(k, "Com-Port"), 0x60u);
    HKEY added = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Added", 0, KEY_READ, &added),
              ERROR_SUCCESS);
    EXPECT_EQ(get_dword(added, "Total"), 2u);
    RegCloseKey(added);
    // The handle opened before the edit still names its key.
    ASSERT_EQ(set_dword(k, "Handle USB", 1), ERROR_SUCCESS);
    // The write just above had to start from the edited file. Saving an older copy would have
    // brought back 3.
    EXPECT_EQ(get_dword(k, "Com-Port"), 0x60u);

    std::string broken = hive_text("HKLM") + "this is no registry line\n";
    ASSERT_TRUE(mv::platform::write_file_atomic(path, broken));
    // 1015 is ERROR_REGISTRY_CORRUPT. One bad line makes the values of the hive unreadable,
    // including those whose own lines are intact.
    EXPECT_EQ(get_raw(k, "Com-Port"), "<error 1015>");
    EXPECT_EQ(set_dword(k, "Com-Port", 1), ERROR_REGISTRY_CORRUPT);
    // The refused write leaves the file as it was, byte for byte, so a mistake made by hand can
    // still be put right.
    EXPECT_EQ(hive_text("HKLM"), broken);
    RegCloseKey(k);
}

// The threads race to create one key and then add 50 values each through handles of their own. The
// names differ, so the 200 values must all be there at the end.
TEST_F(RegistryTest, ThreadsOfOneProcessLoseNoValue) {
    constexpr int kThreads = 4, kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // A failed ASSERT in here returns from this thread's function only; the others run on,
            // and the final count shows what is missing.
            HKEY k = 0;
            ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Threads", &k), ERROR_SUCCESS);
            for (int i = 0; i < kPerThread; ++i)
                ASSERT_EQ(set_dword(k, ("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(),
                                    static_cast<DWORD>(i)),
                          ERROR_SUCCESS);
            RegCloseKey(k);
        });
    // The count below is taken after the last thread has finished writing.
    for (auto& th : threads) th.join();
    HKEY k = create(HKEY_CURRENT_USER, "Threads");
    EXPECT_EQ(value_names(k).size(), static_cast<size_t>(kThreads * kPerThread));
    RegCloseKey(k);
}
