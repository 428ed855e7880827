/*
 * Writes and reads the driver's registry entries under HKEY_LOCAL_MACHINE. RegisterKernelDriver
 * walks a constant table of keys and values, while WriteDriverComPort and ReadDriverComPort are a
 * pair that must agree on the form of one further value, "ComPort". That value is not in the
 * table, so registering again leaves the chosen port alone. Each function opens its key and closes
 * it before it returns.
 */
#include "hidden/hardware_setup/kernel_driver_keys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/registry_helpers.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::hidden {
namespace {

// `type` decides which member counts: `number` for REG_DWORD, otherwise `text`, which must then
// not be null.
struct Value {
    const char* name;
    DWORD type;
    DWORD number;
    const char* text;
};

struct Key {
    const char* path;
    // Places left out of the table are zeroed, and a null name ends the list. A key with a fifth
    // value needs a larger array here.
    Value values[4];
};

// An entry with empty braces makes the key alone, without values.
constexpr Key kKeys[] = {
    {kDriverServiceKey,
     {{"Type", REG_DWORD, 1, nullptr},
      {"Start", REG_DWORD, 1, nullptr},
      {"ErrorControl", REG_DWORD, 1, nullptr},
      {"Group", REG_SZ, 0, "Extended Base"}}},
    {kDriverParametersKey,
     {{"TraceDevice", REG_DWORD, 0, nullptr},
      {"TraceOutputLevel", REG_DWORD, 5, nullptr},
      {"TraceBreakLevel", REG_DWORD, 5, nullptr},
      {"BreakOnEntry", REG_DWORD, 0, nullptr}}},
    {"SYSTEM\\CurrentControlSet\\Services\\LmNtDrv\\Devices", {}},
    {"SYSTEM\\CurrentControlSet\\Services\\LmNtDrv\\Devices\\LmDevice", {}},
    {"SYSTEM\\CurrentControlSet\\Services\\LmNtDrv\\Devices\\LmDevice\\0", {}},
    {"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\LmNtDrv",
     {{"TypesSupported", REG_DWORD, 7, nullptr},
      {"EventMessageFile", REG_SZ, 0,
       "%SystemRoot%\\System32\\Drivers\\LmNtDrv.sys;%SystemRoot%\\System32\\IoLogMsg.dll"}}},
};

}  // namespace

void RegisterKernelDriver() {
    for (const Key& k : kKeys) {
        const HKEY key = win32::reg_open_key(HKEY_LOCAL_MACHINE, k.path, true);
        if (!key) continue;
        for (const Value& v : k.values) {
            if (!v.name) break;
            // REG_SZ data is stored with its terminating NUL, hence the length plus one: "Extended
            // Base" takes 14 bytes.
            if (v.type == REG_DWORD)
                RegSetValueEx(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number),
                              sizeof v.number);
            else
                RegSetValueEx(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text),
                              static_cast<DWORD>(std::strlen(v.text) + 1));
        }
        RegFlushKey(key);
        win32::reg_close_key(key);
    }
}

bool WriteDriverComPort(DWORD com_port) {
    const HKEY key = win32::reg_open_key(HKEY_LOCAL_MACHINE, kDriverParametersKey, true);
    if (!key) return false;
    LONG rc;
    if (com_port == 99) {
        rc = RegDeleteValue(key, "ComPort");
        // A value that is already absent is the wanted state, so clearing the port twice succeeds
        // both times.
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    } else {
        const std::string text = "COM" + std::to_string(com_port);
        rc = RegSetValueEx(key, "ComPort", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
    }
    RegFlushKey(key);
    win32::reg_close_key(key);
    return rc == ERROR_SUCCESS;
}

DWORD ReadDriverComPort(DWORD default_port) {
    char text[16] = {};
    // One byte is held back for a terminator, because the registry may return a string stored
    // without one. Text of more than 15 bytes makes the query fail and yields the default.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const HKEY key = win32::reg_open_key(HKEY_LOCAL_MACHINE, kDriverParametersKey, false);
    if (!key) return default_port;
    const LONG rc =
        RegQueryValueEx(key, "ComPort", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    win32::reg_close_key(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return default_port;
    text[std::min<DWORD>(size, sizeof text - 1)] = 0;
    if (std::strncmp(text, "COM", 3) != 0) return default_port;
    std::uint64_t port = 0;
    const char* p = text + 3;
    // Without this test a bare "COM" would pass the loop with no digit and read as port 0.
    if (*p == 0) return default_port;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return default_port;
        port = port * 10 + static_cast<std::uint64_t>(*p - '0');
        // Tested after each digit, so the 64-bit sum stays far from overflowing however many
        // digits follow.
        if (port > 0xFFFFFFFFu) return default_port;
    }
    return static_cast<DWORD>(port);
}

}  // namespace mv::hidden
