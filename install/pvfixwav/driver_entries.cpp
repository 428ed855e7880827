#include "install/pvfixwav/driver_entries.h"

#include <cstring>
#include <vector>

#include "common/os_class.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/ini/profile.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace mv::fixwav {
namespace {

constexpr char kSection[] = "drivers";

bool nt_class(int kind) {
    return kind != 0;
}

bool system_ini(std::string* host) {
    return mv::platform::to_host_path(mv::platform::windows_directory() + "\\system.ini", host);
}

// The value as text, or empty (missing, not text, too long).
std::string read_value(const std::string& name) {
    if (nt_class(system_kind())) {
        HKEY key = 0;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return {};
        char data[kMaxValue + 2] = {};
        DWORD type = 0, size = sizeof data - 1;
        const LONG rc = RegQueryValueEx(key, name.c_str(), nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
        const std::size_t length = strnlen(data, size);
        return length <= kMaxValue ? std::string(data, length) : std::string();
    }
    std::string host;
    if (!system_ini(&host)) return {};
    std::vector<char> data(kMaxValue + 2);
    const DWORD n = GetPrivateProfileString(kSection, name.c_str(), "", data.data(),
                                            static_cast<DWORD>(data.size()), host.c_str());
    return n <= kMaxValue ? std::string(data.data(), n) : std::string();
}

}  // namespace

int system_kind() {
    static const int kind = [] {
        switch (win32::os_version_class_2000()) {
            case win32::kOsClassNt:
                return 1;
            case win32::kOsClass2000:
                return 2;
            default:
                return 0;
        }
    }();
    return kind;
}

const char* own_driver_name(int kind) {
    static constexpr const char* kNames[] = {"PvWave16.dll", "PvWave32.dll", "PvWave2K.dll"};
    return kNames[kind == 1 ? 1 : kind == 2 ? 2 : 0];
}

const char* system_driver_name(int kind) {
    return kind == 2 ? "wdmaud.drv" : "mmsystem.dll";
}

std::string entry_name(const char* kind, int number) {
    return number == 0 ? std::string(kind) : std::string(kind) + std::to_string(number);
}

std::size_t ReadDriverEntry(const char* kind, int number, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    const std::string value = read_value(entry_name(kind, number));
    if (value.empty() || value.size() >= size) return 0;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return value.size();
}

DWORD WriteDriverEntry(const char* kind, int number, const char* value) {
    const std::string name = entry_name(kind, number);
    if (nt_class(system_kind())) {
        HKEY key = 0;
        LONG rc =
            RegCreateKeyEx(HKEY_LOCAL_MACHINE, kDrivers32Key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
        rc = RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(std::strlen(value) + 1));
        if (rc == ERROR_SUCCESS) rc = RegFlushKey(key);
        RegCloseKey(key);
        return static_cast<DWORD>(rc);
    }
    std::string host;
    if (!system_ini(&host)) return ERROR_PATH_NOT_FOUND;
    if (WritePrivateProfileString(kSection, name.c_str(), value, host.c_str())) return 0;
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

namespace {

int find_driver(const char* kind, const char* driver, int first) {
    char value[kMaxValue + 1];
    for (int n = first; n <= kMaxEntry; ++n)
        if (ReadDriverEntry(kind, n, value, sizeof value) > 0 &&
            mv::platform::equal_ignoring_case(value, driver))
            return n;
    return -1;
}

}  // namespace

int FindOwnDriverIndex(const char* kind) {
    return find_driver(kind, own_driver_name(system_kind()), 0);
}

int FindSystemDriverIndex(const char* kind) {
    const int n = find_driver(kind, system_driver_name(system_kind()), 1);
    return n < 0 ? 1 : n;
}

bool NeedsDriverFix(const char* kind) {
    return FindOwnDriverIndex(kind) >= 10;
}

}  // namespace mv::fixwav
