// The numbered driver entries of the multimedia system as PvFixWav reads
// and writes them: the kind alone ("wave", number 0) and the kind followed
// by 1 to 99 ("wave1" ...), each naming a driver file. On the NT family they
// are string values of HKLM "...\Windows NT\CurrentVersion\Drivers32", on
// Windows 95 and 98 keys of section "drivers" of system.ini.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/win_types.h"

namespace mv::fixwav {

inline constexpr char kDrivers32Key[] =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
inline constexpr int kMaxEntry = 99;
// The longest driver file name an entry holds.
inline constexpr std::size_t kMaxValue = 259;

// 0: Windows 95 and 98; 1: NT 4; 2: NT 5 and later. Asked once and kept.
int system_kind();

// The device's driver and the system's driver it changes places with, by
// system kind.
const char* own_driver_name(int kind);
const char* system_driver_name(int kind);

// "wave" for number 0, "wave12" for 12.
std::string entry_name(const char* kind, int number);

// The length of the entry's value, with the value in `buffer`; 0 with ""
// when the entry is missing, is not text, or is longer than kMaxValue (so a
// value is never cut).
std::size_t ReadDriverEntry(const char* kind, int number, char* buffer, std::size_t size);
// 0, or the Windows error of the write (ERROR_ACCESS_DENIED for a user
// without administrator rights).
DWORD WriteDriverEntry(const char* kind, int number, const char* value);

// The first number from 0 whose value is the device's driver (letter case
// ignored); -1 when none.
int FindOwnDriverIndex(const char* kind);
// The first number from 1 whose value is the system's driver; 1 when none.
int FindSystemDriverIndex(const char* kind);
// The device's entry exists at number 10 or above.
bool NeedsDriverFix(const char* kind);

}  // namespace mv::fixwav
