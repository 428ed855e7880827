// The installable drivers of a process and the devices they offer.
//
// The drivers are listed in driver entries: on the NT family the string
// values of HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Drivers32",
// on 95/98 the keys of section "drivers" of the Windows folder's system.ini.
// An entry is named by its kind alone ("wave", "mixer") or by the kind and a
// number from 1 to 99 ("wave1" ... "wave99"); its value names the driver's
// library. Entry order is the kind alone, then 1 to 99, wave entries before
// mixer entries.
//
// At the first use of any multimedia function the process reads the entries
// (of the OS class the session has then), loads each library with
// LoadLibrary and opens it (DriverProc: DRV_LOAD, DRV_ENABLE, DRV_OPEN; a
// library without DriverProc, or whose DRV_LOAD or DRV_OPEN answers 0, is
// left out). A wave entry gives the library's wave-out and wave-in devices
// (WODM_GETNUMDEVS and WIDM_GETNUMDEVS through its wodMessage and
// widMessage), a mixer entry its mixers (MXDM_GETNUMDEVS through
// mxdMessage); a library without one of those entry points has no devices of
// that kind. The device ids of a kind are numbered across the entries in
// entry order. A library named by several entries is loaded and opened once,
// and its devices of a kind are listed once, at its first entry of that kind.
// Missing entries and libraries that cannot be loaded are passed over.
//
// The lists stay as they were read until the process ends, when the drivers
// are closed in the reverse order of their opening (DRV_CLOSE, DRV_DISABLE,
// DRV_FREE, then FreeLibrary), or until close_installed_drivers().
//
// Thread-safe. A driver may call the multimedia functions from its
// DriverProc: while it is being loaded it sees the devices of the drivers
// loaded before it, while the drivers close it sees none.
#pragma once

#include <string>
#include <vector>

#include "platform/mm/mmddk.h"

namespace mv::platform {

inline constexpr const char* kDrivers32Key =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
inline constexpr const char* kSystemIniSection = "drivers";

// Closes the drivers as at process end and forgets the lists (the next use
// reads the entries again). Handles still open become invalid; their drivers
// are not told. For tests and for the end of the process only: no other
// thread may be inside a multimedia function meanwhile.
void close_installed_drivers();

namespace mm {

enum class DeviceKind { WaveOut, WaveIn, Mixer };

struct InstalledDriver {
    std::string entry;  // the first entry naming it ("wave1")
    std::string file;   // the entry's value
    HMODULE module = 0;
    HDRVR hdrvr = 0;
    DRIVERPROC proc = nullptr;
    DWORD_PTR driver_id = 0;
    DRIVERMSGPROC wod = nullptr;
    DRIVERMSGPROC wid = nullptr;
    DRIVERMSGPROC mxd = nullptr;
};

// One device: its driver's entry point for the kind and its number there.
struct Device {
    const InstalledDriver* driver = nullptr;
    DRIVERMSGPROC message = nullptr;
    UINT local_id = 0;
};

// Ids are kept below this, so that a device id is never an open handle.
inline constexpr UINT kMaxDevices = 0x10000;

UINT device_count(DeviceKind kind);
// False when `id` is not a device of the kind.
bool find_device(DeviceKind kind, UINT id, Device* device);

}  // namespace mm
}  // namespace mv::platform
