// Auto-Detect (command 1031, from its button or the unattended start timer):
// every entry of the list is tried in turn from the selected one, wrapping
// round, with the COM-port probe; the first that answers is offered to the
// user (accepted at once, after 2 s, when unattended). When none answers, or
// the user declined what was found, the device error dialog decides: search
// again, configure, or give up with the values the dialog opened with.
#include <string>

#include "common/busy_wait.h"
#include "hidden/hardware_setup/hardware_setup.h"
#include "hidden/hardware_setup/location_entries.h"
#include "hidden/hardware_setup/setup_templates.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_box.h"
#include "platform/window/list_messages.h"

namespace mv::hidden {
namespace {

using namespace setup_control;

constexpr DWORD kBetweenLocationsMs = 600;
constexpr DWORD kShowFoundMs = 2000;
constexpr int kGiveUp = IDCANCEL;

}  // namespace

void HardwareSetup::auto_detect(HWND dialog) {
    searching_ = true;
    bool declined = false;
    const HWND button = GetDlgItem(dialog, kAutoDetect);
    if (button) EnableWindow(button, FALSE);
    DWORD fallback = state_.com_port;
    const HWND list = GetDlgItem(dialog, kList);
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    const int selected = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
    const int start = selected >= 0 && selected < n ? selected : 0;
    SetFocus(list);
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        SendMessage(list, LB_SETCURSEL, i, 0);
        const std::string entry = entry_text(list, i);
        const DWORD port = parse_location(entry);
        set_com_port(port);
        const std::string description = location_description(entry);
        set_prompt(dialog, "Testing for a\n" + description + "\n\nPlease wait...");
        apply_control_rules(dialog);
        if (check_com(static_cast<LONG>(port)) == 1) {
            fallback = port;
            if (accept_location(dialog, description)) {
                set_com_port(port);
                if (ctx_.resume_port) ctx_.resume_port();
                set_prompt(dialog, "Querying device properties\n\nPlease wait...");
                if (ctx_.version_word) ctx_.version_word(2);
                searching_ = false;
                location_set(dialog);
                return;
            }
            declined = true;
            InvalidateRect(dialog, nullptr, TRUE);
            SetFocus(GetDlgItem(dialog, IDOK));
        }
        win32::busy_wait(kBetweenLocationsMs);
    }
    if (n > 0) SendMessage(list, LB_SETCURSEL, start, 0);
    const int answer = show_device_error(dialog, true, declined ? 1 : 0);
    if (answer == kGiveUp) {
        state_.detection_mode = false;
        set_com_port(com_port_at_open_);
        if (button) EnableWindow(button, TRUE);
        searching_ = false;
        if (ctx_.resume_port) ctx_.resume_port();
        EndDialog(dialog, -1);
        return;
    }
    prompt_by_os(dialog);
    set_com_port(fallback);
    if (button) EnableWindow(button, TRUE);
    searching_ = false;
    apply_control_rules(dialog);
    if (answer == kRetry) {
        if (ctx_.usb_handling && ctx_.usb_handling()) check_usb_entry(dialog, true);
        PostMessage(dialog, WM_COMMAND, kAutoDetect, 0);
    } else {
        state_.detection_mode = false;
    }
}

bool HardwareSetup::accept_location(HWND dialog, const std::string& description) {
    if (state_.detection_mode) {
        set_prompt(dialog, description + " found !");
        win32::busy_wait(kShowFoundMs);
        state_.detection_mode = false;
        return true;
    }
    ShowWindow(dialog, SW_HIDE);
    const std::string question = "Setup has detected a " + description +
                                 " !\n\nDo you want to accept this setting ?\n(Click 'YES' to "
                                 "accept, 'NO' to return to the setup dialog)";
    const int answer = MessageBox(dialog, question.c_str(), "Mervanto",
                                  MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND);
    ShowWindow(dialog, SW_SHOW);
    return answer == IDYES;
}

}  // namespace mv::hidden
