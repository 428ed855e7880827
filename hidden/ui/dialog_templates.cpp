/*
 * Builds the application's dialogs and menus as tables in memory and registers them under resource
 * ids, so that they can be created by id like compiled resources. Small helpers make one control
 * or one dialog, and the volume and About dialogs grow from a shared list of controls into their
 * variants. The one public function has to run before a dialog is created from these ids, and with
 * the same instance. Only layout and fixed texts are set here; changing values, icons and slider
 * positions are left to the dialogs' own code.
 */
#include "hidden/ui/dialog_templates.h"

#include <mutex>

#include "hidden/ui/dialogs.h"
#include "hidden/ui/ui_ids.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"

namespace mv::hidden {
namespace {

using namespace control_id;

// WS_VISIBLE is left out, so a dialog created modeless from these templates stays hidden until its
// code shows it; CallDialog first moves its window into place.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// The auto style lets the box toggle itself on a click, so a handler reads the new state and must
// not flip it again.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// Neither UDS_AUTOBUDDY nor UDS_SETBUDDYINT is set, so the dialog's code has to tie each spin
// control to its edit field and carry the number across.
constexpr DWORD kSpin = UDS_ALIGNRIGHT | UDS_ARROWKEYS;

// Labels pass IDC_STATIC, which several controls of a dialog share, so a control that must be
// found again by GetDlgItem needs an id of its own.
DialogItemTemplate item(int id, const char* cls, const char* text, DWORD style, short x, short y,
                        short cx, short cy) {
    DialogItemTemplate t{id, cls, text, style, 0, x, y, cx, cy, false};
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    return t;
}

// Takes the list by value: a caller that passes a named list keeps it unchanged and can go on
// extending it, as the About dialogs do. A null menu means a dialog without a menu bar.
DialogTemplate dialog(const char* caption, short cx, short cy,
                      std::vector<DialogItemTemplate> items, LPCSTR menu = nullptr) {
    DialogTemplate t{caption, kDialogStyle, 0, 0, 0, cx, cy, {}, nullptr};
    t.cx = cx;
    t.cy = cy;
    t.items = std::move(items);
    t.menu = menu;
    return t;
}

// The volume dialog's controls; `ip` adds the ON switch and the line
// bitmaps, `line_box` the telephone-set-only box.
std::vector<DialogItemTemplate> volume_items(bool ip, bool line_box) {
    // These controls are common to the three volume dialogs. The optional ones fill gaps left for
    // them, at height 110 and to the left of Close, so nothing moves when they are missing.
    std::vector<DialogItemTemplate> v = {
        item(IDC_STATIC, WC_STATIC, "Volume (Playback):", SS_LEFT, 10, 10, 140, 14),
        item(kWaveOutSlider, TRACKBAR_CLASS, "", TBS_HORZ | WS_TABSTOP, 10, 26, 200, 24),
        item(kWaveOutMute, WC_BUTTON, "Mute", kCheck, 220, 28, 60, 16),
        item(IDC_STATIC, WC_STATIC, "Gain (Recording):", SS_LEFT, 10, 60, 140, 14),
        item(kWaveInSlider, TRACKBAR_CLASS, "", TBS_HORZ | WS_TABSTOP, 10, 76, 200, 24),
        item(kWaveInMute, WC_BUTTON, "Mute", kCheck, 220, 78, 60, 16),
        item(IDOK, WC_BUTTON, "Close", BS_DEFPUSHBUTTON | WS_TABSTOP, 220, 150, 60, 22),
    };
    // The id is also that of the entry in the Options menu, so the box and the menu entry send the
    // same command.
    if (line_box)
        v.push_back(item(kTelephoneSetOnly, WC_BUTTON,
                         "Use device with telephone set only (Disable analog line, or line is "
                         "not connected)",
                         kCheck, 10, 110, 270, 30));
    if (ip) {
        v.push_back(
            item(kOnSwitch, WC_BUTTON, "ON", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 150, 50, 22));
        // Both bitmaps lie on the same rectangle, so the dialog's code has to hide one while it
        // shows the other.
        v.push_back(item(kLineBitmapOn, WC_STATIC, "", SS_BITMAP, 70, 150, 32, 22));
        v.push_back(item(kLineBitmapOff, WC_STATIC, "", SS_BITMAP, 70, 150, 32, 22));
    }
    return v;
}

// Entries with a list of children are popups and carry the id 0; the ids that reach a command
// handler are those of the inner entries. With `ip` the Device popup has two entries instead of
// one.
MenuTemplate volume_menu(bool ip) {
    std::vector<MenuItemTemplate> device = {
        {"H/W &Configuration...", static_cast<UINT>(menu_id::kHardwareConfiguration)}};
    if (ip)
        device.push_back(
            {"IP-Telephony &Configuration...", static_cast<UINT>(menu_id::kIpConfiguration)});
    return {
        {"&Device", 0, 0, device},
        {"&Help",
         0,
         0,
         {{"&Help", static_cast<UINT>(menu_id::kHelp)},
          {"&About...", static_cast<UINT>(menu_id::kAbout)}}},
        {"&Options", 0, 0, {{"Use device with telephone set only", kTelephoneSetOnly}}},
        {"&Echo cancelling", 0, 0, {{"Off", kEchoOff}, {"On", kEchoOn}}},
    };
}

}  // namespace

// Registers the templates under the ids by which the dialogs are opened. A menu belongs to its
// dialog by id only, so a new dialog variant needs its menu registered here as well.
void register_dialog_templates(HINSTANCE instance) {
    RegisterMenuTemplate(instance, MAKEINTRESOURCE(dialog_id::kVolumeMenu), volume_menu(false));
    RegisterMenuTemplate(instance, MAKEINTRESOURCE(dialog_id::kVolumeIpMenu), volume_menu(true));
    // The three volume dialogs differ only in the flags and the menu: this one has the
    // telephone-set-only box, the next has neither extra, and the last has both the box and the IP
    // controls.
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(dialog_id::kVolume),
                           dialog("Mervanto", 290, 180, volume_items(false, true),
                                  MAKEINTRESOURCE(dialog_id::kVolumeMenu)));
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(dialog_id::kVolumeLineAlways),
                           dialog("Mervanto", 290, 180, volume_items(false, false),
                                  MAKEINTRESOURCE(dialog_id::kVolumeMenu)));
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(dialog_id::kVolumeIp),
                           dialog("Mervanto", 290, 180, volume_items(true, true),
                                  MAKEINTRESOURCE(dialog_id::kVolumeIpMenu)));

    // There is no IDOK or IDCANCEL button here, so the dialog's code has to act on kStopWaiting
    // itself.
    RegisterDialogTemplate(
        instance, MAKEINTRESOURCE(dialog_id::kWaiting),
        dialog("Mervanto", 300, 90,
               {item(kWaitingText, WC_STATIC, "Waiting for the device", SS_LEFT, 10, 10, 280, 30),
                item(kStopWaiting, WC_BUTTON, "Stop waiting (Mervanto device will fail to open)",
                     kPush, 10, 50, 280, 24)}));

    // Rows are 16 apart, from 10 to 90, with the label at 140 and its value at 250. The values
    // start empty and have ids of their own, so that the dialog's code can fill them in.
    std::vector<DialogItemTemplate> about = {
        item(kAboutLogo, WC_BUTTON, "", BS_OWNERDRAW, 10, 10, 120, 60),
        item(IDC_STATIC, WC_STATIC, "Hidden application:", SS_LEFT, 140, 10, 110, 14),
        item(kAboutHidden, WC_STATIC, "", SS_LEFT, 250, 10, 80, 14),
        item(IDC_STATIC, WC_STATIC, "Wave driver:", SS_LEFT, 140, 26, 110, 14),
        item(kAboutWave, WC_STATIC, "", SS_LEFT, 250, 26, 80, 14),
        item(IDC_STATIC, WC_STATIC, "Device library:", SS_LEFT, 140, 42, 110, 14),
        item(kAboutLibrary, WC_STATIC, "", SS_LEFT, 250, 42, 80, 14),
        item(IDC_STATIC, WC_STATIC, "Firmware:", SS_LEFT, 140, 58, 110, 14),
        item(kAboutFirmware, WC_STATIC, "", SS_LEFT, 250, 58, 80, 14),
        item(IDC_STATIC, WC_STATIC, "Serial number:", SS_LEFT, 140, 74, 110, 14),
        item(kAboutSerial, WC_STATIC, "", SS_LEFT, 250, 74, 80, 14),
        item(IDC_STATIC, WC_STATIC, "Part number:", SS_LEFT, 140, 90, 110, 14),
        item(kAboutPart, WC_STATIC, "", SS_LEFT, 250, 90, 80, 14),
        item(IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 250, 150, 80, 22),
    };
    // The plain variant must be registered before the rows below are added. The list is copied
    // into the template here, so the later additions reach only the IP variant.
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(dialog_id::kAbout),
                           dialog("About", 340, 180, about));
    // Carries on the same spacing with rows at 106 and 122. The last one ends at 136, which leaves
    // the OK button at 150 clear; a third row at 138 would run into it.
    about.push_back(item(IDC_STATIC, WC_STATIC, "IP application:", SS_LEFT, 140, 106, 110, 14));
    about.push_back(item(kAboutIpApp, WC_STATIC, "", SS_LEFT, 250, 106, 80, 14));
    about.push_back(item(IDC_STATIC, WC_STATIC, "IP provider:", SS_LEFT, 140, 122, 110, 14));
    about.push_back(item(kAboutIpProvider, WC_STATIC, "", SS_LEFT, 250, 122, 80, 14));
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(dialog_id::kAboutIp),
                           dialog("About", 340, 180, about));

    // The bar is 228 wide with a margin of 4 on both sides, which gives the width of 236. The PSTN
    // buttons stand below its left half, the IP buttons below its right half and the three hold
    // buttons between them. SS_OWNERDRAW is what brings the bar to CallDialog as WM_DRAWITEM, and
    // the BS_ICON buttons stay blank until it sends them their icons on WM_INITDIALOG.
    RegisterDialogTemplate(
        instance, MAKEINTRESOURCE(kCallDialogTemplate),
        dialog("Mervanto", 236, 74,
               {item(kCallBar, WC_STATIC, "", SS_OWNERDRAW, 4, 4, 228, 28),
                item(kDropPstn, WC_BUTTON, "", kPush | BS_ICON, 4, 40, 30, 28),
                item(kTakePstn, WC_BUTTON, "", kPush | BS_ICON, 36, 40, 30, 28),
                item(kHoldPstnOnly, WC_BUTTON, "", kPush | BS_ICON, 68, 40, 30, 28),
                item(kHoldBoth, WC_BUTTON, "", kPush | BS_ICON, 102, 40, 30, 28),
                item(kHoldIpOnly, WC_BUTTON, "", kPush | BS_ICON, 136, 40, 30, 28),
                item(kTakeIp, WC_BUTTON, "", kPush | BS_ICON, 168, 40, 30, 28),
                item(kDropIp, WC_BUTTON, "", kPush | BS_ICON, 200, 40, 30, 28)}));

    // Each number is a row of label, edit field and spin control, with the spin starting at 290
    // where the field ends. ES_NUMBER keeps out typed characters other than digits but sets no
    // range, so limits are up to the dialog's code. The two Defaults buttons have separate ids,
    // one for the thresholds and one for the caller-ID settings. SDMF and MDMF are the only radio
    // buttons, so choosing one clears the other, and just the first is a tab stop because the
    // arrow keys move within the pair.
    RegisterDialogTemplate(
        instance, MAKEINTRESOURCE(dialog_id::kTapiConfiguration),
        dialog(
            "Mervanto TAPI driver", 360, 260,
            {item(IDC_STATIC, WC_STATIC, "Threshold for silence monitoring:", SS_LEFT, 10, 10, 200,
                  14),
             item(kSilence, WC_EDIT, "", kEdit | ES_NUMBER, 220, 8, 70, 18),
             item(kSilenceSpin, UPDOWN_CLASS, "", kSpin, 290, 8, 16, 18),
             item(IDC_STATIC, WC_STATIC, "Threshold for tone monitoring:", SS_LEFT, 10, 32, 200,
                  14),
             item(kTone, WC_EDIT, "", kEdit | ES_NUMBER, 220, 30, 70, 18),
             item(kToneSpin, UPDOWN_CLASS, "", kSpin, 290, 30, 16, 18),
             item(IDC_STATIC, WC_STATIC, "Threshold for voice detection:", SS_LEFT, 10, 54, 200,
                  14),
             item(kVoice, WC_EDIT, "", kEdit | ES_NUMBER, 220, 52, 70, 18),
             item(kVoiceSpin, UPDOWN_CLASS, "", kSpin, 290, 52, 16, 18),
             item(kThresholdDefaults, WC_BUTTON, "Defaults", kPush, 310, 52, 44, 18),
             item(IDC_STATIC, WC_STATIC, "Caller-ID generation level:", SS_LEFT, 10, 86, 200, 14),
             item(kCallerIdLevel, WC_EDIT, "", kEdit | ES_NUMBER, 220, 84, 70, 18),
             item(kCallerIdLevelSpin, UPDOWN_CLASS, "", kSpin, 290, 84, 16, 18),
             item(kSdmf, WC_BUTTON, "SDMF", BS_AUTORADIOBUTTON | WS_TABSTOP, 10, 106, 80, 16),
             item(kMdmf, WC_BUTTON, "MDMF", BS_AUTORADIOBUTTON, 100, 106, 80, 16),
             item(kCallerIdWithRing, WC_BUTTON, "Generate Caller-ID with RING", kCheck, 10, 126,
                  250, 16),
             item(kVmwWithRing, WC_BUTTON, "Generate VMW with RING", kCheck, 10, 144, 250, 16),
             item(kCallWaitingCallerId, WC_BUTTON, "Enable Caller-ID on Call-Waiting", kCheck, 10,
                  162, 250, 16),
             item(kCallerIdDefaults, WC_BUTTON, "Defaults", kPush, 310, 106, 44, 18),
             item(kHeadsetSwitching, WC_BUTTON, "Default headset switching", kCheck, 10, 186, 250,
                  16),
             item(kRingEditor, WC_BUTTON, "Configure distinctive ringing...", kPush, 10, 210, 200,
                  22),
             item(IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 160, 236, 60, 20),
             item(IDCANCEL, WC_BUTTON, "Cancel", kPush, 226, 236, 60, 20),
             item(kApply, WC_BUTTON, "Apply", kPush, 292, 236, 60, 20)}));
}

}  // namespace mv::hidden
