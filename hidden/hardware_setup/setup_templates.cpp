/*
 * Builds the four dialogs of the hardware set-up in code and registers them under their resource
 * numbers for one instance. Small helpers fill in the fields that the controls and dialogs share,
 * and the tables in register_setup_templates give the text, style and place of each control.
 * Registration has to come before a dialog is opened by number. The dialog code finds controls by
 * the ids used here, so a control can move freely but must keep its id.
 */
#include "hidden/hardware_setup/setup_templates.h"

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace mv::hidden {
namespace {

using namespace setup_control;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
// LBS_SORT orders entries by their text, so an entry's index is not the order in which it was
// added. The owner draws the rows, and LBS_HASSTRINGS keeps the text in the list so that it can
// still be sorted and read back.
constexpr DWORD kLocationList = LBS_SORT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
                                WS_VSCROLL | WS_BORDER | WS_TABSTOP;

DialogItemTemplate item(int id, const char* cls, const char* text, DWORD style, short x, short y,
                        short cx, short cy) {
    return DialogItemTemplate{id, cls, text, style, 0, x, y, cx, cy, false};
}

// Takes the items by value and moves them into the template, which then owns them.
DialogTemplate dialog(const char* caption, short cx, short cy,
                      std::vector<DialogItemTemplate> items) {
    DialogTemplate t{caption, kDialogStyle, 0, 0, 0, cx, cy, std::move(items), nullptr};
    return t;
}

constexpr const char* kDetectingText =
    "\nSetup is now trying to automaticaly detect Mervanto device.\nThis operation may take a "
    "while...";
constexpr const char* kInstructionsText =
    "Choose 'Retry' to try again,\nChoose 'Configure...' to select a location.\nChoose 'Suspend' "
    "to disable the device.\nChoose 'Cancel' to continue without the device.";

}  // namespace

void register_setup_templates(HINSTANCE instance) {
    RegisterDialogTemplate(
        instance, MAKEINTRESOURCE(setup_template::kSetup),
        dialog(
            "Mervanto setup:", 320, 250,
            {item(kGroup, WC_BUTTON, "", BS_GROUPBOX, 6, 4, 308, 210),
             item(kPrompt, WC_STATIC, "", SS_LEFT, 14, 16, 292, 66),
             item(kAutoDetect, WC_BUTTON, "&Auto-Detect device", kPush, 14, 86, 140, 20),
             item(kList, WC_LISTBOX, "", kLocationList, 14, 110, 292, 70),
             item(kConfigure, WC_BUTTON, "&Configure...", kPush, 206, 186, 100, 20),
             item(kManual, WC_BUTTON, "&Set configuration manually -->", kCheck, 14, 188, 188, 16),
             item(IDOK, WC_BUTTON, "OK", kDefault, 150, 222, 78, 22),
             item(IDCANCEL, WC_BUTTON, "Cancel", kPush, 236, 222, 78, 22)}));
    // Has no buttons at all: the search starts and ends without the user, and the text about it
    // takes their place.
    RegisterDialogTemplate(
        instance, MAKEINTRESOURCE(setup_template::kSetupUnattended),
        dialog("Mervanto setup:", 320, 250,
               {item(kGroup, WC_BUTTON, "", BS_GROUPBOX, 6, 4, 308, 240),
                item(kPrompt, WC_STATIC, "", SS_LEFT, 14, 16, 292, 66),
                item(kList, WC_LISTBOX, "", kLocationList, 14, 86, 292, 90),
                item(kDetecting, WC_STATIC, kDetectingText, SS_CENTER, 14, 182, 292, 56)}));
    // The address box is CBS_DROPDOWN, so any text can be typed and must be checked; the IRQ box
    // is CBS_DROPDOWNLIST and limits the user to its entries.
    RegisterDialogTemplate(
        instance, MAKEINTRESOURCE(setup_template::kManualConfiguration),
        dialog("Manual configuration:", 220, 120,
               {item(IDC_STATIC, WC_STATIC, "Address:", SS_LEFT, 10, 12, 60, 14),
                item(kAddress, WC_COMBOBOX, "", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 76, 10, 70,
                     80),
                item(IDC_STATIC, WC_STATIC, "IRQ:", SS_LEFT, 10, 36, 60, 14),
                item(kIrq, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 76, 34, 70,
                     80),
                item(kPcCard, WC_BUTTON, "Device is &PCMCIA (PC-Card)", kCheck, 10, 60, 200, 16),
                item(IDOK, WC_BUTTON, "OK", kDefault, 56, 90, 74, 22),
                item(IDCANCEL, WC_BUTTON, "Cancel", kPush, 138, 90, 74, 22)}));
    // Both icons occupy the same rectangle, so one of them has to be hidden. The caption is empty
    // here and must be set when the dialog opens. Configure has id 1, the same number as IDOK,
    // while Retry is the default button.
    RegisterDialogTemplate(
        instance, MAKEINTRESOURCE(setup_template::kDeviceError),
        dialog("", 330, 170,
               {item(kRetry, WC_BUTTON, "Retry", kDefault, 10, 140, 74, 22),
                item(kErrorConfigure, WC_BUTTON, "Configure...", kPush, 90, 140, 74, 22),
                item(kSuspend, WC_BUTTON, "Suspend", kPush, 170, 140, 74, 22),
                item(IDCANCEL, WC_BUTTON, "Cancel", kPush, 250, 140, 74, 22),
                item(kErrorIcon, WC_STATIC, "", SS_ICON, 10, 10, 32, 32),
                item(kInformationIcon, WC_STATIC, "", SS_ICON, 10, 10, 32, 32),
                item(kMessage, WC_STATIC, "", SS_LEFT, 52, 10, 270, 44),
                item(kInstructions, WC_STATIC, kInstructionsText, SS_LEFT, 52, 60, 270, 70)}));
}

}  // namespace mv::hidden
