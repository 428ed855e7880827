// The manual configuration dialog (template 127): the UART base address
// (typed or picked, hexadecimal), the IRQ among those PvDrv finds free, and
// whether the device is the PC card. OK is enabled only while both read as
// non-zero numbers and the address is at least 0x200.
#include <cstdio>
#include <string>

#include "hidden/hardware_setup/hardware_setup.h"
#include "hidden/hardware_setup/location_entries.h"
#include "hidden/hardware_setup/setup_templates.h"
#include "hidden/settings/settings.h"
#include "platform/ui/controls.h"
#include "platform/window/list_messages.h"

namespace mv::hidden {
namespace {

using namespace setup_control;

// Written as "%x" prints them, without a prefix, so that open_manual can look up the stored
// address as text.
constexpr const char* kAddresses[] = {"3f8", "2f8", "3e8", "2e8"};
constexpr DWORD kLowestAddress = 0x200;
// Three hexadecimal digits reach fff. The same limit applies to typing and to reading the text
// back.
constexpr int kAddressChars = 3;
constexpr int kIrqChars = 2;

void add_item(HWND combo, const std::string& text) {
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Selects the item that reads exactly `text`, else the first.
void select_item(HWND combo, const std::string& text) {
    // The start index -1 makes the search cover the list from its first item. CB_ERR is negative,
    // so a text that is not found falls through to item 0.
    const LRESULT at = SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(text.c_str()));
    SendMessage(combo, CB_SETCURSEL, at >= 0 ? at : 0, 0);
}

std::string item_text(HWND dialog, int id, int chars) {
    // GetDlgItemText counts the terminator in its size but not in its result, hence one extra
    // character here and the cut to n afterwards.
    std::string text(static_cast<std::size_t>(chars) + 1, '\0');
    const UINT n = GetDlgItemText(dialog, id, text.data(), chars + 1);
    text.resize(n);
    return text;
}

}  // namespace

// The object arrives as the lparam of WM_INITDIALOG, passed by on_configure, and is kept in
// DWLP_USER. Messages that come before it find null there and get the default handling.
INT_PTR HardwareSetup::manual_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) SetWindowLongPtr(dialog, DWLP_USER, lparam);
    auto* self = reinterpret_cast<HardwareSetup*>(GetWindowLongPtr(dialog, DWLP_USER));
    return self ? self->on_manual_message(dialog, msg, wparam, lparam) : FALSE;
}

INT_PTR HardwareSetup::on_manual_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        open_manual(dialog);
        // FALSE tells the dialog manager to leave the focus where open_manual has put it.
        return FALSE;
    }
    if (msg != WM_COMMAND) return FALSE;
    switch (LOWORD(wparam)) {
        case kAddress:
        case kIrq:
            // The notification code is not looked at: whatever either combo reports, OK is
            // re-evaluated and nothing is saved.
            validate_manual(dialog, false);
            return TRUE;
        case IDOK:
            if (validate_manual(dialog, true)) EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

void HardwareSetup::open_manual(HWND dialog) {
    const HWND address = GetDlgItem(dialog, kAddress);
    SendMessage(address, CB_RESETCONTENT, 0, 0);
    SendMessage(address, CB_LIMITTEXT, kAddressChars, 0);
    for (const char* a : kAddresses) add_item(address, a);
    char text[16];
    std::snprintf(text, sizeof text, "%x",
                  static_cast<unsigned>(read_setting(Setting::ComAddress)));
    SetWindowText(address, text);
    select_item(address, text);

    const HWND irq = GetDlgItem(dialog, kIrq);
    SendMessage(irq, CB_RESETCONTENT, 0, 0);
    // IRQ 8 is never offered; on a PC it belongs to the real-time clock. If PvDrv is not ready the
    // list stays empty, the IRQ text then reads as 0, and OK stays disabled.
    for (LONG n = 3; n <= 15; ++n) {
        if (n == 8) continue;
        if (pvdrv_ready_ && ctx_.pvdrv->check_irq && ctx_.pvdrv->check_irq(n) == 0)
            add_item(irq, std::to_string(n));
    }
    select_item(irq, std::to_string(read_setting(Setting::ComIrq)));
    CheckDlgButton(dialog, kPcCard, read_setting(Setting::PnpDevice) ? BST_CHECKED : BST_UNCHECKED);
    validate_manual(dialog, false);
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
    SetFocus(dialog);
}

bool HardwareSetup::validate_manual(HWND dialog, bool save) {
    DWORD address = 0, irq = 0;
    // parse_number accepts an empty text as 0, so the tests against zero are what refuse an empty
    // field. "1ff" is 511 and falls below 0x200 (512), while "2f8" is 760 and passes.
    const bool valid = parse_number(item_text(dialog, kAddress, kAddressChars), true, address) &&
                       parse_number(item_text(dialog, kIrq, kIrqChars), false, irq) &&
                       address != 0 && irq != 0 && address >= kLowestAddress;
    EnableWindow(GetDlgItem(dialog, IDOK), valid);
    if (!valid) return false;
    // Saving also switches manual configuration on, which is how the set-up dialog learns that
    // this box was confirmed. Invalid input has returned above, so it writes nothing.
    if (save) {
        write_setting(Setting::EnableManualConfiguration, 1);
        write_setting(Setting::ComAddress, address);
        write_setting(Setting::ComIrq, irq);
        write_setting(Setting::PnpDevice, IsDlgButtonChecked(dialog, kPcCard) == BST_CHECKED);
    }
    return true;
}

}  // namespace mv::hidden
