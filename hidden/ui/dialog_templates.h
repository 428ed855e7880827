// The dialog templates and menus of the hidden application, as its resource
// script lists them: the volume dialogs 113, 120 and 124 with menus 117 and
// 125, the waiting dialog 110, the About boxes 116 and 118, the call dialog
// 134 and the TAPI driver configuration 157.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

// Control ids of the templates.
namespace control_id {
// Volume dialogs.
inline constexpr int kWaveOutSlider = 1032;
inline constexpr int kWaveInSlider = 1033;
inline constexpr int kWaveOutMute = 1034;
inline constexpr int kWaveInMute = 1035;
inline constexpr int kOnSwitch = 1042;
inline constexpr int kLineBitmapOn = 1050;
inline constexpr int kLineBitmapOff = 1051;
inline constexpr int kTelephoneSetOnly = 40011;
inline constexpr int kEchoOff = 40009;
inline constexpr int kEchoOn = 40010;
// Waiting dialog.
inline constexpr int kWaitingText = 1027;
inline constexpr int kStopWaiting = 1067;
// About.
inline constexpr int kAboutHidden = 1041;
inline constexpr int kAboutWave = 1042;
inline constexpr int kAboutLibrary = 1043;
inline constexpr int kAboutFirmware = 1044;
inline constexpr int kAboutLogo = 1045;
inline constexpr int kAboutIpApp = 1046;
inline constexpr int kAboutIpProvider = 1047;
inline constexpr int kAboutSerial = 1057;
inline constexpr int kAboutPart = 1078;
// Call dialog.
inline constexpr int kCallBar = 1068;
inline constexpr int kDropPstn = 1070;
inline constexpr int kTakePstn = 1071;
inline constexpr int kHoldPstnOnly = 1072;
inline constexpr int kHoldBoth = 1073;
inline constexpr int kHoldIpOnly = 1074;
inline constexpr int kTakeIp = 1075;
inline constexpr int kDropIp = 1076;
// TAPI driver configuration.
inline constexpr int kSilence = 1079;
inline constexpr int kTone = 1080;
inline constexpr int kSilenceSpin = 1081;
inline constexpr int kToneSpin = 1082;
inline constexpr int kApply = 1083;
inline constexpr int kVoice = 1084;
inline constexpr int kVoiceSpin = 1085;
inline constexpr int kThresholdDefaults = 1086;
inline constexpr int kCallerIdLevel = 1087;
inline constexpr int kCallerIdLevelSpin = 1088;
inline constexpr int kSdmf = 1089;
inline constexpr int kMdmf = 1090;
inline constexpr int kCallerIdDefaults = 1091;
inline constexpr int kCallWaitingCallerId = 1092;
inline constexpr int kRingEditor = 1093;
inline constexpr int kVmwWithRing = 1094;
inline constexpr int kCallerIdWithRing = 1095;
inline constexpr int kHeadsetSwitching = 1096;
}  // namespace control_id

void register_dialog_templates(HINSTANCE instance);

}  // namespace mv::hidden
