// The component dialog: which of the family's components to remove, the
// checks, the confirmation, the removals in their order and the restart.
#include <string>

#include "common/os_class.h"
#include "install/uninst/dialog_templates.h"
#include "install/uninst/presence.h"
#include "install/uninst/removal_lists.h"
#include "install/uninst/uninst_state.h"
#include "install/uninst/uninstall_app.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/session/session.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace mv::uninst {
namespace {

// In the same order as ComponentDialog::present: index i means the same component in both, so
// neither may be reordered alone.
constexpr int kOptionalBoxes[] = {kQuindrelBox, kTapiBox, kIpTapiBox, kVostrelBox};

// Lives as long as the modal dialog. open() finds out what is installed and sets the controls,
// command() handles their clicks, and uninstall() does the removal. The ticks are kept only in the
// controls, while presence is kept here.
struct ComponentDialog {
    HINSTANCE instance = 0;
    HWND dialog = 0;
    bool core_installed = false;
    bool present[4] = {};  // Quindrel, TAPI driver, IP-telephony TAPI driver, Vostrel
    bool restart_requested = false;

    bool ticked(int id) const { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
    void tick(int id, bool on) const {
        CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
    }
    void enable(int id, bool on) const { EnableWindow(GetDlgItem(dialog, id), on); }
    void status(const std::string& text) const { SetDlgItemText(dialog, kStatus, text.c_str()); }

    void update_uninstall() const {
        bool any = ticked(kCoreBox);
        for (int id : kOptionalBoxes) any = any || ticked(id);
        enable(IDOK, any);
    }

    // Only adds ticks, and only for what is installed, so a component that is absent is not
    // offered for removal.
    void select_all() const {
        if (core_installed) tick(kCoreBox, true);
        for (int i = 0; i < 4; ++i)
            if (present[i]) tick(kOptionalBoxes[i], true);
        update_uninstall();
    }

    void open() {
        set_dialog_icons(dialog, instance);
        const std::string group = read_registry_string(HKEY_LOCAL_MACHINE, kMachineKey,
                                                       "Start-menu group", kMaxPathChars);
        // A missing value and an empty one both fall back to the default name.
        state().start_menu_group = group.empty() ? kDefaultStartMenuGroup : group;
        core_installed = core_present();
        present[0] = quindrel_present();
        present[1] = tapi_driver_present();
        present[2] = ip_tapi_driver_present();
        present[3] = vostrel_present();
        // The presence flags must be filled before this point, as select_all() below relies on
        // them too.
        for (int i = 0; i < 4; ++i) enable(kOptionalBoxes[i], present[i]);
        SetDlgItemText(dialog, kQuindrelBox, kQuindrelName);
        SetDlgItemText(dialog, kVostrelBox, kVostrelName);
        select_all();
        // Everything present was just ticked, so one optional component is enough to lock the core
        // box. It stays enabled only when the core stands alone.
        for (int id : kOptionalBoxes)
            if (ticked(id)) enable(kCoreBox, false);
        enable(kSelectAll, true);
        enable(kSelectNone, true);
        ShowWindow(GetDlgItem(dialog, kPnpOnly), SW_HIDE);
        enable(kPnpOnly, false);
        state().main_window = dialog;
    }

    void uninstall() {
        if (!may_start_removal(dialog)) return;
        // Every present component ticked: the whole system goes, core included.
        bool all = !core_installed || ticked(kCoreBox);
        for (int i = 0; i < 4; ++i)
            if (present[i] && !ticked(kOptionalBoxes[i])) all = false;
        std::string question;
        if (all) {
            question = "This will remove ALL Mervanto S/W.\n\nDo you want to continue ?";
        } else {
            // The core goes only with everything else, so it is not listed here.
            question = "You have selected to uninstall the following component/s:\n\n";
            if (ticked(kQuindrelBox)) question += std::string("- ") + kQuindrelName + "\n";
            if (ticked(kTapiBox)) question += "- Mervanto TAPI driver\n";
            if (ticked(kIpTapiBox)) question += "- IP-Telephony TAPI driver\n";
            if (ticked(kVostrelBox)) question += std::string("- ") + kVostrelName + "\n";
            question += "\nAre you sure you want to remove the selected conponent/s ?";
        }
        // The second button is the default, so pressing Enter by habit answers No and removes
        // nothing.
        if (show_message(dialog, question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
        // Both buttons stay off during the removals, so no second run can begin and the dialog
        // cannot be cancelled halfway. Every way out from here has to enable them again or end the
        // dialog.
        enable(IDOK, false);
        enable(IDCANCEL, false);
        auto chosen = [&](int i) { return present[i] && (all || ticked(kOptionalBoxes[i])); };
        // Vostrel goes first because its removal can fail while an application is running. If the
        // user gives up at that point, the other components have not been touched.
        if (chosen(3)) {
            status(std::string("Uninstalling ") + kVostrelName);
            while (!remove_vostrel()) {
                const std::string text = std::string("Sorry - could not uninstall ") +
                                         kVostrelShortName + " because the " + kVostrelShortName +
                                         " application or MS-Outlook is running.\nPlease quit all "
                                         "applications, then try again.";
                if (show_message(dialog, text, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
                    enable(IDOK, true);
                    enable(IDCANCEL, true);
                    return;
                }
            }
        }
        bool ok = true;
        if (chosen(0)) {
            status(std::string("Uninstalling ") + kQuindrelName);
            // The call stands to the left of "&& ok" so that it is made even after an earlier
            // failure; the other way round, one failed removal would skip the rest.
            ok = remove_quindrel() && ok;
        }
        if (chosen(1)) {
            status("Uninstalling Mervanto TAPI driver");
            ok = remove_tapi_driver() && ok;
        }
        if (chosen(2)) {
            status("Uninstalling IP-Telephony TAPI driver");
            ok = remove_ip_tapi_driver() && ok;
        }
        if (all) {
            status("Uninstalling Mervanto core drivers");
            ok = remove_core() && ok;
        }
        enable(IDOK, true);
        enable(IDCANCEL, true);
        // After a failure the dialog stays open with its buttons enabled, and neither the success
        // text nor the restart question appears.
        if (!ok) return;
        status("Uninstallation done !");
        // On the NT family the user is only told to restart. Elsewhere a Yes asks the system to
        // restart, and if that request fails the dialog ends in the normal way.
        if (win32::os_is_nt_family()) {
            show_message(dialog, kRestartText, MB_OK | MB_ICONWARNING);
        } else if (show_message(dialog, std::string(kRestartText) + "\n\nDo you want to restart ?",
                                MB_YESNO | MB_ICONEXCLAMATION) == IDYES &&
                   ExitWindowsEx(EWX_REBOOT, 0)) {
            // The system ends the dialog as it goes down.
            restart_requested = true;
            return;
        }
        EndDialog(dialog, IDOK);
    }

    void command(int id) {
        switch (id) {
            case kSelectAll:
                select_all();
                break;
            case kSelectNone:
                for (int box : kOptionalBoxes) tick(box, false);
                update_uninstall();
                break;
            case kCoreBox:
                // Whatever the click did to the box, an installed core is ticked again, so it
                // cannot be deselected by hand.
                if (core_installed) tick(kCoreBox, true);
                update_uninstall();
                break;
            case kQuindrelBox:
            case kTapiBox:
            case kIpTapiBox:
            case kVostrelBox:
                update_uninstall();
                break;
            case IDOK:
                uninstall();
                break;
            case IDCANCEL:
                EndDialog(dialog, IDCANCEL);
                break;
            default:
                break;
        }
    }
};

}  // namespace

INT_PTR run_component_dialog(HINSTANCE instance) {
    ComponentDialog d;
    d.instance = instance;
    // The address of the local object may be passed because the call returns only once the dialog
    // has ended.
    const INT_PTR r =
        DialogBoxParam(instance, MAKEINTRESOURCE(kComponentDialog), 0,
                       object_dialog_proc<ComponentDialog>, reinterpret_cast<LPARAM>(&d));
    // The window is gone by now, so its handle must not remain in the shared state.
    state().main_window = 0;
    return r;
}

}  // namespace mv::uninst
