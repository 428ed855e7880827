// The per-country hardware presets of the chips of models 5 and 10, as the
// device gets them: for every chip register a value and a mask (the bits the
// country sets), and for every standard a selected value; they are sent at
// every open as 'E' output reports, one per register and per standard.
//
// HKLM "SOFTWARE\Kadrix\KdxUSBdll\InternationalHardware\<country code>":
// "Name", subkeys "Chips\<chip id>" with "Reg <address> value" and
// "Reg <address> Mask", and "Standards\<standard id>" with "Name",
// "StdValueName" and "StdValue" (numbers in names are decimal).
//
// The library keeps one record, the local country's, filled by every
// PvSetLocalCountry and sent at the next open; it is guarded by a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "usb/hid_report.h"

namespace mv::kdxusb {

inline constexpr char kInternationalHardwareKey[] =
    "SOFTWARE\\Kadrix\\KdxUSBdll\\InternationalHardware";
// Ids and addresses the loader looks at, and what the record holds.
inline constexpr int kPresetIdLimit = 255;  // 0 to 254
inline constexpr std::size_t kMaxPresetChips = 64;
inline constexpr std::size_t kMaxPresetRegisters = 64;
inline constexpr std::size_t kMaxPresetStandards = 64;

struct PresetRegister {
    WORD address = 0;
    BYTE value = 0;
    BYTE mask = 0;
};

struct PresetChip {
    WORD id = 0;
    std::vector<PresetRegister> registers;  // in increasing address
};

struct PresetStandard {
    BYTE id = 0;
    BYTE value = 0;
};

struct DevicePresets {
    std::vector<PresetChip> chips;  // in increasing id
    std::vector<PresetStandard> standards;
};

// The current TAPI location's country code, written in decimal into `text`
// (room for 8 bytes) when given; 0 with the text untouched when no location
// is set.
LONG get_location_country(char* text);

// Loads a country's presets into `record`: -2 for a null argument, else 0,
// also when the country has no key (the record then keeps what it held).
LONG load_country_presets(DevicePresets* record, const char* code);

// The 'E' reports of a sending, in order: each chip of the record as often
// as the device lists it, its registers; then every standard. One buffer
// serves them all, so a standard's byte 8 is the value of the last register
// report before it.
std::vector<Report> country_preset_reports(const DevicePresets& record,
                                           std::span<const std::uint8_t> device_chips);
// Sends them through `write`: 0, -2 for a null record, -3 when a write fails
// (the sending stops there).
LONG send_country_presets(const DevicePresets* record, std::span<const std::uint8_t> device_chips,
                          const std::function<bool(const Report&)>& write);

// The library's record.
DevicePresets device_presets();
LONG load_device_presets(const char* code);

}  // namespace mv::kdxusb
