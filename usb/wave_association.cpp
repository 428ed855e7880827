/*
 * Finds the system's wave and mixer ids for a USB device by comparing fixed character positions in
 * device strings. find_wave_devices chooses one of two searches by the major system version:
 * find_nt reads the device's parent prefix from the registry once and tests interface paths
 * against it, while find_9x looks up a DeviceID for each suitable driver entry. Both fill a
 * WaveIds whose fields keep kNoWaveDevice until something matches, so a failed step yields
 * defaults rather than an error. find_mixer works alone and needs no serial.
 */
#include "usb/wave_association.h"

#include <strings.h>

#include <cstdio>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "usb/debug_log.h"
#include "usb/device_strings.h"

namespace mv::kdxusb {

namespace {

constexpr std::size_t kInstanceOffset = 32;
constexpr std::size_t kInterfaceOffset = 26;
constexpr std::size_t kPrefixCompare = 10;

std::string pid_hex(std::uint16_t pid) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", pid);
    return text;
}

bool usable_path(const std::string& path) {
    return path.size() > 1;
}

bool instance_matches(const std::string& path, std::size_t take, const std::string& prefix) {
    // The length test must come first, since substr throws when its offset lies past the end. A
    // path of exactly 32 characters gives an empty instance, which fails the ten-character minimum
    // below.
    if (path.size() < kInstanceOffset || prefix.size() < kPrefixCompare) return false;
    std::string instance = path.substr(kInstanceOffset, take);
    return instance.size() >= kPrefixCompare &&
           instance.compare(0, kPrefixCompare, prefix, 0, kPrefixCompare) == 0;
}

bool starts_with_nocase(const std::string& text, std::size_t at, const char* what) {
    std::size_t n = std::char_traits<char>::length(what);
    return text.size() >= at + n && strncasecmp(text.c_str() + at, what, n) == 0;
}

bool read_parent_id_prefix(std::uint16_t pid, const std::string& serial, std::string& prefix) {
    // The serial becomes the last part of a key path, so it is checked before being joined on; a
    // backslash in it would address a different key.
    if (!serial_fits_key_name(serial)) {
        log_line("GetRegistryMagicNumber Erro %x.", static_cast<unsigned>(ERROR_INVALID_NAME));
        return false;
    }
    std::string path =
        "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0bef&Pid_" + pid_hex(pid) + "\\" + serial;
    HKEY key = 0;
    LONG r = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
    char text[256] = {};
    if (r == ERROR_SUCCESS) {
        // One byte is held back so that the zeroed buffer stays terminated even when the stored
        // string lacks a terminator. A longer value makes the query fail.
        DWORD type = 0, size = sizeof text - 1;
        r = RegQueryValueEx(key, "ParentIdPrefix", nullptr, &type, reinterpret_cast<BYTE*>(text),
                            &size);
        if (r == ERROR_SUCCESS && type != REG_SZ) r = ERROR_INVALID_DATA;
        RegCloseKey(key);
    }
    if (r != ERROR_SUCCESS) {
        log_line("GetRegistryMagicNumber Erro %x.", static_cast<unsigned>(r));
        return false;
    }
    prefix = text;
    return true;
}

bool read_device_id(const std::string& entry, std::string& device_id) {
    std::string path = "System\\CurrentControlSet\\Control\\MediaResources\\wave\\" + entry;
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char text[256] = {};
    DWORD type = 0, size = sizeof text - 1;
    LONG r = RegQueryValueEx(key, "DeviceID", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) return false;
    device_id = text;
    return true;
}

using Kind = WaveDeviceSource::Kind;

WaveIds find_nt(WaveDeviceSource& source, std::uint16_t pid, const std::string& serial) {
    WaveIds ids;
    std::string prefix;
    if (!read_parent_id_prefix(pid, serial, prefix)) return ids;
    std::string path;
    for (UINT id = 0; id < source.wave_out_count(); ++id) {
        if (!source.interface_path(Kind::wave_out, id, path) || !usable_path(path)) continue;
        if (wave_out_matches(path, prefix)) {
            ids.wave_out = static_cast<LONG>(id);
            log_line("USB DLL -  Out name '%s'", source.name(Kind::wave_out, id).c_str());
            // The first matching output wins. The input loop below runs to the end instead,
            // because the call and Aux interfaces are separate entries there, so a later match
            // replaces an earlier one.
            break;
        }
    }
    for (UINT id = 0; id < source.wave_in_count(); ++id) {
        if (!source.interface_path(Kind::wave_in, id, path) || !usable_path(path)) continue;
        int m = wave_in_match(path, prefix);
        if (m == 0) {
            ids.wave_in = static_cast<LONG>(id);
            log_line("USB DLL -  In name '%s'", source.name(Kind::wave_in, id).c_str());
        } else if (m == 3) {
            ids.wave_aux = static_cast<LONG>(id);
            log_line("USB DLL -  Aux name '%s'", source.name(Kind::wave_in, id).c_str());
        }
    }
    return ids;
}

WaveIds find_9x(WaveDeviceSource& source, std::uint16_t pid, const std::string& serial) {
    WaveIds ids;
    for (Kind kind : {Kind::wave_out, Kind::wave_in}) {
        UINT count = kind == Kind::wave_out ? source.wave_out_count() : source.wave_in_count();
        for (UINT id = 0; id < count; ++id) {
            std::string entry, device_id;
            // rfind from position 0 is a starts-with test; the whole entry then serves as the
            // subkey name in read_device_id.
            if (!source.driver_entry(kind, id, entry) || entry.rfind("wdmaud.drv", 0) != 0)
                continue;
            if (!read_device_id(entry, device_id)) continue;
            int m = device_id_match(device_id, pid, serial);
            std::string name = source.name(kind, id);
            if (kind == Kind::wave_out && m == 0) {
                ids.wave_out = static_cast<LONG>(id);
                log_line("USB DLL -  Out name '%s'", name.c_str());
            } else if (kind == Kind::wave_in && m == 0) {
                ids.wave_in = static_cast<LONG>(id);
                log_line("USB DLL -  In name '%s'", name.c_str());
            } else if (kind == Kind::wave_in && m == 3) {
                ids.wave_aux = static_cast<LONG>(id);
                log_line("USB DLL -  Aux name '%s'", name.c_str());
            }
        }
    }
    return ids;
}

}  // namespace

bool wave_out_matches(const std::string& path, const std::string& prefix) {
    return instance_matches(path, 11, prefix);
}

int wave_in_match(const std::string& path, const std::string& prefix) {
    if (!instance_matches(path, 13, prefix)) return -1;
    if (starts_with_nocase(path, kInterfaceOffset, "mi_00")) return 0;
    if (starts_with_nocase(path, kInterfaceOffset, "mi_03")) return 3;
    return -1;
}

int device_id_match(const std::string& device_id, std::uint16_t pid, const std::string& serial) {
    std::string hex = pid_hex(pid);
    const std::string patterns[2] = {
        "USB\\VID_0BEF&PID_" + hex + "&MI_00\\0USB&VID_0BEF&PID_" + hex + "&",
        "USB\\VID_0BEF&PID_" + hex + "&MI_03\\3USB&VID_0BEF&PID_" + hex + "&",
    };
    // Each pattern has 51 characters: 29 through the digit after the interface, 21 more through
    // the second product id, and a closing ampersand. The head compares indexes 0 to 49, the
    // ampersand's place at 50 is passed over, and the serial starts at 51.
    constexpr std::size_t kHead = 50, kSerialAt = 51, kSerialChars = 22;
    if (device_id.size() < kHead) return -1;
    std::string serial_part =
        device_id.size() > kSerialAt ? device_id.substr(kSerialAt, kSerialChars) : std::string();
    // Both sides are cut to 22 characters, so a longer serial counts only by its first 22, while a
    // shorter one must end the DeviceID.
    if (serial_part != serial.substr(0, kSerialChars)) return -1;
    for (int i = 0; i < 2; ++i)
        if (device_id.compare(0, kHead, patterns[i], 0, kHead) == 0) return i == 0 ? 0 : 3;
    return -1;
}

bool mixer_matches(const std::string& path, std::uint16_t pid) {
    std::string pattern = "0bef&pid_" + pid_hex(pid) + "&mi_00";
    return starts_with_nocase(path, 12, pattern.c_str());
}

WaveIds find_wave_devices(WaveDeviceSource& source, std::uint16_t pid, const std::string& serial) {
    OSVERSIONINFO v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionEx(&v)) return WaveIds{};
    // Windows 2000 reports major version 5; Windows 95 and 98 report 4.
    if (v.dwMajorVersion > 4) return find_nt(source, pid, serial);
    return find_9x(source, pid, serial);
}

LONG find_mixer(WaveDeviceSource& source, std::uint16_t pid) {
    std::string path;
    for (UINT id = 0; id < source.mixer_count(); ++id) {
        // A failed query ends the search at once, even if a later mixer would match. With no
        // mixers at all the answer is -3.
        if (!source.interface_path(Kind::mixer, id, path)) return -2;
        if (mixer_matches(path, pid)) return static_cast<LONG>(id);
    }
    return -3;
}

}  // namespace mv::kdxusb
