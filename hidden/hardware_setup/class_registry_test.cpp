// The class-key repair of Windows 95 and 98 with templates in the session's
// registry.
#include "hidden/hardware_setup/class_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/os_class.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace mv::hidden {
namespace {

// Builds templates and device class keys in a test registry, runs FixClassRegistry for an OS class
// and reads the device keys back. The set helpers write the input under HKEY_LOCAL_MACHINE, and
// value() turns every outcome into one tagged string, so a single comparison covers presence, type
// and data. The templates must be written before the repair runs, because it copies what it finds
// at that moment. Both tests run the repair twice on the same device keys, so the second round
// also sees what the first one left.
constexpr const char* kTemplates = "Software\\Porvent\\Lumora\\PvHide32\\";

// A failed ASSERT_EQ returns from this helper only; the calling test carries on and fails again at
// its own expectations.
void set_text(const std::string& key, const char* name, const char* text) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, key.c_str(), &k), ERROR_SUCCESS);
    // The size counts the terminator, so "first" is stored as 6 bytes. The 50-byte limit test
    // depends on this.
    RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                  static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(k);
}

void set_dword(const std::string& key, const char* name, DWORD value) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, key.c_str(), &k), ERROR_SUCCESS);
    RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
}

// A value as "type:text" (strings) or "type:number", "-" when missing.
std::string value(const std::string& key, const char* name) {
    HKEY k = 0;
    // A missing key and a missing value both give "-", so that answer alone does not tell which of
    // the two is absent.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "-";
    // The buffer is far larger than the longest data written here (51 bytes), and its zero fill
    // ends the string built from it below.
    BYTE data[256] = {};
    DWORD size = sizeof data, type = 0;
    const LONG rc = RegQueryValueEx(k, name, nullptr, &type, data, &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return "-";
    if (type == REG_DWORD) {
        DWORD n = 0;
        std::memcpy(&n, data, sizeof n);
        return "dword:" + std::to_string(n);
    }
    if (type == REG_SZ) return "sz:" + std::string(reinterpret_cast<const char*>(data));
    return "type" + std::to_string(type) + ":" + std::to_string(size);
}

TEST(ClassRegistry, DevicesOfTheFamilyGetTheirModelsTemplate) {
    mv::testing::ScopedTestRoot root;
    const std::string classes = kNoDriverClassKey;
    const std::string desktop98 = std::string(kTemplates) + "Win98 Desktop Registry";
    const std::string card98 = std::string(kTemplates) + "Win98 PCMCIA Registry";
    const std::string desktop95 = std::string(kTemplates) + "Win95 Desktop Registry";
    set_dword(desktop98, "PortSubClass", 1);
    set_text(desktop98, "EnumPropPages", "serialui.dll,EnumPropPages");
    // The upper-case marker shows that case is ignored; every device in the table starts with a
    // "Contention" value for it to remove.
    set_text(desktop98, "Contention", "(DELETE)");
    set_text(card98, "PortDriver", "serial.vxd");
    set_text(desktop95, "PortDriver", "win95.vxd");

    const struct {
        const char* key;
        const char* description;
        const char* kind;  // what it gets: "desktop", "card", or nothing
    } devices[] = {
        {"0000", "Mervanto DESKTOP", "desktop"},
        // Only the first 16 characters count, case ignored.
        {"0001", "MERVANTO desktop serial adapter", "desktop"},
        {"0002", "Mervanto PCMCIA card", "card"},
        // The family name, a blank and PCMCIA: 15 characters.
        {"0003", "Mervanto PCMCIA", nullptr},
        {"0004", "Modem", nullptr},
        {"0005", "", nullptr},
    };
    for (const auto& d : devices) {
        const std::string key = classes + "\\" + d.key;
        set_text(key, "DriverDesc", d.description);
        set_text(key, "Contention", "*vcd");
    }
    // This key stays out of the table because its description is no string; it is checked
    // separately after the first repair.
    set_dword(classes + "\\0006", "DriverDesc", 7);  // not a text

    FixClassRegistry(win32::kOsClass98);
    for (const auto& d : devices) {
        SCOPED_TRACE(d.description);
        const std::string key = classes + "\\" + d.key;
        // The null test comes first because strcmp must not be given a null kind.
        const bool desktop = d.kind && std::strcmp(d.kind, "desktop") == 0;
        const bool card = d.kind && std::strcmp(d.kind, "card") == 0;
        EXPECT_EQ(value(key, "PortSubClass"), desktop ? "dword:1" : "-");
        EXPECT_EQ(value(key, "EnumPropPages"), desktop ? "sz:serialui.dll,EnumPropPages" : "-");
        // Only the desktop template names "Contention", so cards and unmatched devices keep
        // "*vcd".
        EXPECT_EQ(value(key, "Contention"), desktop ? "-" : "sz:*vcd");
        EXPECT_EQ(value(key, "PortDriver"), card ? "sz:serial.vxd" : "-");
        EXPECT_EQ(value(key, "DriverDesc"), std::string("sz:") + d.description);
    }
    EXPECT_EQ(value(classes + "\\0006", "PortSubClass"), "-");

    // Windows 95 takes its own templates.
    FixClassRegistry(win32::kOsClass95);
    // The Win98 desktop template has no "PortDriver", so this text can only come from the Win95
    // one.
    EXPECT_EQ(value(classes + "\\0000", "PortDriver"), "sz:win95.vxd");
    // No Win95 PCMCIA template was written, so the card still holds what the Windows 98 repair
    // gave it.
    EXPECT_EQ(value(classes + "\\0002", "PortDriver"), "sz:serial.vxd");
}

TEST(ClassRegistry, AValueThatDoesNotFitItsBufferEndsTheCopy) {
    mv::testing::ScopedTestRoot root;
    const std::string templ = std::string(kTemplates) + "Win98 Desktop Registry";
    const std::string device = std::string(kNoDriverClassKey) + "\\0000";
    // In name order: "A" fits, "B..." is 50 characters, "C" is never reached.
    set_text(templ, "A", "first");
    // One "B" and 49 "x" make 50 characters, one over the limit of 49.
    set_text(templ, (std::string("B") + std::string(49, 'x')).c_str(), "too long a name");
    set_text(templ, "C", "never");
    set_text(device, "DriverDesc", "Mervanto DESKTOP");
    FixClassRegistry(win32::kOsClass98);
    EXPECT_EQ(value(device, "A"), "sz:first");
    // A copy that merely skipped the long name would have brought "C" over.
    EXPECT_EQ(value(device, "C"), "-");

    // Data of 50 bytes fits (49 characters and the terminator); 51 does not.
    RegDeleteTree(HKEY_LOCAL_MACHINE, templ.c_str());
    // RegCreateKey in the helper makes the deleted template key anew, now holding only "D", "E"
    // and "F".
    set_text(templ, "D", std::string(49, 'd').c_str());
    set_text(templ, "E", std::string(50, 'e').c_str());
    set_text(templ, "F", "never");
    FixClassRegistry(win32::kOsClass98);
    EXPECT_EQ(value(device, "D"), "sz:" + std::string(49, 'd'));
    EXPECT_EQ(value(device, "E"), "-");
    EXPECT_EQ(value(device, "F"), "-");
}

}  // namespace
}  // namespace mv::hidden
