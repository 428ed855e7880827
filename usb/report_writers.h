// The output reports other than the state report: register banks, DTMF
// thresholds, the serial number, ring melodies and the EEPROM service. Each
// is built in a fresh zero-filled buffer (the builders are pure) and written
// with the device's output report length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/win_types.h"
#include "usb/hid_report.h"

namespace mv::kdxusb {

inline constexpr std::size_t kMaxRegisterBytes = 59;
inline constexpr std::size_t kMelodyChunk = 60;
inline constexpr std::size_t kSerialReportBytes = 24;
inline constexpr std::size_t kEepromDataBytes = 22;
// The access code of the EEPROM service is a setting of the machine (the
// string "E2RomAccessCode" under HKLM "SOFTWARE\Kadrix\KdxUSBdll", seven
// decimal digits), which the device's service tools know too. Without a
// valid setting no code is accepted.
inline constexpr char kLibraryKey[] = "SOFTWARE\\Kadrix\\KdxUSBdll";
inline constexpr char kAccessCodeValue[] = "E2RomAccessCode";
bool eeprom_access_allowed(const char* access_code);

std::optional<Report> register_bank_report(BYTE bank, BYTE value,
                                           std::span<const std::uint8_t> data);
Report dtmf_thresholds_report(BYTE selector, BYTE value);
Report serial_number_report(std::span<const std::uint8_t, kSerialReportBytes> serial);
// The 'Q' start report, then the 'P' data reports.
std::vector<Report> melody_reports(std::span<const std::uint8_t> melody);
Report default_melody_report();
// Operation 0-3; 2 carries the 22 data bytes.
Report eeprom_report(int operation, const std::uint8_t* data);

}  // namespace mv::kdxusb
