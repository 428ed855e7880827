// What the phone's entry points read of the device: the capability bits
// they test, the headset's presence and the volume setting.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

inline constexpr DWORD kCapsHasPhone = 0x1;
inline constexpr DWORD kCapsHeadsets = 0x50;
inline constexpr DWORD kCapsAudioIn = 0x1000000;
inline constexpr DWORD kCapsAudioOut = 0x2000000;
inline constexpr DWORD kCapsRinger = 0x4000000;
inline constexpr DWORD kExtSwitchPhoneHeadset = 0x2;
inline constexpr DWORD kExtSwitchHandsetHook = 0x2000;
inline constexpr DWORD kExtMessageWaiting = 0x10000;

// The headset status word (query 24) with both bits 0x18 set says no
// headset is plugged in.
inline constexpr DWORD kHeadsetAbsentBits = 0x18;

inline bool HeadsetWordPlugged(DWORD word) {
    return (word & kHeadsetAbsentBits) != kHeadsetAbsentBits;
}

// "TAPI: Phone controls volume & gain".
bool PhoneControlsVolume();
// A device with a headset whose status query says one is plugged in.
bool PhoneHeadsetPlugged(DWORD capabilities);
// The highest ring mode: 1, or the distinctive rings the device counts
// (query 4324) with extended capability 0x10000.
DWORD PhoneRingModes(DWORD extended);

}  // namespace mv::tsp
