// The dialog templates of the hardware set-up, as the resource script lists
// them: the set-up dialog 112 and its unattended form 126, the manual
// configuration 127 and the device error dialog 122, with their control
// numbers.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

namespace setup_template {
inline constexpr int kSetup = 112;
inline constexpr int kSetupUnattended = 126;
inline constexpr int kManualConfiguration = 127;
inline constexpr int kDeviceError = 122;
}  // namespace setup_template

namespace setup_control {
// Set-up dialogs 112 and 126.
inline constexpr int kGroup = 1056;
inline constexpr int kPrompt = 1028;
inline constexpr int kAutoDetect = 1031;
inline constexpr int kList = 1030;
inline constexpr int kConfigure = 1061;
inline constexpr int kManual = 1060;
inline constexpr int kDetecting = 1032;
// Manual configuration 127.
inline constexpr int kAddress = 1066;
inline constexpr int kIrq = 1067;
inline constexpr int kPcCard = 1064;
// Device error dialog 122.
inline constexpr int kRetry = 1026;
inline constexpr int kErrorConfigure = 1;
inline constexpr int kSuspend = 40014;
inline constexpr int kMessage = 1059;
inline constexpr int kInstructions = 1097;
inline constexpr int kErrorIcon = 123;
inline constexpr int kInformationIcon = 133;
}  // namespace setup_control

// The icons of the device error dialog and the pictures of the list.
inline constexpr int kErrorIconResource = 107;
inline constexpr int kInformationIconResource = 132;

void register_setup_templates(HINSTANCE instance);

}  // namespace mv::hidden
