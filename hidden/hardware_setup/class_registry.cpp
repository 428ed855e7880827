/*
 * Repairs the registry entries of devices under the no-driver class key by copying prepared values
 * into them. FixClassRegistry walks the device subkeys, tells a desktop from a PC card device by
 * the start of its DriverDesc text, and hands the open key to CopyRegistryTemplate. That function
 * picks the template for the device kind and the OS class and applies it value by value. Devices
 * with another description, or none, get no values.
 */
#include "hidden/hardware_setup/class_registry.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "common/os_class.h"
#include "common/registry_helpers.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::hidden {
namespace {

constexpr const char* kTemplates = "Software\\Porvent\\Lumora\\PvHide32\\";
constexpr const char* kDesktopDescription = "Mervanto DESKTOP";
constexpr const char* kPcCardDescription = "Mervanto PCMCIA ";
constexpr std::size_t kDescriptionCompared = 16;
constexpr DWORD kKeyNameChars = 150;
constexpr DWORD kDescriptionBytes = 150;
constexpr DWORD kValueNameChars = 50;
constexpr DWORD kValueDataBytes = 50;

// Any OS class other than 95 takes the Win98 template. A desktop device on class 95 gives the key
// ending in "Win95 Desktop Registry".
std::string template_key(bool desktop, int os_class) {
    return std::string(kTemplates) + (os_class == win32::kOsClass95 ? "Win95 " : "Win98 ") +
           (desktop ? "Desktop Registry" : "PCMCIA Registry");
}

}  // namespace

// The class key stays open and belongs to the caller. Without a template key nothing is changed.
void CopyRegistryTemplate(HKEY class_key, bool desktop, int os_class) {
    const HKEY source =
        win32::reg_open_key(HKEY_LOCAL_MACHINE, template_key(desktop, os_class).c_str(), true);
    if (!source) return;
    for (DWORD index = 0;; ++index) {
        char name[kValueNameChars] = {};
        DWORD name_chars = kValueNameChars;
        // One byte more than the data read, so that a text is terminated.
        BYTE data[kValueDataBytes + 1] = {};
        DWORD data_bytes = kValueDataBytes;
        DWORD type = 0;
        if (RegEnumValue(source, index, name, &name_chars, nullptr, &type, data, &data_bytes) !=
            ERROR_SUCCESS)
            break;
        // The unnamed default value is not copied; the index still moves on.
        if (name[0] == 0) continue;
        if (type != REG_SZ) {
            RegSetValueEx(class_key, name, 0, type, data, data_bytes);
        } else if (strcasecmp(reinterpret_cast<const char*>(data), "(delete)") == 0) {
            // A template text of "(delete)", in any case, removes the value from the device. The
            // template itself is left alone, so the enumeration index stays valid.
            RegDeleteValue(class_key, name);
        } else {
            RegSetValueEx(class_key, name, 0, REG_SZ, data,
                          static_cast<DWORD>(std::strlen(reinterpret_cast<const char*>(data)) + 1));
        }
    }
    win32::reg_close_key(source);
}

void FixClassRegistry(int os_class) {
    const HKEY classes = win32::reg_open_key(HKEY_LOCAL_MACHINE, kNoDriverClassKey, true);
    if (!classes) return;
    for (DWORD index = 0;; ++index) {
        char name[kKeyNameChars + 1] = {};
        // Only values are changed below, never the list of subkeys, so counting up the index
        // visits each device once.
        if (RegEnumKey(classes, index, name, kKeyNameChars) != ERROR_SUCCESS) break;
        const std::string path = std::string(kNoDriverClassKey) + "\\" + name;
        const HKEY device = win32::reg_open_key(HKEY_LOCAL_MACHINE, path.c_str(), true);
        if (!device) continue;
        char description[kDescriptionBytes + 1] = {};
        DWORD size = kDescriptionBytes;
        DWORD type = 0;
        if (RegQueryValueEx(device, "DriverDesc", nullptr, &type,
                            reinterpret_cast<BYTE*>(description), &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
            // Cut to 16 characters, the length of both names compared, so whatever follows, such
            // as a model text, doesn't matter. The space at the end of the PCMCIA name is part of
            // the match.
            description[kDescriptionCompared] = 0;
            if (strcasecmp(description, kDesktopDescription) == 0)
                CopyRegistryTemplate(device, true, os_class);
            else if (strcasecmp(description, kPcCardDescription) == 0)
                CopyRegistryTemplate(device, false, os_class);
        }
        RegFlushKey(device);
        win32::reg_close_key(device);
    }
    win32::reg_close_key(classes);
}

}  // namespace mv::hidden
