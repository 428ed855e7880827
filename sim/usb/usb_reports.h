// The HID reports of the simulated USB adapter, byte by byte.
//
// Every report is 65 bytes, byte 0 the report id (0). The device sends its
// whole present state as an input report on every change; it answers its
// feature report with the same first bytes, its capability bytes and its
// chip list; it takes output reports whose byte 3 names the kind (the state
// report '@' carries every output of the device).
#pragma once

#include <array>
#include <cstdint>

namespace mv::sim::usb {

inline constexpr std::size_t kReportBytes = 65;
using Report = std::array<std::uint8_t, kReportBytes>;

inline constexpr std::uint16_t kVendorId = 0x0BEF;

// Input report (and bytes 1-3 of the feature report).
namespace in {
inline constexpr int kKeysByte = 1;
inline constexpr std::uint8_t kKeyCodeMask = 0x1F;  // bits 0-4, 0 = no key
inline constexpr std::uint8_t kOnHook = 0x20;       // 1 on hook, 0 off hook
inline constexpr std::uint8_t kRingIdle = 0x40;     // 0 while a ring burst is on the line
inline constexpr std::uint8_t kFlash = 0x80;        // in the one report that carries a flash

inline constexpr int kLinesByte = 2;
inline constexpr std::uint8_t kHeadsetUnplugged = 0x01;
inline constexpr std::uint8_t kLineCurrentDropped = 0x02;
inline constexpr std::uint8_t kMuted = 0x04;
inline constexpr std::uint8_t kSecondPhone = 0x20;  // key source, models 5 and 10
inline constexpr std::uint8_t kParallelOffHook = 0x80;

inline constexpr int kCallerIdByte = 3;
inline constexpr std::uint8_t kCallerIdPresent = 0x80;
inline constexpr std::uint8_t kCallWaiting = 0x40;
inline constexpr std::uint8_t kCallerIdLengthMask = 0x3F;
inline constexpr int kCallerIdData = 4;
inline constexpr std::size_t kCallerIdMax = kReportBytes - kCallerIdData;  // 61 bytes fit
}  // namespace in

// Feature report, beyond bytes 1-3.
namespace feature {
inline constexpr int kCapabilities = 4;  // eight capability bytes, 4 to 11
inline constexpr int kChipCount = 13;    // models 5 and 10
inline constexpr int kChipIds = 14;
inline constexpr std::size_t kChipMax = kReportBytes - kChipIds;  // 51
}  // namespace feature

// Output reports: bytes 1 and 2 are a fixed header, byte 3 the kind.
namespace out {
inline constexpr std::uint8_t kHeader1 = 0x10;
inline constexpr std::uint8_t kHeader2 = 0x20;
inline constexpr int kTypeByte = 3;

inline constexpr std::uint8_t kState = '@';
inline constexpr std::uint8_t kRegisterBankA = 'A';
inline constexpr std::uint8_t kRegisterBankB = 'B';
inline constexpr std::uint8_t kDtmfThresholds = 'C';
inline constexpr std::uint8_t kHardwarePreset = 'E';
inline constexpr std::uint8_t kMelodyData = 'P';
inline constexpr std::uint8_t kMelodyStart = 'Q';
inline constexpr std::uint8_t kDefaultMelody = '_';
inline constexpr std::uint8_t kEepromFirst = 'a';
inline constexpr std::uint8_t kEepromLast = 'd';

// The serial-number report has its own header: "KDX!" in bytes 1-4 and
// 0x10 in byte 5, the 24 serial bytes from byte 6.
inline constexpr std::uint8_t kSerialMagic[4] = {'K', 'D', 'X', '!'};
inline constexpr std::uint8_t kSerialMarker = 0x10;
inline constexpr int kSerialData = 6;
inline constexpr std::size_t kSerialBytes = 24;

// State report.
inline constexpr int kSwitchByte = 5;
inline constexpr std::uint8_t kSwitchModeMask = 0x07;  // audio switching mode 0-7
inline constexpr std::uint8_t kMute = 0x08;
inline constexpr std::uint8_t kOption = 0x10;
inline constexpr std::uint8_t kRingVoltage = 0x20;   // the set's bell is driven
inline constexpr std::uint8_t kRingerActive = 0x40;  // a ring cadence runs
inline constexpr std::uint8_t kHeadsetDefault = 0x80;

inline constexpr int kToneByte = 6;
inline constexpr std::uint8_t kToneMask = 0x1F;  // 31 = no tone
inline constexpr std::uint8_t kNoTone = 31;

inline constexpr int kFlagsByte = 7;
inline constexpr std::uint8_t kHookMirror = 0x10;
inline constexpr std::uint8_t kResetMarker = 0x80;

inline constexpr int kPauseSeconds = 8;
inline constexpr int kDtmfMs = 9;
inline constexpr int kPreFlash10Ms = 10;
inline constexpr int kFlash10Ms = 11;
inline constexpr int kPostFlash10Ms = 12;
inline constexpr int kOptionsByte = 13;
inline constexpr int kSettingByte = 14;
inline constexpr int kLedPattern = 15;
}  // namespace out

}  // namespace mv::sim::usb
