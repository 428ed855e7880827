// The set-up dialog (templates 112 and 126): its opening, the list of
// locations by OS class, the control rules, the owner-drawn entries, OK,
// Cancel, the manual box and Configure. Auto-Detect is in auto_detect.cpp.
#include <cstdio>
#include <string>

#include "common/os_class.h"
#include "hidden/hardware_setup/hardware_setup.h"
#include "hidden/hardware_setup/location_entries.h"
#include "hidden/hardware_setup/setup_templates.h"
#include "hidden/settings/settings.h"
#include "platform/core/file_attributes.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/registry/registry.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/window/list_messages.h"

namespace mv::hidden {
namespace {

using namespace setup_control;

constexpr UINT_PTR kStartTimer = 0;
constexpr UINT kStartDelayMs = 3000;
constexpr int kWin9xPorts = 10;
constexpr int kNt4Ports = 6;
// An entry of 50 characters or more is drawn with its picture but without text.
constexpr std::size_t kLongestShownEntry = 49;
// Leaves two pixels between the 16-pixel picture and the text.
constexpr int kTextX = 18;
constexpr int kPictureSize = 16;
constexpr COLORREF kSelectedColour = RGB(0, 0, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(128, 128, 128);

constexpr const char* kPromptNt4 =
    "Please select the type and location of your Mervanto device.\n\nIf you are using a "
    "Mervanto Desktop, and do not know it's COM port - Click the \"Auto-Detect\" button.";
constexpr const char* kPromptOther =
    "Please select the location where your Mervanto device is connected.\n\nIf you do not know "
    "which one it is  - Please click the \"Auto-Detect\" button below.";
constexpr const char* kPromptUnattended =
    "Auto-Detecting Mervanto device.\n\nThis may take a while...";
constexpr const char* kPromptQuerying = "Querying device properties\n\nPlease wait...";
constexpr const char* kPromptNotLocated =
    "Please select the location where your Mervanto device is connected.\n\nIf you do not know "
    "which one it is  - Please click the Auto-Detect button below.";
constexpr const char* kNotLocated =
    "Mervanto device not located !\n\nPlease select a valid location, and make sure the device "
    "is connected properly.";
constexpr const char* kRestart = "You must restart Windows or your computer to accept this chage.";

constexpr const char* kSerialEnumKey = "SYSTEM\\CurrentControlSet\\Services\\Serial\\Enum";
constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kPcCardFriendlyName = "MERVANTO PCMCIA";

void add_entry(HWND list, const std::string& text) {
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// A REG_SZ value of a key, cut to `size` bytes and terminated; empty when
// it cannot be read.
bool read_text(HKEY key, const char* name, std::string& out, DWORD size = 512) {
    std::string buffer(size, '\0');
    DWORD type = 0, length = size;
    // The key may be null, because scan_serial_enumeration passes on keys whose opening may have
    // failed. A value longer than the buffer makes the query fail with ERROR_MORE_DATA and counts
    // as unreadable. On failure `out` keeps what the caller had in it.
    if (!key ||
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                        &length) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    buffer.resize(std::min<DWORD>(length, size));
    // The registry does not promise a terminator. Without one, find gives npos and the whole
    // buffer is taken; with one, the text ends there.
    out = buffer.substr(0, buffer.find('\0'));
    return true;
}

}  // namespace

INT_PTR HardwareSetup::setup_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) SetWindowLongPtr(dialog, DWLP_USER, lparam);
    auto* self = reinterpret_cast<HardwareSetup*>(GetWindowLongPtr(dialog, DWLP_USER));
    // A list box with fixed-height owner-drawn items asks for its height before WM_INITDIALOG,
    // when no object is stored yet, so this is answered without `self`.
    if (msg == WM_MEASUREITEM) {
        // One picture high.
        reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = kPictureSize;
        return TRUE;
    }
    return self ? self->on_setup_message(dialog, msg, wparam, lparam) : FALSE;
}

INT_PTR HardwareSetup::on_setup_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The rules run ahead of every message, so the controls follow the stored settings and the
    // search state without each handler having to update them. Handlers therefore see a manual box
    // that already shows the stored state, not the click.
    apply_control_rules(dialog);
    switch (msg) {
        case WM_INITDIALOG:
            open_setup(dialog);
            return FALSE;
        case WM_CTLCOLORLISTBOX:
            // The brush matches the white text background of unselected entries. It is a stock
            // object, so nobody has to delete it.
            return static_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
        case WM_DRAWITEM:
            if (LOWORD(wparam) == kList)
                draw_entry(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_TIMER:
            if (wparam == kStartTimer) {
                // SetTimer repeats until it is killed, so the first tick ends it. The command is
                // posted rather than called, and so takes the same path as a click on Auto-Detect
                // once this message is done.
                KillTimer(dialog, kStartTimer);
                PostMessage(dialog, WM_COMMAND, kAutoDetect, 0);
            }
            return TRUE;
        case WM_COMMAND:
            break;
        default:
            return FALSE;
    }
    // During a search every command is swallowed, Cancel included, while drawing and timer
    // messages above are still served.
    if (searching_) return TRUE;
    const int id = LOWORD(wparam);
    const int code = HIWORD(wparam);
    switch (id) {
        case kAutoDetect:
            auto_detect(dialog);
            break;
        case kList:
            if (code == LBN_DBLCLK) on_ok(dialog);
            break;
        case IDOK:
            on_ok(dialog);
            break;
        case IDCANCEL:
            on_cancel(dialog);
            break;
        case kManual:
            on_manual_box(dialog);
            break;
        case kConfigure:
            on_configure(dialog);
            break;
        default:
            break;
    }
    return TRUE;
}

// 99 means that manual configuration does not exist on this system, which is the case on the NT
// family. Elsewhere the stored setting is returned, and 1 means it is on.
DWORD HardwareSetup::manual_state() const {
    return win32::os_is_nt_family() ? 99 : read_setting(Setting::EnableManualConfiguration);
}

// Derives the state of the controls from three facts: whether the list has entries, whether a
// search runs, and whether manual configuration is on. With three entries, no search and manual
// on, the list and Auto-Detect are disabled while the box, Configure, OK and Cancel are enabled.
// Controls that the template lacks are skipped.
void HardwareSetup::apply_control_rules(HWND dialog) {
    // Enabling and showing controls can send messages back to this dialog, and each of them would
    // start the rules again; the flag ends that recursion.
    if (applying_rules_) return;
    applying_rules_ = true;
    const DWORD m = manual_state();
    const bool manual = m == 1;
    const HWND list = GetDlgItem(dialog, kList);
    const bool any = list && SendMessage(list, LB_GETCOUNT, 0, 0) > 0;
    const bool busy = searching_;
    if (HWND b = GetDlgItem(dialog, kAutoDetect)) EnableWindow(b, any && !busy && !manual);
    if (list) EnableWindow(list, any && !busy && !manual);
    const HWND box = GetDlgItem(dialog, kManual);
    const HWND configure = GetDlgItem(dialog, kConfigure);
    if (m == 99) {
        for (HWND c : {box, configure}) {
            if (!c) continue;
            EnableWindow(c, FALSE);
            ShowWindow(c, SW_HIDE);
        }
        if (box) SendMessage(box, BM_SETCHECK, BST_UNCHECKED, 0);
    } else {
        if (box) {
            EnableWindow(box, !busy);
            SendMessage(box, BM_SETCHECK, manual ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        if (configure) EnableWindow(configure, !busy && manual);
    }
    // Even with manual configuration on, OK needs at least one entry in the list.
    if (HWND ok = GetDlgItem(dialog, IDOK)) EnableWindow(ok, any && !busy);
    if (HWND cancel = GetDlgItem(dialog, IDCANCEL)) EnableWindow(cancel, !busy);
    applying_rules_ = false;
}

void HardwareSetup::open_setup(HWND dialog) {
    // These four values are what on_cancel puts back, so they must be read before any handler
    // writes a setting or a port.
    com_port_at_open_ = state_.com_port;
    manual_at_open_ = read_setting(Setting::EnableManualConfiguration);
    address_at_open_ = read_setting(Setting::ComAddress);
    irq_at_open_ = read_setting(Setting::ComIrq);
    searching_ = false;
    // The dialog goes on only if suspend_port exists and returns 1. Otherwise it ends with -1, the
    // same result as Cancel, before the ports are listed.
    if (!ctx_.suspend_port || ctx_.suspend_port() != 1) {
        EndDialog(dialog, -1);
        return;
    }
    // The list must be filled before an entry is selected and before the rules run, because the
    // rules count its entries.
    fill_list(dialog);
    prompt_by_os(dialog);
    select_entry_at_open(GetDlgItem(dialog, kList));
    apply_control_rules(dialog);
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
    SetFocus(dialog);
    // Unattended detection: this comes after the rules, which would otherwise enable OK again and
    // after prompt_by_os, whose text is replaced here.
    if (state_.detection_mode) {
        if (HWND ok = GetDlgItem(dialog, IDOK)) EnableWindow(ok, FALSE);
        set_prompt(dialog, kPromptUnattended);
        SetTimer(dialog, kStartTimer, kStartDelayMs, nullptr);
    }
}

void HardwareSetup::fill_list(HWND dialog) {
    const HWND list = GetDlgItem(dialog, kList);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    const bool usb = ctx_.usb_handling && ctx_.usb_handling();
    // NT 4 belongs to the NT family too, so it has to be tested first. It gets COM1 to COM6
    // without a check that they exist.
    if (win32::os_is_nt4()) {
        for (int port = 1; port <= kNt4Ports; ++port)
            add_entry(list, kDesktopEntry + ("COM" + std::to_string(port)));
    } else if (win32::os_is_nt_family()) {
        scan_serial_enumeration(list);
        if (usb) check_usb_entry(dialog, false);
    } else {
        // A port that another program holds open is not offered.
        for (int port = 1; port <= kWin9xPorts; ++port) {
            const std::string name = "COM" + std::to_string(port);
            // Share mode 0 asks for exclusive use and OPEN_EXISTING needs an existing port, so a
            // missing port is left out as well as a busy one. The handle serves just as a test and
            // is closed at once.
            HANDLE h = CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
            if (h == INVALID_HANDLE_VALUE) continue;
            CloseHandle(h);
            add_entry(list, kDesktopEntry + name);
        }
        check_pc_card_entry(dialog, true);
        if (usb) check_usb_entry(dialog, true);
    }
}

// The serial ports that the system's serial driver lists, each as a desktop
// entry or, when its friendly name says so, as a PC card on that port.
void HardwareSetup::scan_serial_enumeration(HWND list) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSerialEnumKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD count = 0, type = 0, size = sizeof count;
    // If the count cannot be read or has another type, it becomes 0 and the loop adds nothing.
    if (RegQueryValueEx(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        count = 0;
    for (DWORD i = 0; i < count; ++i) {
        std::string instance;
        // The values named "0", "1" and so on hold device instance paths below the Enum key. An
        // unreadable one is skipped, and the numbering goes on.
        if (!read_text(key, std::to_string(i).c_str(), instance)) continue;
        const std::string path = kEnumKey + instance;
        HKEY device = 0, parameters = 0;
        // The results of the two opens are not tested: a key that fails to open stays null,
        // read_text refuses it, and the fallbacks below apply.
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &device);
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, (path + "\\Device Parameters").c_str(), 0, KEY_READ,
                     &parameters);
        std::string friendly, port;
        read_text(device, "FriendlyName", friendly);
        // Without a port name the position stands in for it: index 0 becomes COM1, index 2 becomes
        // COM3.
        if (!read_text(parameters, "PortName", port)) port = "COM" + std::to_string(i + 1);
        if (device) RegCloseKey(device);
        if (parameters) RegCloseKey(parameters);
        // The friendly name selects the prefix and the port name completes it. A PC card with port
        // name COM4 becomes "A PCMCIA card on COM4", which parse_location later turns back into 4.
        add_entry(list, (begins_with_nocase(friendly, kPcCardFriendlyName) ? kPcCardOnPortEntry
                                                                           : kDesktopEntry) +
                            port);
    }
    RegCloseKey(key);
}

void HardwareSetup::select_entry_at_open(HWND list) {
    // The first entry is the fallback that remains when neither loop below finds a match.
    SendMessage(list, LB_SETCURSEL, 0, 0);
    const DWORD port = state_.com_port;
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    // The desktop entry of the port itself: its number compared whole, so
    // that COM1 is not taken for COM10.
    if (port != kComPortPcCard) {
        for (int i = 0; i < n; ++i) {
            const std::string entry = entry_text(list, i);
            if (begins_with_nocase(entry, std::string(kDesktopEntry) + "COM") &&
                parse_location(entry) == port) {
                SendMessage(list, LB_SETCURSEL, i, 0);
                break;
            }
        }
    }
    // Runs second so that a USB entry wins over a desktop entry numbered COM96. The first USB
    // entry is taken whatever its model.
    if (port == kComPortUsb) {
        for (int i = 0; i < n; ++i) {
            if (begins_with_nocase(entry_text(list, i), "A USB Device")) {
                SendMessage(list, LB_SETCURSEL, i, 0);
                break;
            }
        }
    }
}

// The list must store its strings (LBS_HASSTRINGS); an owner-drawn list without them would return
// item data instead of text. An index out of range gives LB_ERR, which is negative, and so an
// empty string.
std::string HardwareSetup::entry_text(HWND list, int index) const {
    const LRESULT length = SendMessage(list, LB_GETTEXTLEN, index, 0);
    if (length < 0) return {};
    // LB_GETTEXT also writes a terminator, which the length does not count.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void HardwareSetup::set_prompt(HWND dialog, const std::string& text) {
    SetDlgItemText(dialog, kPrompt, text.c_str());
}

void HardwareSetup::prompt_by_os(HWND dialog) {
    set_prompt(dialog, win32::os_is_nt4() ? kPromptNt4 : kPromptOther);
}

void HardwareSetup::location_set(HWND dialog) {
    // The flag and the result 0 mark a confirmed location, as opposed to the -1 of Cancel.
    location_set_ = true;
    EndDialog(dialog, 0);
}

void HardwareSetup::set_com_port(DWORD port) {
    // The callback takes no argument, so the port has to be in the state before it is called.
    state_.com_port = port;
    if (ctx_.publish_com_port) ctx_.publish_com_port();
}

// Draws one entry according to what changed. A full draw or a change of selection paints
// background, picture and text; a change of focus alone must skip them, because DrawFocusRect
// inverts pixels and its second call removes the frame.
void HardwareSetup::draw_entry(const DRAWITEMSTRUCT* dis) {
    const bool whole = (dis->itemAction & ODA_DRAWENTIRE) != 0;
    const bool selection = (dis->itemAction & ODA_SELECT) != 0;
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    if ((whole || selection) && selected) {
        const HBRUSH brush = CreateSolidBrush(kSelectedColour);
        FillRect(dis->hDC, &dis->rcItem, brush);
        DeleteObject(brush);
    } else if (selection) {
        // An entry that loses the selection must have its blue background painted over. On a full
        // draw of an unselected entry the white list brush has already done this.
        FillRect(dis->hDC, &dis->rcItem, GetStockObject(WHITE_BRUSH));
    }
    // An empty list reports item -1, for which there is nothing to draw but the focus frame.
    if (static_cast<int>(dis->itemID) >= 0 && (whole || selection)) {
        SetBkColor(dis->hDC, selected ? kSelectedColour : kWhite);
        COLORREF colour = selected ? kWhite : kBlack;
        // Grey replaces either text colour, so a selected entry in a disabled list is grey on
        // blue.
        if (dis->itemState & ODS_DISABLED) colour = kGrey;
        SetTextColor(dis->hDC, colour);
        const std::string entry = entry_text(dis->hwndItem, static_cast<int>(dis->itemID));
        const std::string shown = entry.size() > kLongestShownEntry ? std::string() : entry;
        const HBITMAP picture =
            LoadBitmap(instance_, MAKEINTRESOURCE(entry_picture(entry, selected)));
        const HDC memory = CreateCompatibleDC(dis->hDC);
        const HGDIOBJ old = SelectObject(memory, picture);
        BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, kPictureSize, kPictureSize, memory, 0,
               0, SRCCOPY);
        // A bitmap cannot be deleted while a device context holds it, so the old object goes back
        // first.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(picture);
        SIZE size{};
        GetTextExtentPoint32(dis->hDC, "X", 1, &size);
        const int height = dis->rcItem.bottom - dis->rcItem.top;
        // Centres the text vertically: in an entry 16 pixels high, text of 13 pixels starts (16 -
        // 13) / 2 = 1 pixel down.
        TextOut(dis->hDC, kTextX, dis->rcItem.top + (height - size.cy) / 2, shown.c_str(),
                static_cast<int>(shown.size()));
    }
    if (dis->itemAction & ODA_FOCUS) DrawFocusRect(dis->hDC, &dis->rcItem);
}

// Takes the port from the manual address or from the selected entry, publishes it, resumes the
// port and then asks for the version word. Outside NT 4 a version of 0 keeps the dialog open for
// another choice.
void HardwareSetup::on_ok(HWND dialog) {
    // In detection mode neither OK nor a double click in the list may decide the location.
    if (state_.detection_mode) return;
    if (IsDlgButtonChecked(dialog, kManual) == BST_CHECKED) {
        write_setting(Setting::EnableManualConfiguration, 1);
        // The address decides the port: 0x2F8 gives COM2, and an address outside the four known
        // ones, such as 0x300, gives 0.
        state_.com_port = com_port_of_address(read_setting(Setting::ComAddress));
    } else {
        // Without manual configuration the address and IRQ are cleared, so no values from an
        // earlier one remain.
        write_setting(Setting::ComAddress, 0);
        write_setting(Setting::ComIrq, 0);
        const HWND list = GetDlgItem(dialog, kList);
        const int selected = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
        // With nothing selected the index is negative, and the port stays as it was.
        if (selected >= 0) state_.com_port = parse_location(entry_text(list, selected));
    }
    set_com_port(state_.com_port);
    // The port is resumed before the version query, so the query runs with the newly published
    // port.
    if (ctx_.resume_port) ctx_.resume_port();
    set_prompt(dialog, kPromptQuerying);
    const DWORD version = ctx_.version_word ? ctx_.version_word(2) : 0;
    // On NT 4 the version does not decide and the dialog closes in either case. The restart notice
    // appears for a change from COM1 to COM2, but not for a first set-up, where the port was 99.
    if (win32::os_is_nt4()) {
        if (state_.com_port != com_port_at_open_ && com_port_at_open_ != kComPortNotConfigured)
            MessageBox(state_.window, kRestart,
                       "Mervanto setup:", MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
        location_set(dialog);
        return;
    }
    if (version == 0) {
        set_prompt(dialog, kPromptNotLocated);
        MessageBox(dialog, kNotLocated, "Mervanto",
                   MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
        return;
    }
    location_set(dialog);
}

// Puts back the values saved by open_setup. They are restored before the port is published and
// resumed, so that it starts again with the old ones.
void HardwareSetup::on_cancel(HWND dialog) {
    write_setting(Setting::EnableManualConfiguration, manual_at_open_);
    write_setting(Setting::ComAddress, address_at_open_);
    write_setting(Setting::ComIrq, irq_at_open_);
    set_com_port(com_port_at_open_);
    if (ctx_.resume_port) ctx_.resume_port();
    state_.detection_mode = false;
    EndDialog(dialog, -1);
}

// The control rules have already set the box from the stored state, so the
// click acts on that state.
void HardwareSetup::on_manual_box(HWND dialog) {
    // Manual configuration was on, so this click switches it off and drops its address and IRQ.
    if (manual_state() == 1) {
        write_setting(Setting::EnableManualConfiguration, 0);
        write_setting(Setting::ComAddress, 0);
        write_setting(Setting::ComIrq, 0);
        apply_control_rules(dialog);
        return;
    }
    DWORD address = 0, irq = 0;
    // COM1 to COM4 fill in their usual values as a starting point, for example 0x2F8 and 3 for
    // COM2; for other ports the stored values stay. Manual configuration is not switched on here:
    // validate_manual does that on OK, so after a cancelled box the rules clear the check mark
    // again.
    if (address_preset(state_.com_port, address, irq)) {
        write_setting(Setting::ComAddress, address);
        write_setting(Setting::ComIrq, irq);
    }
    on_configure(dialog);
}

void HardwareSetup::on_configure(HWND dialog) {
    // Must be done before the box opens, because open_manual asks PvDrv which IRQs to list. PvDrv
    // is not started unless it also has a shutdown to pair with it.
    pvdrv_ready_ = ctx_.pvdrv && ctx_.pvdrv->shutdown && initialise(ctx_.pvdrv->initialize);
    // The box is owned by the main window, not by this dialog, so this dialog would not be
    // disabled by it; hiding it keeps it out of use meanwhile.
    ShowWindow(dialog, SW_HIDE);
    DialogBoxParam(instance_, MAKEINTRESOURCE(setup_template::kManualConfiguration), state_.window,
                   manual_proc, reinterpret_cast<LPARAM>(this));
    ShowWindow(dialog, SW_SHOW);
    SetFocus(GetDlgItem(dialog, kConfigure));
    if (pvdrv_ready_) {
        ctx_.pvdrv->shutdown(0);
        pvdrv_ready_ = false;
    }
    // The box may have switched manual configuration on, and the controls have to show that.
    apply_control_rules(dialog);
}

}  // namespace mv::hidden
