// The provider's configuration dialogs (its dialog side): their templates,
// control ids and the procedures that run them. Each dialog is modal, runs
// on the thread of the entry point that asked for it and reads and writes
// the dialog side's state (tsp/config_ui_state.h) and the registry.
//
//   IDD_CFGDLG14        the main dialog: hardware, pass-through, phone line
//   IDD_CFG_PBX         the PBX of the current location
//   IDD_CFG_NO_PBX      call-waiting treatment without a PBX
//   IDD_CFG_PASS        the pass-through modem
//   IDD_CFG_PASS_HELP   help on pass-through
//   IDD_CFG_FLASH_HELP  help on the phone-line fields
#pragma once

#include "platform/ui/dialog.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

// The templates, by number.
inline constexpr int IDD_CFGDLG14 = 114;
inline constexpr int IDD_CFG_PBX = 115;
inline constexpr int IDD_CFG_NO_PBX = 116;
inline constexpr int IDD_CFG_PASS = 117;
inline constexpr int IDD_CFG_PASS_HELP = 118;
inline constexpr int IDD_CFG_FLASH_HELP = 119;

namespace cfg_id {
// IDD_CFGDLG14
inline constexpr int kHardwareConfigure = 1001;
inline constexpr int kHardwareAdvanced = 1047;
inline constexpr int kPassThroughText = 1017;
inline constexpr int kPassThroughConfigure = 1008;
inline constexpr int kPassThroughInfo = 1037;
inline constexpr int kWaitForDialtone = 1004;
inline constexpr int kTimeoutLabel = 1005;
inline constexpr int kTimeout = 1006;
inline constexpr int kTimeoutUnit = 1007;
inline constexpr int kFlashLabel = 1043;
inline constexpr int kFlashLength = 1044;
inline constexpr int kGuardLabel = 1040;
inline constexpr int kGuardTime = 1045;
inline constexpr int kFlashUnit = 1042;
inline constexpr int kDtmfDuration = 1048;
inline constexpr int kPause = 1058;
inline constexpr int kCallControlAdvanced = 1002;
inline constexpr int kLineInfo = 1046;
// IDD_CFG_PBX
inline constexpr int kLocationName = 1011;
inline constexpr int kPbxList = 1012;
inline constexpr int kPbxNew = 1015;
inline constexpr int kPbxEdit = 1014;
// IDD_CFG_NO_PBX
inline constexpr int kNoCallWaiting = 1027;
inline constexpr int kCallWaiting = 1028;
inline constexpr int kAnswerLabel = 1035;
inline constexpr int kAnswerFlash = 1029;
inline constexpr int kAnswerPress = 1030;
inline constexpr int kAnswerKeys = 1031;
inline constexpr int kSwapLabel = 1036;
inline constexpr int kSwapFlash = 1032;
inline constexpr int kSwapPress = 1033;
inline constexpr int kSwapKeys = 1034;
// IDD_CFG_PASS
inline constexpr int kModemList = 204;
inline constexpr int kPassHelp = 1037;
}  // namespace cfg_id

// Registers the templates under the provider's module (once per module).
void RegisterConfigDialogs(HINSTANCE module);

// The modal dialogs; each answers what its EndDialog gave (-1 when it could
// not be made).
INT_PTR ShowConfigDialog(int template_id, HWND owner);

// The dialog procedures (the help dialogs share the pass-through one).
INT_PTR MainConfigDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR PbxDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CallWaitingDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR PassThroughDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The entry number of a line of the pass-through list: the four digits
// before the ")" that ends the line, 999 for the first line; `kept` when
// the line has no such digits.
DWORD ModemListEntry(const WCHAR* line, int index, DWORD kept);

// Centres a dialog on the desktop.
void CentreDialog(HWND dialog);

}  // namespace mv::tsp
