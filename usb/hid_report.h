// The 65-byte HID reports of the USB models, as the library reads and writes
// them: byte 0 the report id (0), then the report's bytes.
//
// Input reports (and bytes 1-3 of the feature report) carry the device's whole
// present state; output reports carry a header (0x10, 0x20), a type letter in
// byte 3 and the type's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mv::kdxusb {

inline constexpr std::size_t kReportBytes = 65;
using Report = std::array<std::uint8_t, kReportBytes>;

inline constexpr std::uint16_t kFamilyVendorId = 0x0BEF;

// True for the product ids of the family (4, 5, 6, 7, 8, 10 and 11).
constexpr bool is_family_product(std::uint16_t pid) {
    return pid == 4 || pid == 5 || pid == 6 || pid == 7 || pid == 8 || pid == 10 || pid == 11;
}
// Models 5 and 10: second telephone, chips, device interface key, mixer restore.
constexpr bool is_pro_model(std::uint16_t pid) {
    return pid == 5 || pid == 10;
}

namespace input {
inline constexpr int kKeys = 1;
inline constexpr std::uint8_t kKeyCodeMask = 0x1F;
inline constexpr std::uint8_t kOnHook = 0x20;
inline constexpr std::uint8_t kRingIdle = 0x40;  // 0 while a burst is on the line
inline constexpr std::uint8_t kFlash = 0x80;

inline constexpr int kLines = 2;
inline constexpr std::uint8_t kHeadsetUnplugged = 0x01;
inline constexpr std::uint8_t kLineCurrentDropped = 0x02;
inline constexpr std::uint8_t kMuted = 0x04;
inline constexpr std::uint8_t kSecondPhone = 0x20;
inline constexpr std::uint8_t kParallelOffHook = 0x80;

inline constexpr int kCallerId = 3;
inline constexpr std::uint8_t kCallerIdPresent = 0x80;
inline constexpr std::uint8_t kCallWaiting = 0x40;
inline constexpr std::uint8_t kCallerIdLength = 0x3F;
inline constexpr int kCallerIdData = 4;
inline constexpr std::size_t kCallerIdMax = kReportBytes - kCallerIdData;  // 61
}  // namespace input

namespace feature {
inline constexpr int kCapabilities = 4;  // bytes 4 to 11
inline constexpr std::size_t kCapabilityBytes = 8;
inline constexpr int kChipCount = 13;  // models 5 and 10
inline constexpr int kChipIds = 14;
inline constexpr std::size_t kChipMax = kReportBytes - kChipIds;  // 51
}  // namespace feature

namespace output {
inline constexpr std::uint8_t kHeader1 = 0x10;
inline constexpr std::uint8_t kHeader2 = 0x20;
inline constexpr int kType = 3;

inline constexpr std::uint8_t kState = '@';
inline constexpr std::uint8_t kBankA = 'A';
inline constexpr std::uint8_t kBankB = 'B';
inline constexpr std::uint8_t kDtmfThresholds = 'C';
inline constexpr std::uint8_t kHardwarePreset = 'E';
inline constexpr std::uint8_t kMelodyData = 'P';
inline constexpr std::uint8_t kMelodyStart = 'Q';
inline constexpr std::uint8_t kDefaultMelody = '_';

// State report bytes.
inline constexpr int kSwitch = 5;
inline constexpr std::uint8_t kSwitchModeMask = 0x07;
inline constexpr std::uint8_t kMute = 0x08;
inline constexpr std::uint8_t kRingVoltage = 0x20;
inline constexpr std::uint8_t kRingerActive = 0x40;
inline constexpr int kTone = 6;
inline constexpr std::uint8_t kToneMask = 0x1F;
inline constexpr std::uint8_t kNoTone = 31;
inline constexpr int kFlags = 7;
inline constexpr std::uint8_t kHookMirror = 0x10;
inline constexpr std::uint8_t kResetMarker = 0x80;
inline constexpr int kDtmfTime = 9;  // ms
inline constexpr int kOptions = 13;
inline constexpr std::uint8_t kDtmfCallerId = 0x08;  // set while DTMF caller ID is sent
inline constexpr int kLedPattern = 15;
inline constexpr int kByte17 = 17;
inline constexpr int kByte18 = 18;
}  // namespace output

// A fresh zero-filled output report of a type other than the state report.
inline Report make_output_report(std::uint8_t type) {
    Report r{};
    r[1] = output::kHeader1;
    r[2] = output::kHeader2;
    r[output::kType] = type;
    return r;
}

}  // namespace mv::kdxusb
