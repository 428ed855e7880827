/*
 * Finds and removes the family's plug-and-play devices by a route that depends on the session's
 * system: registry class keys on Windows 95 and 98, SetupAPI and the family class key on the later
 * NT systems. Checking for a card or serial device on the NT route also stores its INF name in
 * state(), and the removal deletes what is stored there, so device_present() has to run first for
 * that kind. Removals carry on after a failure and report it at the end. Files shared between
 * models stay while a model that was not chosen is still there.
 */
#include "install/uninst/pnp_devices.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "install/uninst/registry_lines.h"
#include "install/uninst/remove_path.h"
#include "install/uninst/uninst_state.h"
#include "platform/core/guid.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/hid/setupapi_types.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"

namespace mv::uninst {
namespace {

using platform::OsClass;

constexpr DWORD kSettleMs = 600;
// The index is passed to description_9x() as class_key, so the order here and the texts there
// belong together.
constexpr const char* kClassKey9x[] = {
    "SYSTEM\\CurrentControlSet\\Services\\Class\\KadrixTelephonyAdapters",
    "SYSTEM\\CurrentControlSet\\Services\\Class\\nodriver",
};
constexpr const char* kFamilyClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{FF646F80-8DEF-11D2-9449-00105A075F6B}";
constexpr const char* kClassBase = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr const char* kEnumBase = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kCardServiceEnum = "SYSTEM\\CurrentControlSet\\Services\\KdxVelorand\\Enum";
constexpr const char* kSerialEnum = "SYSTEM\\CurrentControlSet\\Enum\\SERENUM\\KRQ0005";

// The setup classes searched for the USB models: sound, video and game
// controllers; human interface devices; USB controllers and hubs.
const GUID kUsbSetupClasses[] = {
    {0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}},
    {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}},
};
// The interface classes of the serial and PC-card drivers, models 1 to 3.
const GUID kModelInterfaces[] = {
    {0x3B0E876D, 0x24D0, 0x4B5A, {0xA5, 0x07, 0x5B, 0x5A, 0xF4, 0xA6, 0x18, 0x1D}},
    {0x50E79499, 0xCDF6, 0x418E, {0x8D, 0xDA, 0x16, 0xC6, 0x84, 0xF2, 0x25, 0x6D}},
    {0x4A1C63E3, 0xA6CB, 0x4DA0, {0x97, 0x34, 0x44, 0x29, 0x97, 0xC9, 0x42, 0xFD}},
};

struct UsbModel {
    DeviceKind kind;
    const char* prefix;
    const char* status;
};
// The order is that of chosen[] in remove_usb_devices(). Prefixes must be in lower case, because
// find_or_remove() lowers the device's id but not the prefix.
const UsbModel kUsbModels[] = {
    {DeviceKind::DesktopUsb, "usb\\vid_0bef&pid_0004", "Removing Mervanto Desktop USB..."},
    {DeviceKind::MiniZuar, "usb\\vid_0bef&pid_0007", "Removing Mervanto Mini-Zu@r..."},
    {DeviceKind::Zuar, "usb\\vid_0bef&pid_0006", "Removing Mervanto Zu@r..."},
};

// SetupAPI, loaded by name for one search or removal run.
class SetupApi {
  public:
    using GetClassDevs = HDEVINFO (*)(const GUID*, LPCSTR, HWND, DWORD);
    using EnumDeviceInfo = BOOL (*)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
    using RemoveDevice = BOOL (*)(HDEVINFO, PSP_DEVINFO_DATA);
    using DestroyList = BOOL (*)(HDEVINFO);
    using GetProperty = BOOL (*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, LPDWORD, LPBYTE, DWORD,
                                 LPDWORD);

    // After either early return, or when the library cannot be loaded, the entry pointers stay
    // null, so callers have to ask bound() before using them.
    SetupApi() {
        const OsClass os = platform::session_os();
        if (os == OsClass::Win95 || os == OsClass::NT4) return;
        const std::string path = platform::system_directory() + "\\setupapi.dll";
        module_ = LoadLibrary(path.c_str());
        if (!module_) return;
        get_class_devs =
            reinterpret_cast<GetClassDevs>(GetProcAddress(module_, "SetupDiGetClassDevsA"));
        enum_device_info =
            reinterpret_cast<EnumDeviceInfo>(GetProcAddress(module_, "SetupDiEnumDeviceInfo"));
        remove_device =
            reinterpret_cast<RemoveDevice>(GetProcAddress(module_, "SetupDiRemoveDevice"));
        destroy_list =
            reinterpret_cast<DestroyList>(GetProcAddress(module_, "SetupDiDestroyDeviceInfoList"));
        get_property = reinterpret_cast<GetProperty>(
            GetProcAddress(module_, "SetupDiGetDeviceRegistryPropertyA"));
    }
    ~SetupApi() {
        if (module_) FreeLibrary(module_);
    }
    SetupApi(const SetupApi&) = delete;
    SetupApi& operator=(const SetupApi&) = delete;

    // All four required entries are there.
    bool bound() const {
        return get_class_devs && enum_device_info && remove_device && destroy_list;
    }

    GetClassDevs get_class_devs = nullptr;
    EnumDeviceInfo enum_device_info = nullptr;
    RemoveDevice remove_device = nullptr;
    DestroyList destroy_list = nullptr;
    // Not part of bound(): without it find_or_remove() skips each device and answers 0, while
    // remove_by_interface() needs no properties and still works.
    GetProperty get_property = nullptr;

  private:
    HMODULE module_ = 0;
};

// Collects the names and closes the key before callers open the subkeys. A key that cannot be
// opened gives an empty list.
std::vector<std::string> subkeys(const std::string& key_path) {
    std::vector<std::string> names;
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    char name[256];
    for (DWORD i = 0; RegEnumKey(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    RegCloseKey(key);
    return names;
}

// Text after the first 16 characters does not matter: "Mervanto DESKTOP v2" matches "Mervanto
// DESKTOP". A shorter text never matches.
bool first_16_match(const std::string& text, const char* wanted) {
    return text.size() >= 16 &&
           platform::equal_ignoring_case(std::string_view(text).substr(0, 16),
                                         std::string_view(wanted).substr(0, 16));
}

// Windows 95/98: the description a kind has under each of the two class keys.
const char* description_9x(bool card, int class_key) {
    // Each text is exactly 16 characters, the length first_16_match() compares: "Mervanto Veloran"
    // is "Mervanto Velorand" cut there, and the space ending "Mervanto PCMCIA " counts.
    if (!card) return "Mervanto DESKTOP";
    return class_key == 0 ? "Mervanto Veloran" : "Mervanto PCMCIA ";
}

bool present_9x(bool card) {
    for (int k = 0; k < 2; ++k)
        for (const std::string& sub : subkeys(kClassKey9x[k]))
            if (first_16_match(read_registry_string(HKEY_LOCAL_MACHINE,
                                                    std::string(kClassKey9x[k]) + "\\" + sub,
                                                    "DriverDesc", 150),
                               description_9x(card, k)))
                return true;
    return false;
}

// The INF of a class subkey, when it is a plain installed INF name.
bool store_inf(const std::string& class_subkey, std::string* remembered) {
    // The value later becomes part of a file path to delete, so a name that is not plain is
    // refused and *remembered keeps its earlier value.
    const std::string inf =
        read_registry_string(HKEY_LOCAL_MACHINE, kClassBase + class_subkey, "InfPath", 260);
    if (!plain_oem_inf_name(inf)) return false;
    *remembered = inf;
    return true;
}

// Besides answering, this refreshes the INF name that a later removal deletes. The family class
// key comes first; the longer chains below are tried when no description matches there.
bool present_nt5(bool card) {
    std::string& remembered = card ? state().card_inf : state().serial_inf;
    // Cleared up front so that a name from an earlier check cannot lead to deleting an INF that
    // belongs to no device found now.
    remembered.clear();
    const char* description = card ? "Mervanto Velorand" : "Mervanto DESKTOP";
    bool present = false;
    const std::string family = kFamilyClassKey;
    for (const std::string& sub : subkeys(family)) {
        const std::string path = family + "\\" + sub;
        if (!platform::equal_ignoring_case(
                read_registry_string(HKEY_LOCAL_MACHINE, path, "DriverDesc", 150), description))
            continue;
        present = true;
        const std::string inf = read_registry_string(HKEY_LOCAL_MACHINE, path, "InfPath", 260);
        // A match counts as present even when its INF name is refused. With several matching
        // subkeys the last plain name is kept.
        if (plain_oem_inf_name(inf)) remembered = inf;
    }
    if (present) return true;
    if (card) {
        // Value 0 holding "PCMCIA\MERVANTO\1" leads to that key under Enum, its Driver value
        // "{x}\0003" names the class subkey, and InfPath there gives "oem9.inf". On this path the
        // card counts as present only when the chain ends in a plain name.
        const std::string instance =
            read_registry_string(HKEY_LOCAL_MACHINE, kCardServiceEnum, "0", 260);
        if (instance.empty()) return false;
        const std::string driver =
            read_registry_string(HKEY_LOCAL_MACHINE, kEnumBase + instance, "Driver", 260);
        return !driver.empty() && store_inf(driver, &remembered);
    }
    for (const std::string& sub : subkeys(kSerialEnum)) {
        const std::string path = std::string(kSerialEnum) + "\\" + sub;
        if (!first_16_match(read_registry_string(HKEY_LOCAL_MACHINE, path, "DeviceDesc", 150),
                            "Mervanto DESKTOP"))
            continue;
        const std::string driver = read_registry_string(HKEY_LOCAL_MACHINE, path, "Driver", 260);
        if (!driver.empty()) store_inf(driver, &remembered);
    }
    return !remembered.empty();
}

bool card_or_serial_present(bool card) {
    const OsClass os = platform::session_os();
    if (os == OsClass::NT4) return false;
    if (!platform::os_is_nt(os)) return present_9x(card);
    return present_nt5(card);
}

// Stops at the first present device whose id begins with the prefix, so one call removes at most
// one. A removal that fails also answers 0, which keeps a caller's repeat loop from running
// forever.
int find_or_remove(SetupApi& api, bool remove, const std::string& prefix, const GUID& klass) {
    HDEVINFO list = api.get_class_devs(&klass, nullptr, 0, DIGCF_PRESENT);
    if (list == INVALID_HANDLE_VALUE) return 0;
    int result = 0;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!api.enum_device_info(list, index, &device)) break;
        char id[256] = {};
        // The hardware id is a list of zero-terminated strings; the std::string below ends at the
        // first zero, so only the first id is compared. Offering 255 of the 256 zeroed bytes
        // leaves a terminator in place.
        if (!api.get_property || !api.get_property(list, &device, SPDRP_HARDWAREID, nullptr,
                                                   reinterpret_cast<BYTE*>(id), 255, nullptr))
            continue;
        std::string lower(id);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.compare(0, prefix.size(), prefix) != 0) continue;
        result = remove ? (api.remove_device(list, &device) ? 1 : 0) : 1;
        break;
    }
    api.destroy_list(list);
    return result;
}

bool usb_model_present(SetupApi& api, const char* prefix) {
    return api.bound() && find_or_remove(api, false, prefix, kUsbSetupClasses[0]) != 0;
}

const UsbModel& usb_model(DeviceKind kind) {
    for (const UsbModel& m : kUsbModels)
        if (m.kind == kind) return m;
    return kUsbModels[0];
}

// Takes the device at index 0 and no other. An empty list makes the enumeration fail with
// ERROR_NO_MORE_ITEMS, which remove_card_and_serial_devices() accepts as success.
long remove_by_interface(SetupApi& api, int model) {
    if (model < 1 || model > 3) return -2;
    if (!api.bound()) return -3;
    HDEVINFO list = api.get_class_devs(&kModelInterfaces[model - 1], nullptr, 0,
                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) return -3;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    long result = 0;
    // The error is read before destroy_list() runs, since that call could replace it.
    if (!api.enum_device_info(list, 0, &device) || !api.remove_device(list, &device))
        result = static_cast<long>(GetLastError());
    api.destroy_list(list);
    return result;
}

// Deletes the remembered INF and its precompiled ".pnf" beside it.
void delete_inf(const std::string& inf) {
    // Checked again at the point of deletion: an empty name, left when no INF was found, would
    // otherwise make a path that ends at the inf folder itself.
    if (!plain_oem_inf_name(inf)) return;
    std::string path = "@W\\inf\\" + inf;
    remove_path(0, path);
    // Third character from the end: "oem7.inf" becomes "oem7.pnf".
    path[path.size() - 3] = 'p';
    remove_path(0, path);
}

// Windows 95/98: deletes every class subkey of the kind; true when none stayed.
bool remove_class_entries_9x(bool card) {
    bool gone = true;
    for (int k = 0; k < 2; ++k) {
        const std::string base = kClassKey9x[k];
        HKEY key = 0;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, base.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        char name[256];
        // From the first subkey again after each deletion; one that stays is
        // stepped past.
        for (DWORD index = 0; RegEnumKey(key, index, name, sizeof name) == ERROR_SUCCESS;) {
            const std::string path = base + "\\" + name;
            if (!first_16_match(read_registry_string(HKEY_LOCAL_MACHINE, path, "DriverDesc", 150),
                                description_9x(card, k))) {
                ++index;
                continue;
            }
            // Success is judged by trying to open the key again. A subkey that stayed makes the
            // answer false, but the loop goes on to the others. Resetting the index cannot loop
            // forever, because it follows a subkey that is gone.
            delete_key_tree(HKEY_LOCAL_MACHINE, path);
            HKEY still = 0;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &still) ==
                ERROR_SUCCESS) {
                RegCloseKey(still);
                gone = false;
                ++index;
            } else {
                index = 0;
            }
        }
        RegCloseKey(key);
    }
    return gone;
}

// Two extensions, two companies and three names make twelve exact files; four patterns such as
// "kadrix Communications Ltd.KdxT*.inf" follow.
void remove_shared_9x_files() {
    const char* companies[] = {"Porvent Communications Ltd.", "kadrix Communications Ltd."};
    const char* names[] = {"kadrix", "Porv98", "Porvent"};
    for (const char* extension : {".inf", ".pnf"})
        for (const char* company : companies)
            for (const char* name : names)
                remove_path(0, std::string("@W\\inf\\other\\") + company + name + extension);
    for (const char* extension : {".inf", ".pnf"})
        for (const char* model : {"KdxT", "KdxD"})
            remove_path(0, std::string("@W\\inf\\other\\kadrix Communications Ltd.") + model + "*" +
                               extension);
    remove_registry_line("K,HKLM\\System\\CurrentControlSet\\Services\\VxD\\Lumo");
    remove_path(kDefer, "@S\\lumo.vxd");
}

}  // namespace

bool plain_oem_inf_name(const std::string& name) {
    // Eight characters are "oem", one digit and ".inf". The length comes first because name.size()
    // - 4 would wrap around for a very short name.
    if (name.size() < 8 ||
        !platform::equal_ignoring_case(std::string_view(name).substr(0, 3), "oem") ||
        !platform::equal_ignoring_case(std::string_view(name).substr(name.size() - 4), ".inf"))
        return false;
    // Covers what lies between prefix and extension: in "oem12.inf", 9 long, i runs over 3 and 4.
    // A backslash or dot there gives false, so no path gets through.
    for (size_t i = 3; i + 4 < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool device_present(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::Card:
            return card_or_serial_present(true);
        case DeviceKind::Serial:
            return card_or_serial_present(false);
        default: {
            SetupApi api;
            return usb_model_present(api, usb_model(kind).prefix);
        }
    }
}

// Stops at the first kind found. With a card present the serial check does not run, so this call
// does not refresh serial_inf.
bool any_device_present() {
    if (platform::session_os() == OsClass::NT4) return false;
    for (DeviceKind kind : {DeviceKind::Card, DeviceKind::Serial, DeviceKind::DesktopUsb,
                            DeviceKind::MiniZuar, DeviceKind::Zuar})
        if (device_present(kind)) return true;
    return false;
}

int find_or_remove_device_by_hardware_id(bool remove, const std::string& prefix,
                                         const GUID& setup_class) {
    SetupApi api;
    if (!api.bound()) return 0;
    return find_or_remove(api, remove, prefix, setup_class);
}

long remove_device_by_interface(int model) {
    if (model < 1 || model > 3) return -2;
    SetupApi api;
    return remove_by_interface(api, model);
}

// The removal calls stand to the left of "&& ok" so that they run even after an earlier failure.
// On the NT route the INF names come from state(), filled by device_present().
bool remove_card_and_serial_devices(HWND status, bool card, bool serial) {
    const OsClass os = platform::session_os();
    if (os == OsClass::NT4) return true;
    if (!platform::os_is_nt(os)) {
        bool ok = true;
        if (card) {
            show_status(status, "Removing Mervanto Velorand...");
            ok = remove_class_entries_9x(true) && ok;
            remove_registry_line(
                "K,HKLM\\Enum\\PCMCIA\\MERVANTO_-_IP_TELEPHONY_PCMCIA_ADAPTER-2.00-D38C");
            Sleep(kSettleMs);
        }
        if (serial) {
            show_status(status, "Removing Mervanto Desktop (Serial)...");
            ok = remove_class_entries_9x(false) && ok;
            remove_registry_line("K,HKLM\\Enum\\SERENUM\\KRQ0005");
            Sleep(kSettleMs);
        }
        // Evaluated after the removals: with the card alone chosen, the shared files go if no
        // serial entry remains, and the other way round. Choosing both needs no look at the
        // registry.
        const bool shared_unused =
            (card && serial) || (card && !present_9x(false)) || (serial && !present_9x(true));
        if (shared_unused) {
            show_status(status, "Removing misc. files...");
            remove_shared_9x_files();
            Sleep(kSettleMs);
        }
        return ok;
    }
    SetupApi api;
    if (!api.bound()) return true;
    bool ok = true;
    // A removal that found no device to remove leaves nothing behind.
    auto removed = [](long result) { return result == 0 || result == ERROR_NO_MORE_ITEMS; };
    if (card) {
        show_status(status, "Removing Mervanto Velorand...");
        ok = removed(remove_by_interface(api, 2)) && ok;
        delete_inf(state().card_inf);
        remove_path(kDefer, "@S\\Drivers\\KdxVelorand.sys");
        Sleep(kSettleMs);
    }
    if (serial) {
        show_status(status, "Removing Mervanto Desktop (Serial)...");
        // The serial devices are removed through two interface models, 1 and 3, the card through
        // 2. A model with no device present counts as removed.
        ok = removed(remove_by_interface(api, 1)) && ok;
        ok = removed(remove_by_interface(api, 3)) && ok;
        delete_inf(state().serial_inf);
        remove_path(kDefer, "@S\\Drivers\\pviptsa.sys");
        Sleep(kSettleMs);
    }
    return ok;
}

bool remove_usb_devices(HWND status, bool desktop_usb, bool mini_zuar, bool zuar) {
    const bool chosen[] = {desktop_usb, mini_zuar, zuar};
    bool ok = true;
    {
        SetupApi api;
        for (size_t m = 0; m < 3; ++m) {
            if (!chosen[m]) continue;
            show_status(status, kUsbModels[m].status);
            // Repeats until no device matches or a removal fails, so two adapters of one model
            // both go.
            if (api.bound())
                for (const GUID& klass : kUsbSetupClasses)
                    while (find_or_remove(api, true, kUsbModels[m].prefix, klass)) {
                    }
            Sleep(kSettleMs);
            // Looks again instead of relying on the loop, whose final 0 means either that no match
            // was left or that a removal failed.
            if (usb_model_present(api, kUsbModels[m].prefix)) ok = false;
        }
        // The INF files stay while a model that was not chosen is there.
        for (size_t m = 0; m < 3; ++m)
            if (!chosen[m] && usb_model_present(api, kUsbModels[m].prefix)) return ok;
    }
    for (const char* pattern :
         {"@W\\inf\\kdx_us*.inf", "@W\\inf\\kdx_us*.pnf", "@W\\inf\\kdx_hi*.inf",
          "@W\\inf\\kdx_hi*.pnf", "@W\\inf\\kdx_wd*.inf", "@W\\inf\\kdx_wd*.pnf"})
        remove_path(0, pattern);
    return ok;
}

}  // namespace mv::uninst
