// What the set-up asks of the device libraries directly, outside the device
// binding: whether the PC card is in (PvDrv), whether the USB device is
// there and which model it is (KdxUSB), and the USB probe that reads the
// device's properties. Each initialises its library with the probe callback
// and shuts it down again before it returns.
#include <string>

#include "common/busy_wait.h"
#include "hidden/hardware_setup/hardware_setup.h"
#include "hidden/hardware_setup/location_entries.h"
#include "hidden/hardware_setup/setup_templates.h"
#include "hidden/settings/settings.h"
#include "platform/ui/gdi.h"
#include "platform/window/list_messages.h"

namespace mv::hidden {
namespace {

constexpr LONG kDeviceType = 17;
constexpr LONG kUsbZuar = 6;
constexpr LONG kUsbMiniZuar = 7;
// Together with the poll interval this bounds the wait for the device: 40 polls of 50 ms, about 2
// seconds before the probe gives up.
constexpr int kOpenPolls = 40;
constexpr DWORD kOpenPollMs = 50;
constexpr DWORD kQueryPauseMs = 300;
constexpr LONG kQueryValue = 0xFFFF;
constexpr LONG kCapabilitiesQuery = 33;
constexpr LONG kModelQuery = 1;
constexpr LONG kRevisionQuery = 17;

// Removes the first entry that begins with `prefix` (case ignored).
bool delete_entry(HWND list, const char* prefix) {
    // The count is read once. That is enough because the loop returns straight after a deletion,
    // so no index shifts while it is still walking the list.
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const LRESULT length = SendMessage(list, LB_GETTEXTLEN, i, 0);
        if (length < 0) continue;
        // One character more than the reported length, because LB_GETTEXT also writes a
        // terminating NUL. The resize below drops it again, so it does not become part of the
        // compared text.
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        SendMessage(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        if (begins_with_nocase(text, prefix)) {
            SendMessage(list, LB_DELETESTRING, i, 0);
            return true;
        }
    }
    return false;
}

}  // namespace

LONG HardwareSetup::probe_callback(LONG code, LONG parameter, LONG_PTR user, const void* data, LONG,
                                   LONG) {
    // The user value is the address of probe_ that initialise() registered. Whatever the library
    // reports during a check or probe ends up in that record.
    if (auto* record = reinterpret_cast<ProbeRecord*>(user)) record->take(code, parameter, data);
    return 0;
}

// The library is handed the address of probe_, so this object must stay where it is until the
// matching shutdown. After true the caller owes that shutdown; after false it must not use the
// library. The version is received only because the call takes a place for it.
bool HardwareSetup::initialise(PvInitializeFn initialize) {
    if (!initialize) return false;
    LONG version = 0;
    return initialize(&probe_callback, reinterpret_cast<LONG_PTR>(&probe_), nullptr, 0, nullptr, 0,
                      kDeviceType, &version, 0) == 0;
}

// pc_card_shown_ remembers whether the list holds the entry, so repeated calls add it once and
// remove it once. Pass `reset` for a list that does not hold the entry yet, else it would be added
// a second time. If the library cannot be initialised, list and flag stay as they were.
void HardwareSetup::check_pc_card_entry(HWND dialog, bool reset) {
    const PvDrvLibrary* pvdrv = ctx_.pvdrv;
    if (!pvdrv || !pvdrv->initialize || !pvdrv->shutdown || !initialise(pvdrv->initialize)) return;
    if (reset) pc_card_shown_ = false;
    const HWND list = GetDlgItem(dialog, setup_control::kList);
    bool changed = false;
    // A library without get_dev_type counts as no card, so an entry shown earlier is taken out.
    if (pvdrv->get_dev_type && pvdrv->get_dev_type(1) == 0) {
        if (!pc_card_shown_) {
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kPcCardEntry));
            changed = true;
        }
        pc_card_shown_ = true;
    } else if (pc_card_shown_) {
        changed = delete_entry(list, kPcCardEntry);
        pc_card_shown_ = false;
    }
    if (changed) InvalidateRect(list, nullptr, TRUE);
    pvdrv->shutdown(0);
}

// Works like the PC card check with its own flag, but presence is tested by opening the device,
// and the entry's text depends on the model.
void HardwareSetup::check_usb_entry(HWND dialog, bool reset) {
    const UsbLibrary* usb = ctx_.usb;
    if (!usb || !usb->initialize || !usb->shutdown || !ctx_.usb_handling || !ctx_.usb_handling() ||
        !initialise(usb->initialize))
        return;
    if (reset) usb_shown_ = false;
    const HWND list = GetDlgItem(dialog, setup_control::kList);
    bool changed = false;
    if (usb->open && usb->open() == 0) {
        // The open served only to show that the device is there, so it is closed at once. The
        // library stays initialised, because the model is still asked below.
        if (usb->close) usb->close(0);
        if (!usb_shown_) {
            // Without get_dev_type the model is 0, which matches neither constant and gives the
            // general USB entry. A 7, for example, gives kUsbMiniZuarEntry.
            const LONG model = usb->get_dev_type ? usb->get_dev_type(0, 0) : 0;
            const char* entry = model == kUsbZuar       ? kUsbZuarEntry
                                : model == kUsbMiniZuar ? kUsbMiniZuarEntry
                                                        : kUsbEntry;
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
            changed = true;
        }
        usb_shown_ = true;
    } else if (usb_shown_) {
        changed = delete_entry(list, kUsbEntry);
        usb_shown_ = false;
    }
    if (changed) InvalidateRect(list, nullptr, TRUE);
    usb->shutdown(0);
}

LONG HardwareSetup::probe_usb_device() {
    const UsbLibrary* usb = ctx_.usb;
    if (!usb || !usb->can_drive()) return 0;
    // Cleared before the library starts, so that a flag left from an earlier probe cannot end the
    // wait below at once.
    probe_.opened = false;
    if (!initialise(usb->initialize)) return 0;
    if (usb->open() != 0) {
        // Nothing was opened here, so only the initialisation is undone; the later exits close the
        // device first and then shut the library down.
        usb->shutdown(0);
        return 0;
    }
    // A successful open() is not enough: the device counts as open only once the flag in the
    // record is set, which no line of this method does itself.
    for (int i = 0; i < kOpenPolls && !probe_.opened; ++i) win32::busy_wait(kOpenPollMs);
    if (!probe_.opened) {
        usb->close(0);
        usb->shutdown(0);
        return 0;
    }
    for (LONG query : {kCapabilitiesQuery, kModelQuery, kRevisionQuery}) {
        usb->do_command(query, 0, 0, kQueryValue);
        // The pause leaves each query time to be answered before the next one is sent or the
        // device is closed. The three queries take about 0.9 seconds.
        win32::busy_wait(kQueryPauseMs);
    }
    usb->close(0);
    usb->shutdown(0);
    // Reached only after a completed probe, so a failed one leaves the stored settings untouched.
    write_setting(Setting::DeviceCapabilities, probe_.capabilities);
    write_setting(Setting::ExtendedDeviceCapabilities, probe_.extended_capabilities);
    write_setting(Setting::DeviceModel, probe_.model);
    write_setting(Setting::DeviceRevision, probe_.revision);
    write_setting(Setting::DeviceBuild, probe_.build);
    return 1;
}

}  // namespace mv::hidden
