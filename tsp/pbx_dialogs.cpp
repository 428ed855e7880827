// The PBX dialog (IDD_CFG_PBX): the PBX of the current location, picked
// from the defined ones or made and edited by the PBX wizard; and the
// call-waiting dialog (IDD_CFG_NO_PBX) for a line without a PBX.
#include <string>
#include <vector>

#include "tsp/config_dialogs.h"
#include "tsp/config_flow.h"
#include "tsp/config_ui_state.h"
#include "tsp/config_values.h"
#include "tsp/key_classes.h"
#include "tsp/tapi_location.h"
#include "tsp/text_conversion.h"
#include "tsp/wide_string.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

using namespace cfg_id;

constexpr std::size_t kPbxListNameChars = 128;  // 127 and the terminator
constexpr std::size_t kCallWaitingKeysChars = 32;
// This text is both the first list entry and what save_pbx stores for a location without a PBX.
constexpr const WCHAR* kNoPbx = u"None";
constexpr const WCHAR* kFlashHook = u"!";

void enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// While the device is open the PBX cannot be changed: the list and the New and Edit buttons are
// disabled.
bool device_open() {
    return TheConfigUiState().block.bDeviceOpen != 0;
}

// The text of the list's selected entry; empty when none is selected.
std::u16string selected_pbx(HWND dialog) {
    const HWND list = GetDlgItem(dialog, kPbxList);
    const LRESULT index = SendMessageT(list, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL answers with a negative value when nothing is selected, so the test has to come
    // before the cast to WPARAM.
    if (index < 0) return {};
    const LRESULT length = SendMessageT(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    // CB_GETLBTEXTLEN does not count the terminator, hence the extra element.
    std::vector<WCHAR> text(static_cast<std::size_t>(length) + 1, 0);
    SendMessageGetTextT(list, CB_GETLBTEXT, static_cast<WPARAM>(index), text.data(), text.size());
    return text.data();
}

void update_edit(HWND dialog) {
    const bool selected = SendDlgItemMessage(dialog, kPbxList, CB_GETCURSEL, 0, 0) >= 0;
    enable(dialog, kPbxEdit, selected && !device_open());
}

// "None" and every defined PBX in index order; selects `wanted` (letter
// case counts), "None" when it is not there.
void fill_pbx_list(HWND dialog, const WCHAR* wanted) {
    const HWND list = GetDlgItem(dialog, kPbxList);
    SendMessageT(list, CB_RESETCONTENT, 0, 0);
    SendMessageTextT(list, CB_ADDSTRING, 0, kNoPbx);
    // Index 0 is the "None" entry just added, so a wanted name that is never met falls back to it.
    LRESULT selection = 0;
    const PbxKey pbx;
    // If the key did not open, the loop body never runs and the list holds "None" alone. Otherwise
    // the first enumeration call that fails ends it.
    for (DWORD index = 0; pbx.IsOpen(); ++index) {
        WCHAR name[kPbxListNameChars];
        if (RegEnumKeyT(pbx.Handle(), index, name, kPbxListNameChars) != 0) break;
        const LRESULT at = SendMessageTextT(list, CB_ADDSTRING, 0, name);
        if (at >= 0 && StrCompare(name, wanted) == 0) selection = at;
    }
    SendMessageT(list, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the Edit button has to be updated by hand.
    update_edit(dialog);
}

void init_pbx(HWND dialog) {
    ConfigUiState& s = TheConfigUiState();
    char title[64];
    SetWindowText(dialog, ToNarrow(title, ConfigDialogTitle().c_str(), sizeof title));
    CentreDialog(dialog);
    // The location is looked up again below, because the user may have set one up in this dialog.
    // If there is still none, the list stays empty, Edit is disabled and save_pbx finds nothing to
    // store.
    if (!FindCurrentLocation(nullptr, 0, nullptr)) PvLineTranslateDialog(dialog);
    enable(dialog, kPbxList, !device_open());
    enable(dialog, kPbxNew, !device_open());
    WCHAR location[128];
    if (FindCurrentLocation(location, 128, nullptr)) {
        SetDlgItemTextT(dialog, kLocationName, location);
        LoadChosenPbx();
        fill_pbx_list(dialog, s.pbx_name);
    }
    update_edit(dialog);
}

void save_pbx(HWND dialog) {
    ConfigUiState& s = TheConfigUiState();
    DWORD location = 0;
    // The location's ID becomes the suffix of the value name, so location 1 is stored as
    // "LocPbx1". Without a current location there is no value to write to.
    if (!(s.dialog_mode || s.installing) || !FindCurrentLocation(nullptr, 0, &location)) return;
    const std::u16string chosen = selected_pbx(dialog);
    if (chosen.empty()) return;
    ProviderKey provider(s.provider_id, true);
    WCHAR old[provider_value::kLocPbx.capacity];
    // The old name must be read before the write below, as it decides whether the prefixes are
    // validated. Picking the same PBX again skips that step, except during installation.
    provider.ReadStringIndexed(provider_value::kLocPbx.name, static_cast<LONG>(location), old,
                               provider_value::kLocPbx.capacity, u"");
    provider.WriteStringIndexed(provider_value::kLocPbx.name, static_cast<LONG>(location),
                                chosen.c_str());
    provider.Flush();
    if (StrCompare(old, chosen.c_str()) != 0 || s.installing) ValidatePrefixes(dialog);
}

// --- call waiting ------------------------------------------------------------

struct CommandControls {
    int flash, press, keys;
};
constexpr CommandControls kAnswer{kAnswerFlash, kAnswerPress, kAnswerKeys};
constexpr CommandControls kSwap{kSwapFlash, kSwapPress, kSwapKeys};

// The keys field is usable only when call waiting is on and its "press" button is checked. The
// radio buttons must therefore be set before this is called.
void update_call_waiting(HWND dialog) {
    const bool on = IsDlgButtonChecked(dialog, kCallWaiting) == BST_CHECKED;
    for (int id : {kAnswerLabel, kSwapLabel}) enable(dialog, id, on);
    for (const CommandControls& c : {kAnswer, kSwap}) {
        enable(dialog, c.flash, on);
        enable(dialog, c.press, on);
        enable(dialog, c.keys, on && IsDlgButtonChecked(dialog, c.press) == BST_CHECKED);
    }
}

void show_command(HWND dialog, const CommandControls& c, const WCHAR* command) {
    // Only the exact text "!" selects the flash button. A command such as "!,^S" selects "press"
    // and appears in the keys field.
    const bool flash = StrCompare(command, kFlashHook) == 0;
    CheckRadioButton(dialog, c.flash, c.press, flash ? c.flash : c.press);
    if (!flash) SetDlgItemTextT(dialog, c.keys, command);
    // EM_LIMITTEXT restricts what the user types to 31 characters, which with the terminator fills
    // the buffer in command_of.
    SendDlgItemMessage(dialog, c.keys, EM_LIMITTEXT, kCallWaitingKeysChars - 1, 0);
}

void init_call_waiting(HWND dialog) {
    const HiddenSettingsKey hidden;
    const bool on = Read(hidden, hidden_value::kHandleCallWaiting) != 0;
    CheckRadioButton(dialog, kNoCallWaiting, kCallWaiting, on ? kCallWaiting : kNoCallWaiting);
    // One buffer serves both commands, so the first must be shown before the second is read.
    WCHAR command[kCallWaitingKeysChars];
    Read(hidden, hidden_value::kAnswerCallWaiting, command);
    show_command(dialog, kAnswer, command);
    Read(hidden, hidden_value::kSwapCallWaiting, command);
    show_command(dialog, kSwap, command);
    update_call_waiting(dialog);
}

std::u16string command_of(HWND dialog, const CommandControls& c) {
    // This reverses show_command. A lone "!" typed into the keys field is stored as the same text
    // and comes back as the flash button next time.
    if (IsDlgButtonChecked(dialog, c.press) != BST_CHECKED) return kFlashHook;
    WCHAR keys[kCallWaitingKeysChars];
    // Leaves an empty command if the control delivers no text.
    keys[0] = 0;
    SendMessageGetTextT(GetDlgItem(dialog, c.keys), WM_GETTEXT, kCallWaitingKeysChars, keys,
                        kCallWaitingKeysChars);
    return keys;
}

// Both commands are written even when call waiting is off, so the choices are still there when it
// is turned on again. A load without a PBX takes its call-waiting slots from these values.
void save_call_waiting(HWND dialog) {
    HiddenSettingsKey hidden(true);
    hidden.WriteDword(hidden_value::kHandleCallWaiting.name,
                      IsDlgButtonChecked(dialog, kCallWaiting) == BST_CHECKED ? 1 : 0);
    hidden.WriteString(hidden_value::kAnswerCallWaiting.name, command_of(dialog, kAnswer).c_str());
    hidden.WriteString(hidden_value::kSwapCallWaiting.name, command_of(dialog, kSwap).c_str());
    hidden.Flush();
}

}  // namespace

// TRUE marks a message as handled and FALSE leaves it to the dialog manager. For WM_INITDIALOG,
// TRUE lets the system set the initial focus.
INT_PTR PbxDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) {
        init_pbx(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(static_cast<DWORD>(wparam))) {
        case kPbxList:
            if (HIWORD(static_cast<DWORD>(wparam)) == CBN_SELCHANGE) update_edit(dialog);
            return TRUE;
        case kPbxNew: {
            // The selection is kept as text because the refill empties the list and a new PBX can
            // shift the indices. The earlier choice stays selected, not the PBX just made.
            const std::u16string keep = selected_pbx(dialog);
            StartPbxWizard({});
            fill_pbx_list(dialog, keep.c_str());
            return TRUE;
        }
        case kPbxEdit: {
            const std::u16string chosen = selected_pbx(dialog);
            if (chosen.empty()) return TRUE;
            // "None" has no definition to edit, so Edit opens the call-waiting settings instead.
            if (chosen != kNoPbx)
                StartPbxWizard({chosen});
            else
                ShowConfigDialog(IDD_CFG_NO_PBX, dialog);
            // The wizard may have changed the set of defined PBXs. If the chosen name is gone, the
            // selection falls back to "None".
            fill_pbx_list(dialog, chosen.c_str());
            return TRUE;
        }
        case IDOK:
            save_pbx(dialog);
            EndDialog(dialog, 0);
            return TRUE;
        // Nothing is written to the location here, but call-waiting settings confirmed in their
        // own dialog stay saved.
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CallWaitingDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) {
        init_call_waiting(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(static_cast<DWORD>(wparam));
    switch (id) {
        case kNoCallWaiting:
        case kCallWaiting:
            // CheckRadioButton clears only the buttons within the given ID range, so each of the
            // three groups is set on its own. The update follows because a click can change which
            // fields are usable.
            CheckRadioButton(dialog, kNoCallWaiting, kCallWaiting, id);
            update_call_waiting(dialog);
            return TRUE;
        case kAnswerFlash:
        case kAnswerPress:
            CheckRadioButton(dialog, kAnswerFlash, kAnswerPress, id);
            update_call_waiting(dialog);
            return TRUE;
        case kSwapFlash:
        case kSwapPress:
            CheckRadioButton(dialog, kSwapFlash, kSwapPress, id);
            update_call_waiting(dialog);
            return TRUE;
        case IDOK:
            save_call_waiting(dialog);
            EndDialog(dialog, 0);
            return TRUE;
        // Leaves the hidden settings as they were, since the controls are read only on OK.
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace mv::tsp
