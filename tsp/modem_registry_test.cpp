// The modems of the registry's modem class for the pass-through, the key
// path the line reports, and the small routines that go with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/os_class.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "platform/ui/controls.h"
#include "platform/window/list_messages.h"
#include "platform/window/window.h"
#include "tsp/family_name.h"
#include "tsp/line_data.h"
#include "tsp/modem_registry.h"
#include "tsp/pass_through.h"
#include "tsp/provider_lock.h"
#include "tsp/sound_mapper.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

using namespace testing;

constexpr const char* kClassList = "System\\CurrentControlSet\\Control\\Class";
constexpr const char* kModemClass =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kNineXModemClass = "System\\CurrentControlSet\\Services\\Class\\Modem";

// Gives each test a registry with three device classes, of which only the last is the modem class,
// and helpers that add modem entries and plug-and-play instances. A test adds just the entries it
// needs; the code under test reads the registry on each call, so values written in the middle of a
// test count at once.
class ModemRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two classes before the modems' one.
        SetMachineText(std::string(kClassList) + "\\{4D36E978-E325-11CE-BFC1-08002BE10318}",
                       "Class", "Ports");
        // "ModemPool" begins with "Modem", so a comparison of the beginning alone would take this
        // class for the modems' one.
        SetMachineText(std::string(kClassList) + "\\{0000AAAA-0000-0000-0000-000000000000}",
                       "Class", "ModemPool");
        SetMachineText(kModemClass, "Class", "mODEM");
    }
    // One test switches the session to Windows 98, so the remembered system class is dropped after
    // every test.
    void TearDown() override { win32::forget_os_class(); }
    // A modem entry of the class with its values (empty: not written).
    void modem(const std::string& entry, const std::string& attached_to, const std::string& model,
               const std::string& matching_id = "", const char* class_key = kModemClass) {
        const std::string path = std::string(class_key) + "\\" + entry;
        if (!attached_to.empty()) SetMachineText(path, "AttachedTo", attached_to);
        if (!model.empty()) SetMachineText(path, "Model", model);
        if (!matching_id.empty()) SetMachineText(path, "MatchingDeviceId", matching_id);
        // An entry with none of the three values still needs its key, so an unrelated value is
        // written to make it.
        if (attached_to.empty() && model.empty() && matching_id.empty())
            SetMachineText(path, "Other", "x");
    }
    // A plug-and-play instance with its port.
    void enumerated(const std::string& device_path, const std::string& port) {
        SetMachineText("ENUM\\" + device_path, "PORTNAME", port);
    }

    mv::testing::ScopedTestRoot root_;
    // Members are destroyed in reverse order, so the guard goes before the test root does.
    ProviderGuard guard_;
};

TEST_F(ModemRegistryTest, TheClassKeyIsFoundByItsClassOnTheNtFamily) {
    EXPECT_EQ(ModemClassKeyPath(),
              Wide(kModemClass));  // "ModemPool" is not "Modem"; the case does not count
    // No entry exists in this test: the path is only joined from the class key and the name, 999
    // becoming "XXXX" and 3 padded to "0003".
    SetPassThroughEntry(999);
    EXPECT_EQ(Narrow(ModemKeyPath()), std::string(kModemClass) + "\\XXXX");
    SetPassThroughEntry(3);
    EXPECT_EQ(Narrow(ModemKeyPath()), std::string(kModemClass) + "\\0003");
    ModemDevSpecificHeader header;
    EXPECT_EQ(header.items, 1u);
    EXPECT_EQ(header.text_offset, 8u);
}

TEST_F(ModemRegistryTest, WindowsNineXHasItsOwnClassKey) {
    ASSERT_TRUE(platform::set_session_os(platform::OsClass::Win98));
    // Must follow the switch of the system, so that the class is determined again and not taken
    // from an earlier answer.
    win32::forget_os_class();
    // The NT classes from SetUp are still in the registry, but this branch does not enumerate
    // them.
    EXPECT_EQ(Narrow(ModemClassKeyPath().c_str()), kNineXModemClass);
    modem("0000", "COM4", "Old Modem", "", kNineXModemClass);
    EXPECT_EQ(CountModems(), 1u);
    EXPECT_EQ(GetModemPort(0), 4u);
}

TEST_F(ModemRegistryTest, WithoutAModemClassThereAreNoModems) {
    // Replaces the value from SetUp, so no class matches any more. The entry below is complete and
    // still cannot be reached, because every lookup goes through the class key.
    SetMachineText(kModemClass, "Class", "Monitor");
    modem("0000", "COM3", "Fast Modem");
    EXPECT_TRUE(ModemClassKeyPath().empty());
    EXPECT_EQ(CountModems(), 0u);
    WCHAR port[kModemPortChars];
    EXPECT_FALSE(GetModemInfo(u"0000", port, nullptr));
}

// Entry 0000 has its port directly, while 0001 to 0004 depend on the matching id. For 0001 the id
// splits at the first backslash into the bus "PCI" and the rest "VEN_11C1&DEV_0450", which the
// device with DEV_0440 does not begin with, so COM2 is found and not COM9.
TEST_F(ModemRegistryTest, PortsComeFromAttachedToOrThePlugAndPlayInstance) {
    modem("0000", "COM3", "Fast Modem");
    modem("0001", "", "PnP Modem", "PCI\\VEN_11C1&DEV_0450");
    enumerated("PCI\\VEN_11C1&DEV_0440&SUBSYS\\3&1", "COM9");  // another device
    enumerated("PCI\\VEN_11C1&DEV_0450&SUBSYS_1\\3&2", "COM2");
    modem("0002", "", "No Instance", "PCI\\VEN_FFFF&DEV_0000");
    // Differs from the id of 0001 only in case, which is enough for no device to match.
    modem("0003", "", "Lower Case", "PCI\\ven_11c1&dev_0450");
    // Without a backslash there is no bus, so the search ends before any key is opened.
    modem("0004", "", "No Bus", "VEN_11C1&DEV_0450");
    // A port without a model gives false, yet the port is still filled in.
    modem("0005", "COM5", "");
    struct Case {
        const char* entry;
        bool found;
        const char* port;
        const char* model;
    } cases[] = {
        {"0000", true, "COM3", "Fast Modem"},
        {"0001", true, "COM2", "PnP Modem"},
        {"0002", false, "", "No Instance"},
        {"0003", false, "", "Lower Case"},
        {"0004", false, "", "No Bus"},
        {"0005", false, "COM5", ""},
        {"0009", false, "", ""},
    };
    for (const auto& c : cases) {
        // The buffers are left uninitialized on purpose of the check: the empty texts expected for
        // 0009, which has no key, must come from GetModemInfo clearing them before it looks
        // anything up.
        WCHAR port[kModemPortChars];
        WCHAR model[kModemModelChars];
        EXPECT_EQ(GetModemInfo(Wide(c.entry).c_str(), port, model), c.found) << c.entry;
        EXPECT_EQ(Narrow(port), c.port) << c.entry;
        EXPECT_EQ(Narrow(model), c.model) << c.entry;
    }
    // Only what is asked for counts.
    WCHAR port[kModemPortChars];
    EXPECT_TRUE(GetModemInfo(u"0005", port, nullptr));
    WCHAR model[kModemModelChars];
    // Entry 0002 failed above only for its port; with no port buffer the plug-and-play search is
    // not run and the model alone decides.
    EXPECT_TRUE(GetModemInfo(u"0002", nullptr, model));
}

TEST_F(ModemRegistryTest, TheListShowsModemsWithPortAndModel) {
    modem("0000", "COM3", "Fast Modem");
    modem("0001", "COM4", "");  // no model: not listed
    // Has both a port and a model, so only its name, which is not four digits, keeps it out.
    modem("Properties", "COM5", "Not An Entry");
    modem("0002", "", "PnP Modem", "PCI\\VEN_11C1&DEV_0450");
    enumerated("PCI\\VEN_11C1&DEV_0450&SUBSYS_1\\3&2", "COM2");
    EXPECT_EQ(CountModems(), 2u);

    struct Case {
        DWORD current;
        LRESULT selected;
    } cases[] = {{2, 2}, {0, 1}, {999, 0}, {1, 0}};
    for (const auto& c : cases) {
        // A new list box for each case, since FillModemList adds its lines without clearing what
        // is there.
        const HWND list = CreateWindowEx(0, WC_LISTBOX, "", 0, 0, 0, 100, 100, 0, 0, 0, nullptr);
        ASSERT_NE(list, 0u);
        FillModemList(list, c.current);
        std::vector<std::string> lines;
        const LRESULT n = SendMessage(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            // LB_GETTEXT is given no buffer size, so the buffer must hold the longest line, which
            // is 25 characters here.
            char text[256] = {};
            SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            lines.push_back(text);
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"Disable Pass-Through mode",
                                                   "Fast Modem on COM3 (0000)",
                                                   "PnP Modem on COM2 (0002)"}));
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), c.selected) << c.current;
        EXPECT_EQ(GetFocus(), list);
        DestroyWindow(list);
    }
}

// Digits are read up to the first other character, so "Com7:" gives 7, and "COMx" gives 0 as it
// has none. "COM99999" passes the limit of 9999 at its fifth digit and gives 0, the same answer as
// for "LPT1" or "COM0".
TEST_F(ModemRegistryTest, ThePortNumberIsTheWholeNumberAfterCom) {
    struct Case {
        const char* attached_to;
        DWORD port;
    } cases[] = {
        {"COM12", 12}, {"COM1", 1}, {"com3", 3},     {"Com7:", 7}, {"COM", 0},
        {"LPT1", 0},   {"COMx", 0}, {"COM99999", 0}, {"COM0", 0},
    };
    DWORD entry = 0;
    for (const auto& c : cases) {
        char name[8];
        // The name must be padded just as GetModemPort pads it, so that entry 3 is looked up as
        // "0003".
        std::snprintf(name, sizeof name, "%04u", static_cast<unsigned>(entry));
        modem(name, c.attached_to, "Modem");
        EXPECT_EQ(GetModemPort(entry), c.port) << c.attached_to;
        ++entry;
    }
    EXPECT_EQ(GetModemPort(77), 0u);  // no such entry
}

// Case and a leading blank count, while text after the family name does not. A null name and one
// shorter than the family name are plain mismatches.
TEST(FamilyNameTest, TheNameBeginsWithTheFamilyAsWritten) {
    struct Case {
        const char* name;
        int family;
    } cases[] = {
        {"Mervanto", 1}, {"Mervanto USB", 1}, {"MervantoX", 1}, {"mervanto USB", 0}, {"Merv", 0},
        {"", 0},         {nullptr, 0},        {" Mervanto", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(IsFamilyDeviceName(c.name), c.family) << c.name;
}

TEST(SoundMapperTest, PreferredOnlyIsTurnedOnWhereItIsOff) {
    mv::testing::ScopedTestRoot root;
    constexpr const char* kKey = "Software\\Microsoft\\Multimedia\\Sound Mapper";
    // Returns the stored number, -1 when the key is there without a readable value, and -2 when
    // the key cannot be opened, so that the two kinds of absence stay apart.
    const auto value = [&]() -> long {
        HKEY key = 0;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != 0) return -2;
        DWORD v = 0, size = sizeof v;
        const LONG rc = RegQueryValueEx(key, "PreferredOnly", nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(key);
        return rc == 0 ? static_cast<long>(v) : -1;
    };
    SetSoundMapperPreference();
    EXPECT_EQ(value(), -2);  // no key: none is made
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, kKey, &key), 0);
    RegCloseKey(key);
    SetSoundMapperPreference();
    EXPECT_EQ(value(), 1);  // missing
    // A stored 0 becomes 1, but 2 stays 2: a value that is already nonzero is not rewritten.
    for (const auto& [stored, after] : {std::pair{0u, 1L}, std::pair{2u, 2L}}) {
        // RegCreateKey opens the key when it already exists, so each round just puts its own value
        // over the last one.
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, kKey, &key), 0);
        RegSetValueEx(key, "PreferredOnly", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored),
                      sizeof stored);
        RegCloseKey(key);
        SetSoundMapperPreference();
        EXPECT_EQ(value(), after);
    }
}

TEST_F(ModemRegistryTest, WithoutAnEntryThereIsNoPassThrough) {
    InitLineData(0, nullptr);
    EXPECT_EQ(EnterPassThrough(), LINEERR_OPERATIONUNAVAIL);
    EXPECT_FALSE(ModemPortOpen());
    // With no modem port open, neither a zero nor an invalid handle yields a duplicate; the
    // failure value is INVALID_HANDLE_VALUE, not 0.
    EXPECT_EQ(DuplicateModemHandle(0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(DuplicateModemHandle(INVALID_HANDLE_VALUE), INVALID_HANDLE_VALUE);
    ATSPCallData call{};
    // Set by hand, since EnterPassThrough failed above; that it is unchanged afterwards shows that
    // LeavePassThrough left the call alone.
    call.bearer_mode = kBearerPassThrough;
    LeavePassThrough(&call);  // no entry: nothing
    EXPECT_EQ(call.bearer_mode, kBearerPassThrough);
}

}  // namespace
}  // namespace mv::tsp
