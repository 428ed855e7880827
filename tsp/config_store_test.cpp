// The provider's configuration store: the key object on both families of
// Windows, the settings load with its overrides and write-backs, the tone
// tables and the capability words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/os_class.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"
#include "tsp/config_values.h"
#include "tsp/key_classes.h"
#include "tsp/settings_load.h"
#include "tsp/tone_table.h"
#include "tsp/user_capabilities.h"

namespace mv::tsp {
namespace {

// The id is also the number at the end of kProviderPath, so the two must change together.
constexpr DWORD kProviderId = 7;
constexpr const char* kProviderPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider7";
constexpr const char* kHiddenPath = "SOFTWARE\\Porvent\\Lumora\\PvHide32";

// Registry set-up through the platform's own (narrow) functions.
void make_key(HKEY root, const char* path) {
    // An ASSERT in a helper leaves only the helper, so a failed set-up is reported while the
    // calling test runs on.
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(root, path, &key), 0);
    RegCloseKey(key);
}
void set_dword(HKEY root, const char* path, const char* name, DWORD value) {
    HKEY key = 0;
    // RegCreateKey opens a key that exists, so repeated calls add values to the same key or
    // replace them.
    ASSERT_EQ(RegCreateKey(root, path, &key), 0);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}
// Type and size go to the registry unchecked, which lets a test store a REG_DWORD of two bytes or
// text without a terminator.
void set_bytes(HKEY root, const char* path, const char* name, DWORD type, const void* data,
               DWORD size) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(root, path, &key), 0);
    RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}
void set_text(HKEY root, const char* path, const char* name, const std::string& text) {
    // The size includes the terminating zero, as REG_SZ data should.
    set_bytes(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}
// A DWORD as stored, or -1 when missing.
long long stored_dword(HKEY root, const char* path, const char* name) {
    // The wider return type keeps -1 apart from a stored 0xFFFFFFFF, which comes back as
    // 4294967295. A missing key and a missing value give the same -1.
    HKEY key = 0;
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != 0) return -1;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG rc =
        RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return rc == 0 ? static_cast<long long>(value) : -1;
}
bool key_exists(HKEY root, const char* path) {
    HKEY key = 0;
    // Opens without creating, so the check itself cannot bring the key into being.
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
}

class ConfigStoreTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Privilege and system family belong to the session, not to the registry root, so they
        // would carry over into the next test. The family is dropped from its cache to be
        // determined afresh.
        platform::set_session_administrator(true);
        win32::forget_os_class();
    }
    // The framework builds a new fixture for each test, so each starts from its own root and none
    // sees another's keys.
    mv::testing::ScopedTestRoot root_;
};

// The key object on each family: the wide functions on NT, the narrow ones
// on Windows 98.
class RegistryKeyTest : public ConfigStoreTest,
                        public ::testing::WithParamInterface<platform::OsClass> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::set_session_os(GetParam()));
        // Dropped after the change of system: a family remembered from before would keep the key
        // object on the other set of functions.
        win32::forget_os_class();
    }
};

TEST_P(RegistryKeyTest, ValuesReadWithTheirBounds) {
    const char* path = "SOFTWARE\\Keys";
    const DWORD two_bytes = 0x0102;
    const std::uint64_t eight_bytes = 5;
    // Only two of the four bytes are stored, under a type that promises four.
    set_bytes(HKEY_LOCAL_MACHINE, path, "Short", REG_DWORD, &two_bytes, 2);
    set_bytes(HKEY_LOCAL_MACHINE, path, "Long", REG_BINARY, &eight_bytes, 8);
    set_dword(HKEY_LOCAL_MACHINE, path, "Number", 42);
    set_text(HKEY_LOCAL_MACHINE, path, "Fits", std::string(39, 'a'));
    set_text(HKEY_LOCAL_MACHINE, path, "OneTooLong", std::string(40, 'b'));
    // The two bytes C3 A9 are the UTF-8 form of U+00E9, so this value shows whether the narrow
    // text is converted on the way to wide characters.
    set_text(HKEY_LOCAL_MACHINE, path, "Wide", "Caf\xC3\xA9");
    const char raw[3] = {'r', 'a', 'w'};
    set_bytes(HKEY_LOCAL_MACHINE, path, "Raw", REG_BINARY, raw, 3);

    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Keys", false));
    EXPECT_FALSE(key.IsReadOnly());
    struct DwordCase {
        const WCHAR* name;
        DWORD expected;
    };
    // A value that does not hold exactly four bytes reads as if it were missing: 2 and 8 bytes
    // both give the default 9, whatever their type says.
    for (const auto& c : {DwordCase{u"Number", 42}, DwordCase{u"Short", 9}, DwordCase{u"Long", 9},
                          DwordCase{u"Missing", 9}})
        EXPECT_EQ(key.ReadDword(c.name, 9), c.expected);

    struct TextCase {
        const WCHAR* name;
        std::u16string expected;
    };
    // The limit includes the terminator: 39 characters and a zero fill the 40 places, while 40
    // characters would need 41 and give the default, not a cut text. In the wide form the bytes 72
    // 61 make the single character 0x6172, and the odd third byte is dropped.
    const TextCase texts[] = {
        {u"Fits", std::u16string(39, u'a')},
        {u"OneTooLong", u"default"},
        {u"Wide", u"Caf\u00E9"},
        // Bytes without a terminator come back terminated: as they are in the
        // wide form (two bytes a character), converted in the narrow one.
        {u"Raw", GetParam() == platform::OsClass::Win98 ? u"raw" : u"\u6172"},
        {u"Missing", u"default"},
    };
    for (const auto& c : texts) {
        WCHAR buffer[40];
        key.ReadString(c.name, buffer, 40, u"default");
        EXPECT_EQ(std::u16string(buffer), c.expected);
    }
    // A default longer than the buffer is cut, never written past it.
    WCHAR small[4];
    // Four places hold three characters and the terminator. Unlike a stored value that is too
    // long, the default is shortened to fit.
    key.ReadString(u"Missing", small, 4, u"longer default");
    EXPECT_EQ(std::u16string(small), u"lon");
}

TEST_P(RegistryKeyTest, IndexedNamesWritesAndDeletion) {
    RegistryKey key;
    // Asking for creation also makes the missing parent "Made", which the deletion below must
    // leave in place.
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Made\\Here", true));
    key.WriteStringIndexed(u"LocPbx", 3, u"Alpha \u00E9");
    key.WriteDword(u"Frequency0", 440);
    key.WriteString(u"Plain", u"x");
    key.Flush();
    // The index is appended in decimal with its sign. Since it is plain appending, the indexed
    // read below finds the "Frequency0" that was written under its full name.
    EXPECT_EQ(RegistryKey::IndexedName(u"Frequency", 0), u"Frequency0");
    EXPECT_EQ(RegistryKey::IndexedName(u"LocPbx", -1), u"LocPbx-1");
    EXPECT_EQ(key.ReadDwordIndexed(u"Frequency", 0, 0), 440u);
    WCHAR text[32];
    key.ReadStringIndexed(u"LocPbx", 3, text, 32, u"");
    EXPECT_EQ(std::u16string(text), u"Alpha \u00E9");
    key.DeleteValueIndexed(u"LocPbx", 3);
    key.ReadStringIndexed(u"LocPbx", 3, text, 32, u"gone");
    EXPECT_EQ(std::u16string(text), u"gone");
    // Deletion removes the last key of the path and closes the object, so the object must be
    // opened again before further use.
    key.DeleteKey();
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Made\\Here"));
    EXPECT_TRUE(key_exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Made"));

    // A key neither opened nor made does nothing and reads defaults.
    RegistryKey missing;
    EXPECT_FALSE(missing.Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nowhere", false));
    EXPECT_TRUE(missing.IsReadOnly());
    // Writes and deletion on an unopened object are ignored without an error, and the last check
    // shows that they create no key either.
    missing.WriteDword(u"X", 1);
    missing.DeleteKey();
    EXPECT_EQ(missing.ReadDword(u"X", 5), 5u);
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere"));
}

TEST_P(RegistryKeyTest, AnUnprivilegedSessionReadsButCannotWrite) {
    // Stored while the session is still an administrator. The value 0 differs from the default 1
    // used below, so reading 0 proves that it came from the registry.
    set_dword(HKEY_LOCAL_MACHINE, kProviderPath, "CheckDialtone", 0);
    platform::set_session_administrator(false);
    {
        ProviderKey key(kProviderId);
        EXPECT_TRUE(key.IsOpen());
        EXPECT_TRUE(key.IsReadOnly());
        EXPECT_EQ(key.ReadDword(u"CheckDialtone", 1), 0u);
        // The write is dropped silently. A caller that needs to know must ask IsReadOnly first, as
        // the stored 0 at the end confirms.
        key.WriteDword(u"CheckDialtone", 1);
    }
    {
        // Asked to create it, an existing key is still opened for reading.
        ProviderKey key(kProviderId, true);
        EXPECT_TRUE(key.IsReadOnly());
        EXPECT_EQ(key.ReadDword(u"CheckDialtone", 1), 0u);
    }
    EXPECT_EQ(stored_dword(HKEY_LOCAL_MACHINE, kProviderPath, "CheckDialtone"), 0);
    // Id 8 has no key yet. Creation fails here, and there is nothing to fall back to for reading,
    // so the object stays closed.
    ProviderKey absent(kProviderId + 1, true);  // cannot be made either
    EXPECT_FALSE(absent.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Families, RegistryKeyTest,
                         ::testing::Values(platform::OsClass::XP, platform::OsClass::Win98),
                         [](const auto& info) {
                             // The names become part of the test names, which allow only letters,
                             // digits and underscores.
                             return std::string(info.param == platform::OsClass::XP ? "NT"
                                                                                    : "Win98");
                         });

TEST_F(ConfigStoreTest, AnEmptyRegistryLoadsTheDefaultsAndCreatesNothing) {
    const ProviderSettings s = LoadProviderSettings(kProviderId);
    EXPECT_EQ(s.permanent_provider_id, kProviderId);
    EXPECT_EQ(s.check_dialtone, 1u);
    EXPECT_EQ(s.dial_tone_timeout, 6u);
    // The same 999 is the entry number that ModemListEntry gives the first line of the
    // pass-through list.
    EXPECT_EQ(s.pass_through_entry, 999u);
    EXPECT_EQ(s.dial_to_analyze_timeout, 0u);
    EXPECT_EQ(s.manual_dialing_timeout, 4u);
    EXPECT_TRUE(s.default_dtmf_from_local);
    EXPECT_EQ(std::u16string(s.line_name), u"Mervanto Device");
    EXPECT_EQ(std::u16string(s.line_address), u"Mervanto Device, Address 0");
    EXPECT_EQ(std::u16string(s.phone_name), u"Mervanto Device");
    // Loading must not create the key, or a mere read would leave traces of a provider that was
    // never set up.
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, kProviderPath));
}

TEST_F(ConfigStoreTest, TheValuesInForceAreWrittenBackToAnExistingProviderKey) {
    // The empty key is the only difference from the test before: its presence is what turns the
    // write-back on.
    make_key(HKEY_LOCAL_MACHINE, kProviderPath);
    LoadProviderSettings(kProviderId);
    struct Written {
        const char* name;
        long long value;
    };
    for (const auto& w : {Written{"PassThroughEntry", 999}, Written{"DialToAnalizeTimeout", 0},
                          Written{"ManualDialingTimeout", 4}, Written{"DefaultDTMFFromLocal", 1}})
        EXPECT_EQ(stored_dword(HKEY_LOCAL_MACHINE, kProviderPath, w.name), w.value) << w.name;
}

TEST_F(ConfigStoreTest, HiddenSettingsOverrideWhilePresent) {
    struct Case {
        const char* hidden_name;  // null: not set
        DWORD hidden;
        const char* own_name;
        DWORD own;
        DWORD in_force;
    };
    // A hidden value wins by being present, not by being non-zero: 0 overrides an own 1. The
    // exception is 0xFFFFFFFF, which counts as not set and leaves the own 12. The DTMF flag is
    // reduced to 0 or 1, so 5 is both loaded and stored as 1.
    const Case cases[] = {
        {"TAPI: Manual dialing timeout", 7, "ManualDialingTimeout", 4, 7},
        {"TAPI: Manual dialing timeout", 0xFFFFFFFFu, "ManualDialingTimeout", 12, 12},
        {"TAPI: Timeout between dialing and call-progress", 3, "DialToAnalizeTimeout", 9, 3},
        {nullptr, 0, "DialToAnalizeTimeout", 9, 9},
        {"TAPI: When off-hook & line open assume local DTMF", 0, "DefaultDTMFFromLocal", 1, 0},
        {"TAPI: When off-hook & line open assume local DTMF", 5, "DefaultDTMFFromLocal", 0, 1},
        {nullptr, 0, "DefaultDTMFFromLocal", 5, 1},
    };
    for (const auto& c : cases) {
        // A new root for each case, since a hidden value left from an earlier one would override
        // the own value of the next.
        mv::testing::ScopedTestRoot fresh;
        if (c.hidden_name) set_dword(HKEY_LOCAL_MACHINE, kHiddenPath, c.hidden_name, c.hidden);
        set_dword(HKEY_LOCAL_MACHINE, kProviderPath, c.own_name, c.own);
        const ProviderSettings s = LoadProviderSettings(kProviderId);
        EXPECT_EQ(stored_dword(HKEY_LOCAL_MACHINE, kProviderPath, c.own_name), c.in_force)
            << c.own_name;
        // The own name selects the loaded field to compare, and the flag is turned into 1 or 0 to
        // match the table. A case with a new name needs a branch here, else it would be checked
        // against the DTMF flag.
        const DWORD loaded = std::strcmp(c.own_name, "ManualDialingTimeout") == 0
                                 ? s.manual_dialing_timeout
                             : std::strcmp(c.own_name, "DialToAnalizeTimeout") == 0
                                 ? s.dial_to_analyze_timeout
                                 : (s.default_dtmf_from_local ? 1u : 0u);
        EXPECT_EQ(loaded, c.in_force) << c.own_name;
    }
}

TEST_F(ConfigStoreTest, AReadOnlyProviderKeyStillGivesItsValues) {
    set_dword(HKEY_LOCAL_MACHINE, kProviderPath, "DialToneTimeout", 11);
    set_dword(HKEY_LOCAL_MACHINE, kHiddenPath, "TAPI: Manual dialing timeout", 7);
    set_text(HKEY_LOCAL_MACHINE, kProviderPath, "LineName", "Desk line");
    // Must follow the three writes, which need the administrator's rights.
    platform::set_session_administrator(false);
    const ProviderSettings s = LoadProviderSettings(kProviderId);
    EXPECT_EQ(s.dial_tone_timeout, 11u);
    EXPECT_EQ(s.manual_dialing_timeout, 7u);
    EXPECT_EQ(std::u16string(s.line_name), u"Desk line");
    // The override is in force in the loaded settings although it could not be stored: the two
    // results are independent.
    EXPECT_EQ(stored_dword(HKEY_LOCAL_MACHINE, kProviderPath, "ManualDialingTimeout"), -1);
}

TEST_F(ConfigStoreTest, DialTimingsDefaultToTheHiddenApplications) {
    EXPECT_EQ(ReadHiddenSetting(hidden_value::kCommaPause), 2000u);
    EXPECT_EQ(ReadHiddenSetting(hidden_value::kDtmfDuration), 95u);
    set_dword(HKEY_LOCAL_MACHINE, kHiddenPath, "Wait When dialing DTMF", 120);
    EXPECT_EQ(ReadHiddenSetting(hidden_value::kDtmfDuration), 120u);
    // With no port stored the answer is 99, the value on which RunConfigurationFlow starts the
    // hardware detection.
    EXPECT_EQ(ReadHiddenSetting(hidden_value::kComPort), 99u);
}

TEST_F(ConfigStoreTest, ToneTables) {
    const char* busy = "SOFTWARE\\Porvent\\Lumora\\PvHide32\\Tones\\Busy";
    // Ten segments are announced and stored, two more than the table can take.
    set_dword(HKEY_LOCAL_MACHINE, busy, "Total", 10);
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        set_dword(HKEY_LOCAL_MACHINE, busy, ("Frequency" + n).c_str(), 400 + i);
        set_dword(HKEY_LOCAL_MACHINE, busy, ("On" + n).c_str(), 500);
    }
    // Only the low 16 bits remain: 70000 - 65536 = 4464.
    set_dword(HKEY_LOCAL_MACHINE, busy, "Frequency1", 70000);  // kept in 16 bits
    set_dword(HKEY_LOCAL_MACHINE, busy, "Volume2", 1000);
    // One place more than the reader may fill. The marker in it would change if the announced
    // total were used as the limit.
    ToneSegment segments[kMaxToneSegments + 1] = {};
    segments[kMaxToneSegments].frequency = 0xABCD;
    EXPECT_EQ(ReadToneTable(u"Busy", segments), kMaxToneSegments);
    EXPECT_EQ(segments[kMaxToneSegments].frequency, 0xABCD);  // nothing past the eighth
    EXPECT_EQ(segments[0].frequency, 400);
    EXPECT_EQ(segments[1].frequency, 70000 & 0xFFFF);
    // Segment 0 has no volume stored and segment 7 no pause, so these show the defaults, 32768 and
    // 0.
    EXPECT_EQ(segments[0].volume, 32768);
    EXPECT_EQ(segments[2].volume, 1000);
    EXPECT_EQ(segments[7].on_ms, 500u);
    EXPECT_EQ(segments[7].off_ms, 0u);
    // An unknown tone, a missing output array and a null or empty name all give a count of 0, so a
    // caller can loop over the count without a separate error check.
    EXPECT_EQ(ReadToneTable(u"NoSuchTone", segments), 0u);
    EXPECT_EQ(ReadToneTable(u"Busy", nullptr), 0u);
    EXPECT_EQ(ReadToneTable(nullptr, segments), 0u);
    EXPECT_EQ(ReadToneTable(u"", segments), 0u);
}

TEST_F(ConfigStoreTest, CapabilityWordsOfTheUser) {
    // Nothing stored reads as 0, which RunConfigurationFlow takes as unknown and not as a device
    // without a line.
    EXPECT_EQ(ReadUserCapabilities().capabilities, 0u);
    // These words are kept per user, under another path than kHiddenPath, so set-up in the
    // machine's hidden key would not reach them.
    set_dword(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32", "Device Capabilities", 0x81);
    set_dword(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32", "Extended Device Capabilities",
              0x10000);
    const UserCapabilities caps = ReadUserCapabilities();
    EXPECT_EQ(caps.capabilities, 0x81u);
    EXPECT_EQ(caps.extended, 0x10000u);
}

}  // namespace
}  // namespace mv::tsp
