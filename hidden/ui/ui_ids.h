// Timers, menu and command ids and the tray's callback message of the
// hidden window.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

// Timers of the hidden window.
namespace timer_id {
inline constexpr UINT_PTR kTrayRetry = 1;
inline constexpr UINT_PTR kRingTimeout = 2;
inline constexpr UINT_PTR kIpRing = 3;
inline constexpr UINT_PTR kTrayClick = 4;
inline constexpr UINT_PTR kRepeatTone = 5;
inline constexpr UINT_PTR kHideTip = 6;
inline constexpr UINT_PTR kBlinkTip = 7;
inline constexpr UINT_PTR kDebounceEnd = 8;
inline constexpr UINT_PTR kAutoRepeat = 10;
}  // namespace timer_id

// Menu and dialog command ids (WM_COMMAND).
namespace menu_id {
inline constexpr WPARAM kHardwareConfiguration = 1037;
inline constexpr WPARAM kAbout = 40006;
inline constexpr WPARAM kHelp = 40007;
inline constexpr WPARAM kVolume = 40013;
inline constexpr WPARAM kSuspendDevice = 40014;
inline constexpr WPARAM kIpConfiguration = 40015;
inline constexpr WPARAM kDialingProperties = 40016;
inline constexpr WPARAM kActivateAtStartup = 40018;
inline constexpr WPARAM kTurnOn = 40019;  // IDC_START_IP
inline constexpr WPARAM kTurnOff = 40020;
inline constexpr WPARAM kTestWizard = 40021;
inline constexpr WPARAM kSwitchToIp = 40022;
inline constexpr WPARAM kSwitchToPstn = 40023;
inline constexpr WPARAM kPcToPcDialler = 40028;
inline constexpr WPARAM kPcToPhoneDialler = 40029;
}  // namespace menu_id

inline constexpr UINT WM_TRAY_CALLBACK = 0x0400 + 96;

}  // namespace mv::hidden
