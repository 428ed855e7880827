// The templates of the configuration dialogs, as the resource compiler puts
// them into the provider's file, and what every dialog shares.
#include "tsp/config_dialogs.h"

#include <cstdint>
#include <mutex>
#include <set>

#include "platform/ui/screen.h"
#include "tsp/provider_module.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

using namespace cfg_id;

// The caption and system menu let the user move and close the dialog; the modal frame gives it a
// fixed size.
constexpr DWORD kDialog = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kText = SS_LEFT;
constexpr DWORD kGroup = BS_GROUPBOX;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// ES_NUMBER only limits typing to digits. It sets no range, and pasted text can still hold other
// characters.
constexpr DWORD kNumber = kEdit | ES_NUMBER;

// Sizes and places are in dialog units, so they scale with the dialog font. The three group boxes
// are stacked with a gap of 4: the first ends at 7 + 62 = 69 and the next starts at 73. Moving one
// means moving the controls inside it too, since each control is placed from the dialog's corner
// and not from its box.
DialogTemplate main_dialog() {
    DialogTemplate t;
    t.caption = "Mervanto TAPI driver configuration:";
    t.style = kDialog;
    t.cx = 290;
    t.cy = 250;
    // The order of the items is also the tab order. Labels with an id of their own can be reached
    // one by one by a dialog procedure, while those with IDC_STATIC share one id and cannot. In a
    // caption "&" marks the access key, and "&&" shows a single "&".
    t.items = {
        {IDC_STATIC, WC_BUTTON, "Hardware device parameters:", kGroup, 0, 7, 7, 276, 62},
        {IDC_STATIC, WC_STATIC,
         " To use the Mervanto device,\n you must configure the H/W location\n (i.e., COM-Port "
         "and/or PCMCIA slot).\n To do this - click the \"Configure...\" button.",
         kText, 0, 14, 18, 180, 44},
        {kHardwareConfigure, WC_BUTTON, "Configure...", kButton, 0, 206, 20, 70, 14},
        {kHardwareAdvanced, WC_BUTTON, "Advanced...", kButton, 0, 206, 42, 70, 14},
        {IDC_STATIC, WC_BUTTON, "Fax/Modem (Pass-Through mode):", kGroup, 0, 7, 73, 276, 58},
        {kPassThroughText, WC_STATIC, "", kText, 0, 14, 84, 186, 42},
        {kPassThroughConfigure, WC_BUTTON, "Configure...", kButton, 0, 206, 86, 70, 14},
        {kPassThroughInfo, WC_BUTTON, "More Info...", kButton, 0, 206, 108, 70, 14},
        {IDC_STATIC, WC_BUTTON, "Phone-line parameters:", kGroup, 0, 7, 135, 276, 86},
        {kWaitForDialtone, WC_BUTTON, "&Wait for Dialtone,", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 14,
         148, 76, 10},
        {kTimeoutLabel, WC_STATIC, "Timeout:", kText, 0, 94, 149, 30, 8},
        {kTimeout, WC_EDIT, "", kNumber, 0, 126, 147, 16, 12},
        {kTimeoutUnit, WC_STATIC, "Sec.", kText, 0, 146, 149, 20, 8},
        {kFlashLabel, WC_STATIC, "Flash: length", kText, 0, 14, 166, 46, 8},
        {kFlashLength, WC_EDIT, "", kNumber, 0, 62, 164, 24, 12},
        {kGuardLabel, WC_STATIC, ", guard time", kText, 0, 90, 166, 42, 8},
        {kGuardTime, WC_EDIT, "", kNumber, 0, 134, 164, 24, 12},
        {kFlashUnit, WC_STATIC, "(mSec)", kText, 0, 162, 166, 26, 8},
        {IDC_STATIC, WC_STATIC, "DTMF digit duration (on && off):", kText, 0, 14, 184, 110, 8},
        {kDtmfDuration, WC_EDIT, "", kNumber, 0, 126, 182, 20, 12},
        {IDC_STATIC, WC_STATIC, "(mSec)", kText, 0, 150, 184, 26, 8},
        {IDC_STATIC, WC_STATIC, "Pause (comma) duration:", kText, 0, 14, 202, 110, 8},
        {kPause, WC_EDIT, "", kNumber, 0, 126, 200, 20, 12},
        {IDC_STATIC, WC_STATIC, "Sec.", kText, 0, 150, 202, 20, 8},
        {kCallControlAdvanced, WC_BUTTON, "Advanced...", kButton, 0, 206, 160, 70, 14},
        {kLineInfo, WC_BUTTON, "More Info...", kButton, 0, 206, 182, 70, 14},
        {IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 84, 228, 56, 14},
        {IDCANCEL, WC_BUTTON, "Cancel", kButton, 0, 150, 228, 56, 14},
    };
    return t;
}

DialogTemplate pbx_dialog() {
    DialogTemplate t;
    t.caption = "PBX Configuration";
    t.style = kDialog;
    t.cx = 260;
    t.cy = 200;
    // The "PB&X:" label has to stay directly before the list, because the access key of a static
    // text moves the focus to the next control that can take it. The list's height of 80 includes
    // its dropped-down part, so it may reach over the texts and buttons below.
    t.items = {
        {IDC_STATIC, WC_STATIC,
         "If you are connected to an Extension of a PBX, please select the PBX from the list "
         "below.",
         kText, 0, 7, 7, 246, 18},
        {IDC_STATIC, WC_STATIC,
         "If your PBX is not listed, please contact Mervanto support: they will tell you how to "
         "define it.",
         kText, 0, 7, 28, 246, 18},
        {IDC_STATIC, WC_BUTTON, "PBX parameters:", kGroup, 0, 7, 50, 246, 64},
        {IDC_STATIC, WC_STATIC, "Location:", kText, 0, 14, 64, 36, 8},
        {kLocationName, WC_STATIC, "Not defined !!!", kText, 0, 54, 64, 190, 8},
        {IDC_STATIC, WC_STATIC, "PB&X:", kText, 0, 14, 84, 36, 8},
        {kPbxList, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 54, 82, 110, 80},
        {kPbxNew, WC_BUTTON, "&New", kButton, 0, 170, 82, 36, 14},
        {kPbxEdit, WC_BUTTON, "&Edit", kButton, 0, 210, 82, 36, 14},
        {IDC_STATIC, WC_STATIC,
         "If you are NOT connected to a PBX extension, please select \"None\". You can then "
         "configure Call-Waiting treatment by clicking the \"Edit\" button.",
         kText, 0, 7, 120, 246, 26},
        {IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 70, 178, 56, 14},
        {IDCANCEL, WC_BUTTON, "Cancel", kButton, 0, 134, 178, 56, 14},
    };
    return t;
}

DialogTemplate call_waiting_dialog() {
    DialogTemplate t;
    t.caption = "Advanced settings:";
    t.style = kDialog;
    t.cx = 250;
    t.cy = 150;
    // With BS_RADIOBUTTON the system does not move the mark on a click; the dialog procedure has
    // to do it. The three pairs (service yes or no, answer, swap) are not divided by WS_GROUP, so
    // automatic buttons would clear the marks of the other pairs.
    constexpr DWORD radio = BS_RADIOBUTTON | WS_TABSTOP;
    t.items = {
        {IDC_STATIC, WC_BUTTON, "Call-Waiting treatment:", kGroup, 0, 7, 7, 236, 116},
        {kNoCallWaiting, WC_BUTTON, "NO - I do not have Call-Waiting service.", radio, 0, 14, 20,
         220, 10},
        {kCallWaiting, WC_BUTTON, "YES - I do have Call-Waiting service, I use it this way:", radio,
         0, 14, 34, 220, 10},
        {kAnswerLabel, WC_STATIC, "- To answer a Call-Waiting call:", kText, 0, 24, 50, 200, 8},
        {kAnswerFlash, WC_BUTTON, "Use Flash-Hook.", radio, 0, 34, 62, 70, 10},
        {kAnswerPress, WC_BUTTON, "Press:", radio, 0, 110, 62, 36, 10},
        {kAnswerKeys, WC_EDIT, "", kEdit, 0, 150, 60, 80, 12},
        {kSwapLabel, WC_STATIC, "- To switch between the two calls:", kText, 0, 24, 80, 200, 8},
        {kSwapFlash, WC_BUTTON, "Use Flash-Hook.", radio, 0, 34, 92, 70, 10},
        {kSwapPress, WC_BUTTON, "Press:", radio, 0, 110, 92, 36, 10},
        {kSwapKeys, WC_EDIT, "", kEdit, 0, 150, 90, 80, 12},
        {IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 64, 128, 56, 14},
        {IDCANCEL, WC_BUTTON, "Cancel", kButton, 0, 128, 128, 56, 14},
    };
    return t;
}

// LBS_NOTIFY makes the list tell the dialog about selection changes and double clicks. The list
// ends at 7 + 84 = 91, just above the buttons at 98.
DialogTemplate pass_dialog() {
    DialogTemplate t;
    t.caption = "Fax/Modem (Pass-Through mode) configuration:";
    t.style = kDialog;
    t.cx = 260;
    t.cy = 120;
    t.items = {
        {kModemList, WC_LISTBOX, "", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 0, 7, 7, 246,
         84},
        {IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 40, 98, 56, 14},
        {IDCANCEL, WC_BUTTON, "Cancel", kButton, 0, 102, 98, 56, 14},
        {kPassHelp, WC_BUTTON, "Help", kButton, 0, 164, 98, 56, 14},
    };
    return t;
}

// Both help dialogs share this layout. The text has to fit its field of 246 by 116 units, as there
// is no scroll bar. The one button is labelled "Close" but has the id IDOK, so the Enter key
// presses it.
DialogTemplate help_dialog(const char* caption, const char* text) {
    DialogTemplate t;
    t.caption = caption;
    t.style = kDialog;
    t.cx = 260;
    t.cy = 150;
    t.items = {
        {IDC_STATIC, WC_STATIC, text, kText, 0, 7, 7, 246, 116},
        {IDOK, WC_BUTTON, "Close", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 102, 128, 56, 14},
    };
    return t;
}

constexpr const char* kPassHelpText =
    "Pass-Through mode lets your fax and data applications use the telephone line through the "
    "Mervanto device.\n\nSelect the PC's fax/modem in the list. When an application places or "
    "answers a fax or data call on the Mervanto line, the driver opens that modem's COM port, "
    "lends the line to the modem for the call and takes it back when the call ends.\n\nSelect "
    "\"Disable Pass-Through mode\" when no fax/modem shares the line.";

// The limits in this text are plain words, not tied to any constant, so a change to the accepted
// ranges has to be made here by hand too.
constexpr const char* kFlashHelpText =
    "Wait for Dialtone: before dialing, wait up to the time-out (seconds) for the exchange's "
    "dial tone; the call fails when none comes.\n\nFlash length: how long the line is opened "
    "for a hook flash; guard time: how long to wait after it before dialing on (milliseconds, "
    "at least 10).\n\nDTMF digit duration: how long each tone digit sounds, and the pause after "
    "it (32 to 255 milliseconds).\n\nPause (comma) duration: how long a comma in a dial string "
    "waits (1 to 255 seconds).";

// Windows accepts a small integer in place of a resource name. The result is such an id in pointer
// form and must not be read as a string; the step through uintptr_t widens it to the size of a
// pointer.
LPCSTR resource(int id) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}

// Declared ahead because ShowConfigDialog needs it before its definition, in the reopened unnamed
// namespace at the end.
DLGPROC procedure_of(int template_id);

}  // namespace

// May be called before every dialog: the set remembers the modules already served, and later calls
// return at once. The lock is held until all six templates are registered, so a second thread
// cannot go on to open a dialog while the first is still registering.
void RegisterConfigDialogs(HINSTANCE module) {
    static std::mutex mutex;
    static std::set<HINSTANCE> done;
    std::lock_guard lock(mutex);
    if (!done.insert(module).second) return;
    RegisterDialogTemplate(module, resource(IDD_CFGDLG14), main_dialog());
    RegisterDialogTemplate(module, resource(IDD_CFG_PBX), pbx_dialog());
    RegisterDialogTemplate(module, resource(IDD_CFG_NO_PBX), call_waiting_dialog());
    RegisterDialogTemplate(module, resource(IDD_CFG_PASS), pass_dialog());
    RegisterDialogTemplate(module, resource(IDD_CFG_PASS_HELP),
                           help_dialog("Fax/Modem (Pass-Through mode) help:", kPassHelpText));
    RegisterDialogTemplate(module, resource(IDD_CFG_FLASH_HELP),
                           help_dialog("Phone-line parameters help:", kFlashHelpText));
}

// Registers the templates first, so that the dialog can be found by its id whichever dialog is
// opened first. An id that procedure_of does not know gives -1, the value DialogBox itself uses
// for failure.
INT_PTR ShowConfigDialog(int template_id, HWND owner) {
    const HINSTANCE module = ProviderModule();
    RegisterConfigDialogs(module);
    const DLGPROC proc = procedure_of(template_id);
    if (!proc) return -1;
    return PvDialogBox(module,
                       reinterpret_cast<const WCHAR*>(static_cast<std::uintptr_t>(template_id)),
                       owner, proc);
}

// Centres on the primary screen, not on the owner window. On a screen of 1024 by 768 a dialog of
// 400 by 300 goes to 312, 234. If the window's size cannot be read, it stays where it is.
void CentreDialog(HWND dialog) {
    RECT r{};
    if (!GetWindowRect(dialog, &r)) return;
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // A dialog wider or taller than the screen would get a negative place; 0 keeps its top left
    // corner, and with it the caption, in view. The two flags make the call ignore the zero size
    // and the zero window to insert after.
    SetWindowPos(dialog, 0, x > 0 ? x : 0, y > 0 ? y : 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Reads the entry number from the end of a list line and returns kept for a line that does not
// have the expected form, so a bad line leaves the caller's value unchanged. "X on COM3 (0012)"
// has 16 characters; those at 11 to 14 are read and give 12.
DWORD ModemListEntry(const WCHAR* line, int index, DWORD kept) {
    // The first line of the list gives 999 whatever its text is, even when line is null.
    if (index == 0) return 999;
    if (!line) return kept;
    std::size_t n = 0;
    while (line[n]) ++n;
    // "<model> on <port> (dddd)": the line must end with ")" and hold four
    // digits before it.
    if (n < 5 || line[n - 1] != u')') return kept;
    DWORD entry = 0;
    for (std::size_t i = n - 5; i < n - 1; ++i) {
        if (line[i] < u'0' || line[i] > u'9') return kept;
        entry = entry * 10 + static_cast<DWORD>(line[i] - u'0');
    }
    return entry;
}

namespace {

// The pass-through dialog and both help dialogs share one procedure. A new template needs a case
// here as well as its registration, or ShowConfigDialog returns -1 for it.
DLGPROC procedure_of(int template_id) {
    switch (template_id) {
        case IDD_CFGDLG14:
            return MainConfigDialogProc;
        case IDD_CFG_PBX:
            return PbxDialogProc;
        case IDD_CFG_NO_PBX:
            return CallWaitingDialogProc;
        case IDD_CFG_PASS:
        case IDD_CFG_PASS_HELP:
        case IDD_CFG_FLASH_HELP:
            return PassThroughDialogProc;
        default:
            return nullptr;
    }
}

}  // namespace
}  // namespace mv::tsp
