// The test wizard's dialog (resource 102): its template, and the program
// that runs it modally with the phone control hosted as item 1000, the
// stage machine behind its buttons and the control's events.
#pragma once

#include "platform/ui/dialog.h"

namespace mv::vetwiz {

inline constexpr int kDialogId = 102;
inline constexpr int kIconId = 128;
inline constexpr int kHandsetBitmap = 131;
inline constexpr int kHeadsetBitmap = 132;
inline constexpr int kLineBitmap = 133;
inline constexpr const char* kVersionText = "1.08.82";
inline constexpr const char* kCaption = "Mervanto Test Wizard";

// Control ids.
namespace id {
inline constexpr int kControl = 1000;
inline constexpr int kStageGroup = 1001;
inline constexpr int kInstruction = 1002;
inline constexpr int kLog = 1003;
inline constexpr int kGo = 1004;
inline constexpr int kAction = 1005;
inline constexpr int kNumber = 1006;
inline constexpr int kStageCode = 1007;
inline constexpr int kCheckDialTone = 1008;
inline constexpr int kHeadset = 1009;
inline constexpr int kHandset = 1010;
inline constexpr int kLine = 1011;
inline constexpr int kSelectAll = 1012;
inline constexpr int kRestart = 1015;
inline constexpr int kFail = 1016;
inline constexpr int kClose = 1;
}  // namespace id

DialogTemplate wizard_template();

// Runs the wizard: the dialog modally; the program ends with it.
int run_wizard(HINSTANCE instance);

}  // namespace mv::vetwiz
