// The main configuration dialog (IDD_CFGDLG14), the pass-through dialog
// (IDD_CFG_PASS) and the two help dialogs, which share its procedure.
#include <algorithm>
#include <vector>

#include "common/wm_user2_codes.h"
#include "platform/ui/message_box.h"
#include "tsp/config_dialogs.h"
#include "tsp/config_flow.h"
#include "tsp/config_ui_state.h"
#include "tsp/config_values.h"
#include "tsp/key_classes.h"
#include "tsp/modem_registry.h"
#include "tsp/tapi_location.h"
#include "tsp/text_conversion.h"
#include "tsp/user_capabilities.h"
#include "tsp/wide_string.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

using namespace cfg_id;

// Drives the dialogs in which a user configures the device, with the block in TheConfigUiState as
// the shared working copy. On opening, the main dialog fills its controls from that block and from
// the hidden settings, and OK writes them back within fixed limits. Its buttons open further
// dialogs, some of them shown by the hidden application while this one is out of sight. The
// pass-through dialog edits a choice of its own and copies it to the block only when it is
// accepted.
constexpr DWORD kHardwareAdvancedBit = 0x10000;
// The lower limit for both flash length and guard time. Their upper limit is only the four digits
// their fields accept.
constexpr DWORD kMinFlashMs = 10;
constexpr DWORD kMinDtmfMs = 32, kMaxDtmfMs = 255;
// In seconds as the user sees them; the setting itself is stored in milliseconds.
constexpr DWORD kMinPauseSeconds = 1, kMaxPauseSeconds = 255;

// The main dialog's own state while it is open (one at a time: it is modal
// on the entry point's thread).
bool g_writable = false;

// The controls a user changes; disabled while the key cannot be written.
constexpr int kEditable[] = {kHardwareConfigure,  kHardwareAdvanced, kPassThroughConfigure,
                             kWaitForDialtone,    kTimeout,          kFlashLength,
                             kGuardTime,          kDtmfDuration,     kPause,
                             kCallControlAdvanced};

void enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// EM_LIMITTEXT restricts what a user types, not text set by the program, so a longer stored value
// is still shown in full.
void limit(HWND dialog, int id, int chars) {
    SendDlgItemMessage(dialog, id, EM_LIMITTEXT, static_cast<WPARAM>(chars), 0);
}

// Reads the block each time, so it is called again after the pass-through dialog closes to show
// the new choice.
void show_pass_through_text(HWND dialog) {
    WCHAR text[256];
    FormatText(
        text, 256,
        u" To enable the use of a Fax/Modem with the\n Mervanto device, click the "
        u"\"Configure...\" button.\n\n Fax/Modem operation: %s",
        TheConfigUiState().block.dwPassThroughEntry == kNoPassThroughEntry ? u"Disabled" : u"ON");
    SetDlgItemTextT(dialog, kPassThroughText, text);
}

// The timeout can be edited only if the key is writable and the box is ticked. Without the first
// test, ticking the box would open the field in a read-only dialog.
void enable_timeout(HWND dialog) {
    const bool on = g_writable && IsDlgButtonChecked(dialog, kWaitForDialtone) == BST_CHECKED;
    for (int id : {kTimeoutLabel, kTimeout, kTimeoutUnit}) enable(dialog, id, on);
}

bool predefined_pbx_is(const WCHAR* policy) {
    WCHAR predefined[hidden_value::kPredefinedPbx.capacity];
    Read(HiddenSettingsKey(), hidden_value::kPredefinedPbx, predefined);
    return StrCompareNoCase(predefined, policy) == 0;
}

// Sets rights first, then the state of the controls, then their values; the later steps rely on
// the earlier ones.
void init_main(HWND dialog) {
    const ConfigUiState& s = TheConfigUiState();
    {
        // The inner block closes the key before the message box below waits for the user.
        const ProviderKey provider(s.provider_id);
        g_writable = provider.IsOpen() && !provider.IsReadOnly();
    }
    if (!g_writable)
        MessageBoxT(dialog,
                    u"You need administrator privileges to change the device configuration !",
                    kConfigCaption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    char title[64];
    SetWindowText(dialog, ToNarrow(title, ConfigDialogTitle().c_str(), sizeof title));
    CentreDialog(dialog);
    // With no current location set, TAPI's own dialog is shown so that the user can enter one.
    if (!FindCurrentLocation(nullptr, 0, nullptr)) PvLineTranslateDialog(dialog);

    // Gives all editable controls the general rule. The lines that follow tighten it for single
    // controls and so must come after this loop.
    for (int id : kEditable) enable(dialog, id, g_writable);
    const bool device_open = s.block.bDeviceOpen != 0;
    enable(dialog, kHardwareConfigure, g_writable && !device_open);
    // Needs three things: a writable key, a closed device and at least one modem to choose from.
    enable(dialog, kPassThroughConfigure, g_writable && !device_open && CountModems() > 0);
    const bool advanced = (ReadUserCapabilities().extended & kHardwareAdvancedBit) != 0;
    // Without the capability bit the button is hidden, not merely disabled.
    ShowWindow(GetDlgItem(dialog, kHardwareAdvanced), advanced ? SW_SHOW : SW_HIDE);
    enable(dialog, kCallControlAdvanced, g_writable && !predefined_pbx_is(u"BLOCKED"));
    show_pass_through_text(dialog);

    CheckDlgButton(dialog, kWaitForDialtone, s.block.dwCheckDialtone ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemInt(dialog, kTimeout, s.block.dwDialToneTimeout, FALSE);
    const HiddenSettingsKey hidden;
    SetDlgItemInt(dialog, kFlashLength, Read(hidden, hidden_value::kFlashLength), FALSE);
    SetDlgItemInt(dialog, kGuardTime, Read(hidden, hidden_value::kAfterFlash), FALSE);
    SetDlgItemInt(dialog, kDtmfDuration, Read(hidden, hidden_value::kDtmfDuration), FALSE);
    // Whole seconds only: a stored 2500 is shown as 2 and is written back as 2000 on OK.
    SetDlgItemInt(dialog, kPause, Read(hidden, hidden_value::kCommaPause) / 1000, FALSE);
    limit(dialog, kTimeout, 2);
    limit(dialog, kFlashLength, 4);
    limit(dialog, kGuardTime, 4);
    limit(dialog, kDtmfDuration, 3);
    limit(dialog, kPause, 3);
    // Comes last because it reads the check box set above and overrides what the loop gave the
    // timeout field.
    enable_timeout(dialog);
}

// An empty field or one that is no number gives 0, which the limits in save_main then raise to the
// lowest allowed value. The dial tone timeout has no such limit and keeps the 0.
DWORD number(HWND dialog, int id) {
    BOOL ok = FALSE;
    const UINT v = GetDlgItemInt(dialog, id, &ok, FALSE);
    return ok ? v : 0;
}

// Updates the block, then the provider's values, then the hidden settings. Outside dialog mode
// only the hidden settings are written.
void save_main(HWND dialog) {
    ConfigUiState& s = TheConfigUiState();
    ProviderKey provider(s.provider_id);
    if (s.dialog_mode) {
        s.block.dwCheckDialtone = IsDlgButtonChecked(dialog, kWaitForDialtone) == BST_CHECKED;
        s.block.dwDialToneTimeout = number(dialog, kTimeout);
        // An edit of a device configuration leaves its values in the block
        // for its output and changes nothing stored.
        if (s.editing) return;
        provider.WriteDword(provider_value::kCheckDialtone.name, s.block.dwCheckDialtone);
        provider.WriteDword(provider_value::kDialToneTimeout.name, s.block.dwDialToneTimeout);
        provider.WriteDword(provider_value::kPassThroughEntry.name, s.block.dwPassThroughEntry);
    }
    HiddenSettingsKey hidden(true);
    hidden.WriteDword(hidden_value::kFlashLength.name,
                      std::max(number(dialog, kFlashLength), kMinFlashMs));
    hidden.WriteDword(hidden_value::kAfterFlash.name,
                      std::max(number(dialog, kGuardTime), kMinFlashMs));
    // Raises or lowers to 32..255: an empty field becomes 32 and 999 becomes 255.
    hidden.WriteDword(hidden_value::kDtmfDuration.name,
                      std::clamp(number(dialog, kDtmfDuration), kMinDtmfMs, kMaxDtmfMs));
    hidden.WriteDword(
        hidden_value::kCommaPause.name,
        std::clamp(number(dialog, kPause), kMinPauseSeconds, kMaxPauseSeconds) * 1000);
    provider.Flush();
}

// The hidden application's dialog of `selector`, while this one is hidden.
void hidden_dialog(HWND dialog, DWORD selector) {
    ShowWindow(dialog, SW_HIDE);
    // If there is no hidden window, nothing is sent and this dialog simply comes back.
    if (const HWND window = BlockHiddenWindow())
        SendHiddenMessageT(window, WM_USER + 2, wm_user2::kOpenDialog, selector);
    ShowWindow(dialog, SW_SHOW);
}

// The pass-through dialog's choice while it is open.
DWORD g_pass_entry = kNoPassThroughEntry;

// Shared by OK and a double click. Cancel does not pass through here, so it leaves the block's
// entry unchanged.
void take_pass_entry(HWND dialog) {
    TheConfigUiState().block.dwPassThroughEntry = g_pass_entry;
    SetPassThroughEntry(g_pass_entry);
    EndDialog(dialog, 0);
}

}  // namespace

INT_PTR MainConfigDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) {
        init_main(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(static_cast<DWORD>(wparam))) {
        case kHardwareConfigure:
            hidden_dialog(dialog, wm_user2::kDialogSetup);
            return TRUE;
        case kHardwareAdvanced:
            hidden_dialog(dialog, wm_user2::kDialogTapiConfiguration);
            return TRUE;
        case kPassThroughConfigure:
            ShowWindow(dialog, SW_HIDE);
            ShowConfigDialog(IDD_CFG_PASS, dialog);
            ShowWindow(dialog, SW_SHOW);
            show_pass_through_text(dialog);
            return TRUE;
        case kWaitForDialtone:
            enable_timeout(dialog);
            return TRUE;
        case kCallControlAdvanced:
            // The policy is read at each click. BLOCKED does not need a case here, as init_main
            // has disabled the button for it.
            ShowConfigDialog(predefined_pbx_is(u"DISABLED") ? IDD_CFG_NO_PBX : IDD_CFG_PBX, dialog);
            return TRUE;
        case kPassThroughInfo:
            ShowConfigDialog(IDD_CFG_PASS_HELP, dialog);
            return TRUE;
        case kLineInfo:
            ShowConfigDialog(IDD_CFG_FLASH_HELP, dialog);
            return TRUE;
        case IDOK:
            save_main(dialog);
            EndDialog(dialog, 0);
            return TRUE;
        case IDCANCEL:
            // Ends with -1 where OK ends with 0, so whoever opened the dialog can tell the two
            // apart.
            EndDialog(dialog, -1);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR PassThroughDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    // The help dialogs have no list: their one button closes them.
    const HWND list = GetDlgItem(dialog, kModemList);
    if (message == WM_INITDIALOG) {
        CentreDialog(dialog);
        if (list) {
            // Starts from the block's entry, so OK without a new selection keeps the present
            // choice.
            g_pass_entry = TheConfigUiState().block.dwPassThroughEntry;
            FillModemList(list, g_pass_entry);
        }
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const WORD id = LOWORD(static_cast<DWORD>(wparam));
    const WORD code = HIWORD(static_cast<DWORD>(wparam));
    if (!list) {
        if (id == IDOK || id == IDCANCEL) EndDialog(dialog, 0);
        return TRUE;
    }
    switch (id) {
        case kModemList: {
            const LRESULT index = SendMessageT(list, LB_GETCURSEL, 0, 0);
            // LB_GETCURSEL answers with a negative value when no line is selected; the choice then
            // stays as it was.
            if (index < 0) return TRUE;
            const LRESULT length = SendMessageT(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
            if (length < 0) return TRUE;
            // The length leaves out the terminator, so one more character is reserved for it.
            std::vector<WCHAR> line(static_cast<std::size_t>(length) + 1, 0);
            SendMessageGetTextT(list, LB_GETTEXT, static_cast<WPARAM>(index), line.data(),
                                line.size());
            // Done for each notification of the list, so the choice is already up to date when a
            // double click accepts it on the next line.
            g_pass_entry = ModemListEntry(line.data(), static_cast<int>(index), g_pass_entry);
            if (code == LBN_DBLCLK) take_pass_entry(dialog);
            return TRUE;
        }
        case IDOK:
            take_pass_entry(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case kPassHelp:
            ShowConfigDialog(IDD_CFG_PASS_HELP, dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace mv::tsp
