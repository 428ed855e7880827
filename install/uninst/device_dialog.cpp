// The device dialog of the device mode: which of the family's plug-and-play
// devices to remove.
#include <string>

#include "install/uninst/dialog_templates.h"
#include "install/uninst/pnp_devices.h"
#include "install/uninst/uninst_state.h"
#include "install/uninst/uninstall_app.h"
#include "platform/core/win_errors.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace mv::uninst {
namespace {

struct Box {
    int id;
    DeviceKind kind;
    const char* text;
};
// The position in this table is also the index into DeviceDialog::present, and the loops count to
// 5. Adding a device means changing the table, the array and those bounds together.
constexpr Box kBoxes[] = {
    {kCardBox, DeviceKind::Card, "Mervanto Velorand"},
    {kSerialBox, DeviceKind::Serial, "Mervanto Desktop (Serial)"},
    {kDesktopUsbBox, DeviceKind::DesktopUsb, "Mervanto Desktop USB"},
    {kMiniZuarBox, DeviceKind::MiniZuar, "Mervanto Mini-Zu@r"},
    {kZuarBox, DeviceKind::Zuar, "Mervanto Zu@r"},
};

// State and behaviour of one dialog run. object_dialog_proc fills in the window, calls open() once
// and then passes each button click to command().
struct DeviceDialog {
    HINSTANCE instance = 0;
    HWND dialog = 0;
    bool preselect = false;
    // Filled once in open() and not refreshed, so after a failed removal it still describes what
    // was present when the dialog opened.
    bool present[5] = {};

    bool ticked(int id) const { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
    void enable(int id, bool on) const { EnableWindow(GetDlgItem(dialog, id), on); }
    bool any_ticked() const {
        for (const Box& b : kBoxes)
            if (ticked(b.id)) return true;
        return false;
    }
    void update_remove() const { enable(IDOK, any_ticked()); }

    // Skips absent devices, whose boxes are greyed and must not end up ticked, since remove() acts
    // on ticks alone.
    void select_all() const {
        for (int i = 0; i < 5; ++i)
            if (present[i]) CheckDlgButton(dialog, kBoxes[i].id, BST_CHECKED);
        update_remove();
    }

    void open() {
        set_dialog_icons(dialog, instance);
        for (int i = 0; i < 5; ++i) {
            present[i] = device_present(kBoxes[i].kind);
            enable(kBoxes[i].id, present[i]);
        }
        // Preselection reads present[], so it can only follow the loop above.
        if (preselect) select_all();
        update_remove();
        enable(kSelectAll, true);
        enable(kSelectNone, true);
    }

    // Checks the preconditions, asks, removes and closes only on full success. On refusal, a No or
    // an error the dialog stays open with its ticks unchanged.
    void remove() {
        if (!may_start_removal(dialog)) return;
        bool all = true;
        // Absent devices do not count against "all". With only the card and the serial device
        // present, ticking both gives the general question, while ticking one gives the list.
        for (int i = 0; i < 5; ++i)
            if (present[i] && !ticked(kBoxes[i].id)) all = false;
        std::string question;
        if (all) {
            question =
                "This will remove ALL Mervanto Plug & Play devices.\n\nDo you want to continue ?";
        } else {
            question = "You have selected to remove the following devices/s:\n\n";
            for (const Box& b : kBoxes)
                if (ticked(b.id)) question += std::string("- ") + b.text + "\n";
            question += "\nAre you sure you want to remove the selected device/s ?";
        }
        // The second button, No, is the default, so pressing Enter by reflex removes nothing.
        if (show_message(dialog, question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
        // Both buttons are disabled during the removal, so that a click handled meanwhile can
        // neither start a second one nor close the dialog.
        enable(IDOK, false);
        enable(IDCANCEL, false);
        const HWND status = GetDlgItem(dialog, kStatus);
        bool ok = true;
        if (ticked(kCardBox) || ticked(kSerialBox))
            ok = remove_card_and_serial_devices(status, ticked(kCardBox), ticked(kSerialBox)) && ok;
        // The call stands before "&& ok" so that it still runs when the card or serial removal has
        // failed. Written the other way round, short-circuiting would skip the USB devices.
        if (ticked(kDesktopUsbBox) || ticked(kMiniZuarBox) || ticked(kZuarBox))
            ok = remove_usb_devices(status, ticked(kDesktopUsbBox), ticked(kMiniZuarBox),
                                    ticked(kZuarBox)) &&
                 ok;
        enable(IDOK, true);
        enable(IDCANCEL, true);
        if (ok) {
            EndDialog(dialog, IDOK);
            return;
        }
        show_message(dialog, "There was an error removing the Plug and Play driver/s.",
                     MB_OK | MB_ICONERROR);
    }

    void command(int id) {
        switch (id) {
            case kSelectAll:
                select_all();
                break;
            case kSelectNone:
                for (const Box& b : kBoxes) CheckDlgButton(dialog, b.id, BST_UNCHECKED);
                // CheckDlgButton sends no click notification, so the Remove button has to be
                // updated by hand.
                enable(IDOK, false);
                break;
            case IDOK:
                remove();
                break;
            case IDCANCEL:
                EndDialog(dialog, IDCANCEL);
                break;
            default:
                // The boxes toggle themselves before the click is reported, so the new state can
                // already be read here.
                for (const Box& b : kBoxes)
                    if (b.id == id) update_remove();
                break;
        }
    }
};

}  // namespace

// The object can live on the stack because DialogBoxParam returns only after the dialog has ended.
// IDOK comes back after a successful removal, but also when the session ends.
INT_PTR run_device_dialog(HINSTANCE instance, HWND owner, bool preselect) {
    DeviceDialog d;
    d.instance = instance;
    d.preselect = preselect;
    return DialogBoxParam(instance, MAKEINTRESOURCE(kDeviceDialog), owner,
                          object_dialog_proc<DeviceDialog>, reinterpret_cast<LPARAM>(&d));
}

}  // namespace mv::uninst
