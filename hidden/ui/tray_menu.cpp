/*
 * Holds the template of the tray popup and the rules that fit a loaded copy to one TrayMenuState.
 * prepare_tray_menu first greys and checks the five fixed items; if the device is usable, the IP
 * application is installed and the model is not of family 8, it then inserts more items before
 * Suspend and About. Items are addressed by command id, so insertions do not shift later calls.
 * Prepare each loaded popup once, since a second pass would insert the extra items again.
 */
#include "hidden/ui/tray_menu.h"

#include <cctype>

#include "hidden/ui/ui_ids.h"

namespace mv::hidden {
namespace {

constexpr std::size_t kValueChars = 99;

void grey(HMENU menu, WPARAM id, bool grayed) {
    EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (grayed ? MF_GRAYED : MF_ENABLED));
}

// The new item lands directly above `before`, so calls with the same anchor appear in the menu in
// call order.
void insert_before(HMENU menu, WPARAM before, WPARAM id, const std::string& text) {
    InsertMenu(menu, static_cast<UINT>(before), MF_BYCOMMAND | MF_STRING, id, text.c_str());
}

void separator_before(HMENU menu, WPARAM before) {
    InsertMenu(menu, static_cast<UINT>(before), MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
}

bool equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts are needed because std::tolower is undefined for negative values, which a plain
    // char can hold.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string menu_text_of(const std::string& value) {
    // Cutting comes before doubling, so the limit counts the value's own characters: 99 ampersands
    // give a text of 198.
    const std::string cut = value.substr(0, kValueChars);
    std::string out;
    for (char c : cut) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

void register_tray_menu(HINSTANCE instance) {
    RegisterMenuTemplate(instance, MAKEINTRESOURCE(kTrayMenuResource),
                         {{"Mervanto",
                           0,
                           0,
                           {
                               {"&Volume/Gain controls...", menu_id::kVolume},
                               {"H/&W Configuration...", menu_id::kHardwareConfiguration},
                               {"&Test wizard...", menu_id::kTestWizard},
                               {"&Suspend device", menu_id::kSuspendDevice},
                               {"&About...", menu_id::kAbout},
                           }}});
}

void prepare_tray_menu(HMENU m, const TrayMenuState& s) {
    const bool out = !s.enabled || s.disabled || s.busy;
    SetMenuDefaultItem(m, static_cast<UINT>(menu_id::kVolume), FALSE);
    grey(m, menu_id::kVolume, s.usb || out);
    grey(m, menu_id::kHardwareConfiguration, out || s.open);
    // Two ways lead to the wizard: its program exists and the device is closed, or the device is
    // on with no clients and both calls idle.
    const bool wizard =
        (s.test_wizard_exists && !s.open) || (s.on && !s.clients_hold && s.calls_idle);
    grey(m, menu_id::kTestWizard, out || !wizard);
    CheckMenuItem(m, static_cast<UINT>(menu_id::kSuspendDevice),
                  MF_BYCOMMAND | (!s.enabled || s.disabled ? MF_CHECKED : MF_UNCHECKED));
    // `out` is not used here: a device disabled by the user keeps this item checked but
    // selectable, so the choice can be undone.
    grey(m, menu_id::kSuspendDevice, s.busy || s.open || !s.resume_allowed);
    grey(m, menu_id::kAbout, out);

    if (out || !s.ip_app_installed || s.family8) return;
    const WPARAM suspend = menu_id::kSuspendDevice;
    insert_before(m, suspend, menu_id::kIpConfiguration, "IP-Telephony &Configuration...");
    insert_before(m, suspend, menu_id::kDialingProperties, "&I'm dialing &from...");
    separator_before(m, suspend);
    // At most one source names the main dialler: the single interface comes first, then the
    // resolve-all value. A PC-to-PC value alone adds nothing.
    if (!s.use_other_ip_client) {
        const bool diallers_grey = !s.ip_line_active || !s.calls_idle;
        if (!s.single_interface.empty()) {
            insert_before(m, suspend, menu_id::kPcToPhoneDialler,
                          "Start IP Dialer: " + menu_text_of(s.single_interface));
            grey(m, menu_id::kPcToPhoneDialler, diallers_grey);
            separator_before(m, suspend);
        } else if (!s.resolve_all_as.empty()) {
            insert_before(m, suspend, menu_id::kPcToPhoneDialler,
                          "Start PC-to-Phone Dialer: " + menu_text_of(s.resolve_all_as));
            grey(m, menu_id::kPcToPhoneDialler, diallers_grey);
            // Only the first 99 characters are compared, the part the menu shows, so two values
            // that look alike but for case give one item.
            if (!s.resolve_pc2pc_as.empty() &&
                !equal_nocase(s.resolve_pc2pc_as.substr(0, kValueChars),
                              s.resolve_all_as.substr(0, kValueChars))) {
                insert_before(m, suspend, menu_id::kPcToPcDialler,
                              "Start PC-to-PC Dialer: " + menu_text_of(s.resolve_pc2pc_as));
                grey(m, menu_id::kPcToPcDialler, diallers_grey);
            }
        }
    }
    const WPARAM about = menu_id::kAbout;
    insert_before(m, about, menu_id::kTurnOn, "Turn device O&N");
    insert_before(m, about, menu_id::kTurnOff, "Turn device O&FF");
    insert_before(m, about, menu_id::kActivateAtStartup, "&Activate device at startup");
    separator_before(m, about);
    insert_before(m, about, menu_id::kHelp, "&Help");
    // Greying by command id works only on an item already in the menu, so this follows the
    // insertions.
    grey(m, menu_id::kTurnOn, s.countdown || s.open);
    grey(m, menu_id::kTurnOff, s.countdown || s.clients_hold || !s.on || !s.calls_idle);
    CheckMenuItem(m, static_cast<UINT>(menu_id::kActivateAtStartup),
                  MF_BYCOMMAND | (s.auto_start ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace mv::hidden
