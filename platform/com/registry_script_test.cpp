// Registration scripts against the session's HKCR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/registry_script.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace {

using mv::com::register_script;
using mv::com::unregister_script;

// Registers and unregisters one sample script and reads the registry back through the plain
// registry calls, so the results are checked apart from the code that wrote them. The helpers open
// a key, read one value as text or create a key that was there before. The tests cover the values
// written, the clearing of a ForceRemove key, the keys that survive an unregistration, and scripts
// that must be refused without a trace.
bool key_exists(const std::string& path) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The string (or "#<number>" for a DWORD) of a value; "-" when missing.
std::string value(const std::string& path, const char* name = nullptr) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "-";
    char data[300] = {};
    // One byte less than the buffer is offered, so the zero fill leaves a terminator after even
    // the longest string that fits.
    DWORD type = 0, bytes = sizeof data - 1;
    const LONG r =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return "-";
    if (type == REG_DWORD) return "#" + std::to_string(*reinterpret_cast<DWORD*>(data));
    return data;
}

void make_key(const std::string& path) {
    HKEY key = 0;
    // ASSERT_EQ needs a function that returns void, and its failure leaves only this helper: the
    // calling test runs on, though it is marked as failed.
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, path.c_str(), &key), 0);
    RegCloseKey(key);
}

// Has bare and quoted names, a key without a value, a replacement inside a longer text, and a
// named value that follows subkeys in its block.
constexpr const char* kScript = R"(
HKCR
{
    Test.Thing = s 'Thing Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    NoRemove CLSID
    {
        ForceRemove '{11111111-2222-3333-4444-555555555555}' = s 'Thing Class'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            'ToolboxBitmap32' = s '%MODULE%, 200'
            Programmable
            MiscStatus = s '0'
            {
                '1' = s '132497'
            }
            val Count = d '0x20'
        }
    }
}
)";

const mv::com::ScriptReplacements kModule = {{"MODULE", "C:\\WINDOWS\\system32\\thing.dll"}};
const std::string kClassKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";

class RegistryScript : public ::testing::Test {
  protected:
    // The test framework builds a new fixture for each test, so this member is made before the
    // test body and destroyed after it.
    mv::testing::ScopedTestRoot root_;
};

TEST_F(RegistryScript, RegistersEveryKeyWithTheModulePath) {
    ASSERT_EQ(register_script(kScript, kModule), S_OK);
    EXPECT_EQ(value("Test.Thing"), "Thing Class");
    EXPECT_EQ(value("Test.Thing\\CLSID"), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(value(kClassKey), "Thing Class");
    EXPECT_EQ(value(kClassKey + "\\InprocServer32"), "C:\\WINDOWS\\system32\\thing.dll");
    EXPECT_EQ(value(kClassKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(value(kClassKey + "\\ToolboxBitmap32"), "C:\\WINDOWS\\system32\\thing.dll, 200");
    EXPECT_TRUE(key_exists(kClassKey + "\\Programmable"));
    EXPECT_EQ(value(kClassKey + "\\Programmable"), "-");  // a key without a value
    EXPECT_EQ(value(kClassKey + "\\MiscStatus"), "0");
    EXPECT_EQ(value(kClassKey + "\\MiscStatus\\1"), "132497");
    // The script gives the number as 0x20, so this also checks that the hexadecimal prefix is
    // understood.
    EXPECT_EQ(value(kClassKey, "Count"), "#32");
}

TEST_F(RegistryScript, ForceRemoveClearsWhatAnEarlierVersionLeft) {
    // The sample script does not mention this subkey, so only the removal of the whole class key
    // can make it disappear.
    make_key(kClassKey + "\\OldSubkey");
    ASSERT_EQ(register_script(kScript, kModule), S_OK);
    EXPECT_FALSE(key_exists(kClassKey + "\\OldSubkey"));
}

TEST_F(RegistryScript, UnregisterRemovesItsKeysAndKeepsTheSharedOnes) {
    // Stands for another server's class under the shared CLSID key; removing CLSID as a whole
    // would take it along.
    make_key("CLSID\\{99999999-2222-3333-4444-555555555555}");
    ASSERT_EQ(register_script(kScript, kModule), S_OK);
    ASSERT_EQ(unregister_script(kScript, kModule), S_OK);
    EXPECT_FALSE(key_exists("Test.Thing"));
    EXPECT_FALSE(key_exists(kClassKey));
    EXPECT_TRUE(key_exists("CLSID"));
    EXPECT_TRUE(key_exists("CLSID\\{99999999-2222-3333-4444-555555555555}"));
    // Again, with everything gone already: no error.
    EXPECT_EQ(unregister_script(kScript, kModule), S_OK);
}

TEST_F(RegistryScript, UnreadableScriptsWriteNothing) {
    const char* bad[] = {
        "HKLM { Test.Thing = s 'x' }",          // a root other than HKCR
        "HKCR { Test.Thing = s 'x' ",           // an unclosed block
        "HKCR { Test.Thing = s 'x }",           // an unclosed quote
        "HKCR { Test.Thing = q 'x' }",          // an unknown type
        "HKCR { Test.Thing = d 'twelve' }",     // a DWORD that is no number
        "HKCR { Test.Thing = s '%UNKNOWN%' }",  // a replacement not given
        "HKCR { Test.Thing { val = s 'x' } }",  // a value without a name
        "HKCR { Test.Thing ; }",                // a character that names nothing
    };
    for (const char* script : bad) {
        // In the unclosed cases the key and its value come before the error, so writing while
        // reading would leave Test.Thing behind.
        EXPECT_EQ(register_script(script, kModule), E_INVALIDARG) << script;
        EXPECT_FALSE(key_exists("Test.Thing")) << script;
    }
}

}  // namespace
