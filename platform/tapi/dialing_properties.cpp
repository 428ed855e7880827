// Dialing locations for applications: the dialing-properties dialog, the
// locations and countries as structures, and the change of the current
// location (which the service passes on to its providers).
//
// The dialog "Dialing Properties" shows the locations in a list (100), the
// selected one's name (103), country (104), area code (105), the prefixes
// of a local (106) and a long-distance (107) outside line and tone (108) or
// pulse (109) dialing; "New" (101) adds a location, "Remove" (102) takes
// the selected one away. OK (1) writes what was changed and makes the
// selected location current; Cancel (2) writes nothing. A session without
// locations starts the dialog with a new one, which OK keeps.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/tapi/app_link.h"
#include "platform/tapi/app_state.h"
#include "platform/tapi/locations.h"
#include "platform/tapi/tapi.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/window/list_messages.h"
#include "platform/window/window.h"

using namespace mv::tapi;

namespace {

// kTone and kPulse have to stay neighbours in this order, because show_selected hands them to
// CheckRadioButton as the first and last id of a range.
enum : int {
    kLocationList = 100,
    kNew = 101,
    kRemove = 102,
    kName = 103,
    kCountry = 104,
    kAreaCode = 105,
    kOutside = 106,
    kLongDistance = 107,
    kTone = 108,
    kPulse = 109,
};

// Stands for "no location": the value `current` has before read_locations is asked, and what save
// reports when nothing is selected.
constexpr DWORD kNoLocation = 0xFFFFFFFFu;

// The working copy that the dialog edits. It lives on the stack of translate_dialog, which stays
// there until the modal dialog has ended, so the window may hold a plain pointer to it. Nothing in
// it reaches the store before save runs.
struct DialogState {
    std::vector<Location> locations;
    // Ids of stored locations to delete on OK. A location added in this dialog and removed again
    // has no id yet and is not put here.
    std::vector<DWORD> removed;
    std::vector<Country> countries;
    // Index into `locations`, and at the same time the index in the list control; -1 when there is
    // none. It must be brought up to date after each change of the vector, since it is used there
    // without a range check.
    int selected = -1;
    bool filling = false;  // the dialog sets its own fields: no edits to take
};

// Built once, on the first call, and shared by later dialogs. Neither combo box has CBS_SORT, so
// entries keep the order in which they were added and a list index can be used directly as a
// vector index.
const DialogTemplate& dialog_template() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = "Dialing Properties";
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
        d.cx = 260;
        d.cy = 200;
        const DWORD edit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
        d.items = {
            {IDC_STATIC, WC_STATIC, "I am dialing from:", SS_LEFT},
            {kLocationList, WC_COMBOBOX, "", WS_TABSTOP | CBS_DROPDOWNLIST},
            {kNew, WC_BUTTON, "&New", WS_TABSTOP | BS_PUSHBUTTON},
            {kRemove, WC_BUTTON, "&Remove", WS_TABSTOP | BS_PUSHBUTTON},
            {IDC_STATIC, WC_STATIC, "Location name:", SS_LEFT},
            {kName, WC_EDIT, "", edit},
            {IDC_STATIC, WC_STATIC, "Country:", SS_LEFT},
            {kCountry, WC_COMBOBOX, "", WS_TABSTOP | CBS_DROPDOWNLIST},
            {IDC_STATIC, WC_STATIC, "Area code:", SS_LEFT},
            {kAreaCode, WC_EDIT, "", edit},
            {IDC_STATIC, WC_STATIC, "To access an outside line, for local calls dial:", SS_LEFT},
            {kOutside, WC_EDIT, "", edit},
            {IDC_STATIC, WC_STATIC, "for long distance calls dial:", SS_LEFT},
            {kLongDistance, WC_EDIT, "", edit},
            {kTone, WC_BUTTON, "&Tone dialing", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
            {kPulse, WC_BUTTON, "&Pulse dialing", BS_AUTORADIOBUTTON},
            {IDOK, WC_BUTTON, "OK", WS_TABSTOP | BS_DEFPUSHBUTTON},
            {IDCANCEL, WC_BUTTON, "Cancel", WS_TABSTOP | BS_PUSHBUTTON},
        };
        return d;
    }();
    return t;
}

// Reads at most 255 characters plus the terminator; a longer text is cut there.
std::string item_text(HWND dialog, int id) {
    char text[256] = {};
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

// Rebuilds the list from the vector, so changes to names or entries must be in `s` before the
// call. CB_SETCURSEL sends no CBN_SELCHANGE, so a refill does not come back into dialog_proc as a
// user's choice.
void fill_list(HWND dialog, DialogState& s) {
    SendDlgItemMessage(dialog, kLocationList, CB_RESETCONTENT, 0, 0);
    for (const Location& l : s.locations)
        SendDlgItemMessage(dialog, kLocationList, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(l.name.c_str()));
    // With `selected` at -1 this clears the selection, and the next line disables "Remove".
    SendDlgItemMessage(dialog, kLocationList, CB_SETCURSEL, static_cast<WPARAM>(s.selected), 0);
    EnableWindow(GetDlgItem(dialog, kRemove), s.selected >= 0);
}

// Shows the selected location's fields.
void show_selected(HWND dialog, DialogState& s) {
    // SetDlgItemText makes an edit field send EN_CHANGE at once, while the later fields still show
    // the previous location. Without this flag take_fields would write that mixture into the newly
    // selected location.
    s.filling = true;
    const bool any = s.selected >= 0;
    // Without a selection the fields show a default Location and are disabled further down, so the
    // default is never edited.
    const Location blank;
    const Location& l = any ? s.locations[static_cast<std::size_t>(s.selected)] : blank;
    SetDlgItemText(dialog, kName, l.name.c_str());
    SetDlgItemText(dialog, kAreaCode, l.area_code.c_str());
    SetDlgItemText(dialog, kOutside, l.outside_access.c_str());
    SetDlgItemText(dialog, kLongDistance, l.long_distance_access.c_str());
    CheckRadioButton(dialog, kTone, kPulse, l.tone ? kTone : kPulse);
    // Stays -1 when the location's country is not among the known ones, and the box then shows no
    // choice. take_fields leaves the country alone in that case, so an unknown id survives edits
    // of the other fields.
    int country = -1;
    for (std::size_t i = 0; i < s.countries.size(); ++i)
        if (s.countries[i].id == l.country) country = static_cast<int>(i);
    SendDlgItemMessage(dialog, kCountry, CB_SETCURSEL, static_cast<WPARAM>(country), 0);
    for (int id : {kName, kCountry, kAreaCode, kOutside, kLongDistance, kTone, kPulse})
        EnableWindow(GetDlgItem(dialog, id), any);
    s.filling = false;
}

// Takes the fields into the selected location.
void take_fields(HWND dialog, DialogState& s) {
    // Two cases have nothing to take: the dialog is filling the fields itself, or no location is
    // selected and the index below would be -1.
    if (s.filling || s.selected < 0) return;
    // Whichever field changed, the whole set is read again. That works because the controls and
    // the selected location agree before each edit.
    Location& l = s.locations[static_cast<std::size_t>(s.selected)];
    l.name = item_text(dialog, kName);
    l.area_code = item_text(dialog, kAreaCode);
    l.outside_access = item_text(dialog, kOutside);
    l.long_distance_access = item_text(dialog, kLongDistance);
    // Tone is the answer unless pulse is checked, so a pair with neither button checked counts as
    // tone.
    l.tone = IsDlgButtonChecked(dialog, kPulse) != BST_CHECKED;
    // CB_GETCURSEL gives -1 without a selection; the location then keeps the country it had.
    const LRESULT c = SendDlgItemMessage(dialog, kCountry, CB_GETCURSEL, 0, 0);
    if (c >= 0 && static_cast<std::size_t>(c) < s.countries.size())
        l.country = s.countries[static_cast<std::size_t>(c)].id;
}

// Appends a location and selects it. The country is copied from the location selected until now,
// as a new one is likely to be in the same country; the other fields keep their defaults.
// `selected` must be read before it is moved to the new entry.
void add_location(DialogState& s, const char* name) {
    Location l;
    l.name = name;
    if (s.selected >= 0) l.country = s.locations[static_cast<std::size_t>(s.selected)].country;
    s.locations.push_back(l);
    s.selected = static_cast<int>(s.locations.size() - 1);
}

// Writes what the dialog changed; the current location is the one selected.
bool save(DialogState& s, DWORD* current) {
    // `ok &=` rather than `&&` keeps going after a failure: the remaining locations are still
    // deleted or written, and the result is false if one step failed.
    bool ok = true;
    for (DWORD id : s.removed) ok &= delete_location(id);
    // Writing comes before the id is read below, because write_location gives a new location its
    // id through the reference.
    for (Location& l : s.locations) ok &= write_location(l);
    *current = s.selected >= 0 ? s.locations[static_cast<std::size_t>(s.selected)].id : kNoLocation;
    // With no location left there is no id to store, and this write is left out.
    if (*current != kNoLocation) ok &= write_current_location(*current);
    return ok;
}

// Keeps the DialogState current while the user works: edits are taken over as they happen, so
// neither a change of selection nor OK has to collect fields first. Returns TRUE for what it
// handled and FALSE to leave a message to the default handling.
INT_PTR dialog_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* s = reinterpret_cast<DialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (msg == WM_INITDIALOG) {
        // The DialogState arrives once, as the parameter of WM_INITDIALOG, and is kept in
        // DWLP_USER for later messages. Messages before this one find a null pointer there and are
        // turned away below.
        s = reinterpret_cast<DialogState*>(lparam);
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        // The countries have to be in the box before show_selected, which selects one of them by
        // index.
        for (const Country& c : s->countries)
            SendDlgItemMessage(dialog, kCountry, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(c.name.c_str()));
        fill_list(dialog, *s);
        show_selected(dialog, *s);
        return TRUE;
    }
    if (msg != WM_COMMAND || !s) return FALSE;
    // WM_COMMAND carries the control's id in the low word and the notification code in the high
    // word.
    const int id = LOWORD(static_cast<DWORD>(wparam));
    const WORD code = HIWORD(static_cast<DWORD>(wparam));
    switch (id) {
        case kLocationList:
            if (code == CBN_SELCHANGE) {
                // The fields of the location being left were taken at each edit, so the index can
                // simply move on.
                s->selected =
                    static_cast<int>(SendDlgItemMessage(dialog, kLocationList, CB_GETCURSEL, 0, 0));
                show_selected(dialog, *s);
            }
            return TRUE;
        case kName:
            if (code == EN_CHANGE) {
                // The name goes into the vector first, then the list is rebuilt from it, so the
                // list follows the typing. While show_selected fills the field, take_fields does
                // nothing and the refill shows the same names again.
                take_fields(dialog, *s);
                fill_list(dialog, *s);
            }
            return TRUE;
        case kAreaCode:
        case kOutside:
        case kLongDistance:
            if (code == EN_CHANGE) take_fields(dialog, *s);
            return TRUE;
        case kCountry:
            if (code == CBN_SELCHANGE) take_fields(dialog, *s);
            return TRUE;
        case kTone:
        case kPulse:
            // An automatic radio button has already changed its state when BN_CLICKED arrives, so
            // take_fields reads the new choice.
            if (code == BN_CLICKED) take_fields(dialog, *s);
            return TRUE;
        case kNew:
            add_location(*s, "New Location");
            fill_list(dialog, *s);
            show_selected(dialog, *s);
            return TRUE;
        case kRemove:
            if (s->selected >= 0) {
                const auto at = s->locations.begin() + s->selected;
                // The id must be noted before erase makes `at` invalid. Id 0 marks a location that
                // was never stored, for which there is nothing to delete.
                if (at->id) s->removed.push_back(at->id);
                s->locations.erase(at);
                // Selection falls back to the first location, or to -1 when the last one went,
                // which disables the fields and "Remove".
                s->selected = s->locations.empty() ? -1 : 0;
                fill_list(dialog, *s);
                show_selected(dialog, *s);
            }
            return TRUE;
        case IDOK:
        case IDCANCEL:
            // The button's id becomes the result of DialogBoxIndirectParam: 1 for OK, 2 for
            // Cancel. translate_dialog decides by it whether to save.
            EndDialog(dialog, id);
            return TRUE;
        default:
            return FALSE;
    }
}

// Tells the service (when it runs) that the current location changed.
void tell_location(DWORD id) {
    // The answer is not looked at: callers have stored the new current location before this, and a
    // failed notice does not undo it.
    wire::Writer w = app::arguments(wire::Fn::LocationChanged);
    w.u32(id);
    app::request(wire::Fn::LocationChanged, w, {}, false);
}

// Shared by the narrow and wide entry points: checks the arguments, loads the DialogState, runs
// the dialog and saves after OK. Cancel also returns 0, so a caller cannot tell from the result
// whether something was changed.
LONG translate_dialog(HLINEAPP app, DWORD api_version, HWND owner) {
    if (api_version < TAPI_VERSION_1_4 || api_version > TAPI_CURRENT_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    // An application that has not initialised may still show the dialog.
    if (app != 0 && !app::app_known(app, false)) return LINEERR_INVALAPPHANDLE;
    if (owner != 0 && !IsWindow(owner)) return LINEERR_INVALPARAM;
    DialogState s;
    DWORD current = kNoLocation;
    s.locations = read_locations(&current);
    s.countries = read_countries();
    // Preselects the current location. If the stored id matches none, the first is taken; if there
    // are no locations at all, one is added, so the dialog opens with a valid selection.
    for (std::size_t i = 0; i < s.locations.size(); ++i)
        if (s.locations[i].id == current) s.selected = static_cast<int>(i);
    if (s.selected < 0 && !s.locations.empty()) s.selected = 0;
    if (s.locations.empty()) add_location(s, "My Location");
    const INT_PTR r = DialogBoxIndirectParam(0, &dialog_template(), owner, dialog_proc,
                                             reinterpret_cast<LPARAM>(&s));
    // DialogBoxIndirectParam reports failure as 0 or -1, which both lie below the button ids.
    if (r <= 0) return LINEERR_OPERATIONFAILED;
    if (r != IDOK) return 0;
    DWORD chosen = kNoLocation;
    if (!save(s, &chosen)) return LINEERR_OPERATIONFAILED;
    // Pressing OK with the same location selected sends no notice, even when its fields were
    // edited: with current 3 and chosen 3 the service hears nothing.
    if (chosen != current) tell_location(chosen);
    return 0;
}

// Appends a text with its terminator to a structure's variable part when it
// fits; `needed` counts it in any case.
struct Appender {
    BYTE* base;
    DWORD total;
    DWORD used;
    DWORD needed;
    void text(const std::string& s, DWORD* size, DWORD* offset) {
        // The size includes the terminator. With total 100 and used 90, "Office" takes 7 bytes and
        // fits, giving 97. "Germany" takes 8, would reach 105 and is left out with size and offset
        // 0. "30" takes 3 and still fits, up to exactly 100. `needed` grew by 18 in all.
        const auto n = static_cast<DWORD>(s.size() + 1);
        needed += n;
        if (used + n > total) {
            *size = 0;
            *offset = 0;
            return;
        }
        std::memcpy(base + used, s.c_str(), n);
        *size = n;
        *offset = used;
        used += n;
    }
};

}  // namespace

// The device and the address are not used; the dialog is the same for every device.
extern "C" LONG lineTranslateDialog(HLINEAPP app, DWORD, DWORD api_version, HWND owner, LPCSTR) {
    return translate_dialog(app, api_version, owner);
}

extern "C" LONG lineTranslateDialogA(HLINEAPP app, DWORD device, DWORD api_version, HWND owner,
                                     LPCSTR address) {
    return lineTranslateDialog(app, device, api_version, owner, address);
}

// Goes to translate_dialog directly: the address is ignored, so there is no wide text to convert.
extern "C" LONG lineTranslateDialogW(HLINEAPP app, DWORD, DWORD api_version, HWND owner, LPCWSTR) {
    return translate_dialog(app, api_version, owner);
}

extern "C" LONG lineSetCurrentLocation(HLINEAPP app, DWORD location) {
    if (app != 0 && !app::app_known(app, false)) return LINEERR_INVALAPPHANDLE;
    // The id must belong to a stored location, so an unknown one is refused before the store is
    // touched.
    const std::vector<Location> all = read_locations(nullptr);
    if (std::none_of(all.begin(), all.end(), [&](const Location& l) { return l.id == location; }))
        return LINEERR_INVALLOCATION;
    if (!write_current_location(location)) return LINEERR_OPERATIONFAILED;
    tell_location(location);
    return 0;
}

extern "C" LONG lineGetTranslateCaps(HLINEAPP app, DWORD api_version, LPLINETRANSLATECAPS caps) {
    if (api_version < TAPI_VERSION_1_4 || api_version > TAPI_CURRENT_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (app != 0 && !app::app_known(app, false)) return LINEERR_INVALAPPHANDLE;
    if (!caps) return LINEERR_INVALPOINTER;
    const DWORD total = caps->dwTotalSize;
    if (total < sizeof(LINETRANSLATECAPS)) return LINEERR_STRUCTURETOOSMALL;
    DWORD current = kNoLocation;
    const std::vector<Location> all = read_locations(&current);
    const std::vector<Country> countries = read_countries();
    auto* base = reinterpret_cast<BYTE*>(caps);
    // The first three DWORDs are the total, needed and used sizes. They are spared here: the total
    // belongs to the caller, and the other two are set at the end.
    std::memset(base + 12, 0, sizeof(LINETRANSLATECAPS) - 12);
    // The entries first (all or none), then their texts.
    const DWORD list_size = static_cast<DWORD>(all.size() * sizeof(LINELOCATIONENTRY));
    // `used` starts behind the fixed part, while `needed` already counts the list as well, whether
    // or not it will fit.
    Appender a{base, total, sizeof(LINETRANSLATECAPS),
               static_cast<DWORD>(sizeof(LINETRANSLATECAPS)) + list_size};
    // The count and the current id are in the fixed part and are given even when the list does not
    // fit. A dwLocationListSize of 0 with a count above 0 tells the caller to come back with
    // dwNeededSize bytes.
    caps->dwNumLocations = static_cast<DWORD>(all.size());
    caps->dwCurrentLocationID = current;
    if (a.used + list_size <= total) {
        caps->dwLocationListSize = list_size;
        caps->dwLocationListOffset = a.used;
        // Space for the complete list is set aside before the first text, so that the texts land
        // behind it.
        const DWORD at = a.used;
        a.used += list_size;
        for (std::size_t i = 0; i < all.size(); ++i) {
            LINELOCATIONENTRY e{};
            const Location& l = all[i];
            e.dwPermanentLocationID = l.id;
            e.dwCountryID = l.country;
            // The country's id serves as its code unless the country table below knows better.
            e.dwCountryCode = l.country;
            for (const Country& c : countries)
                if (c.id == l.country) e.dwCountryCode = c.code;
            e.dwOptions = l.tone ? 0 : LINELOCATIONOPTION_PULSEDIAL;
            a.text(l.name, &e.dwLocationNameSize, &e.dwLocationNameOffset);
            a.text(l.area_code, &e.dwCityCodeSize, &e.dwCityCodeOffset);
            a.text(l.outside_access, &e.dwLocalAccessCodeSize, &e.dwLocalAccessCodeOffset);
            a.text(l.long_distance_access, &e.dwLongDistanceAccessCodeSize,
                   &e.dwLongDistanceAccessCodeOffset);
            // Copied last, when the text calls have put their sizes and offsets into the entry.
            std::memcpy(base + at + i * sizeof e, &e, sizeof e);
        }
    } else {
        // Counts what the text calls would have counted; the 4 stands for the four terminators. A
        // location "Office", "30", "0", "00" needs 6 + 2 + 1 + 2 + 4 = 15 bytes.
        for (const Location& l : all)
            a.needed +=
                static_cast<DWORD>(l.name.size() + l.area_code.size() + l.outside_access.size() +
                                   l.long_distance_access.size() + 4);
    }
    caps->dwNeededSize = a.needed;
    caps->dwUsedSize = a.used;
    return 0;
}

extern "C" LONG lineGetCountry(DWORD country_id, DWORD api_version, LPLINECOUNTRYLIST list) {
    if (api_version < TAPI_VERSION_1_4 || api_version > TAPI_CURRENT_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (!list) return LINEERR_INVALPOINTER;
    const DWORD total = list->dwTotalSize;
    if (total < sizeof(LINECOUNTRYLIST)) return LINEERR_STRUCTURETOOSMALL;
    std::vector<Country> countries = read_countries();
    // Id 0 asks for the whole table. Another id keeps just its own country, and an unknown one
    // returns before the caller's buffer is changed.
    if (country_id != 0) {
        std::erase_if(countries, [&](const Country& c) { return c.id != country_id; });
        if (countries.empty()) return LINEERR_INVALCOUNTRYCODE;
    }
    auto* base = reinterpret_cast<BYTE*>(list);
    std::memset(base + 12, 0, sizeof(LINECOUNTRYLIST) - 12);
    const DWORD list_size = static_cast<DWORD>(countries.size() * sizeof(LINECOUNTRYENTRY));
    Appender a{base, total, sizeof(LINECOUNTRYLIST),
               static_cast<DWORD>(sizeof(LINECOUNTRYLIST)) + list_size};
    if (a.used + list_size <= total) {
        // Unlike the location count, this one is set only when the list fits; otherwise it stays 0
        // and dwNeededSize tells the size to offer.
        list->dwNumCountries = static_cast<DWORD>(countries.size());
        list->dwCountryListSize = list_size;
        list->dwCountryListOffset = a.used;
        const DWORD at = a.used;
        a.used += list_size;
        for (std::size_t i = 0; i < countries.size(); ++i) {
            const Country& c = countries[i];
            LINECOUNTRYENTRY e{};
            e.dwCountryID = c.id;
            e.dwCountryCode = c.code;
            e.dwNextCountryID = i + 1 < countries.size() ? countries[i + 1].id : 0;
            a.text(c.name, &e.dwCountryNameSize, &e.dwCountryNameOffset);
            a.text(c.same_area_rule, &e.dwSameAreaRuleSize, &e.dwSameAreaRuleOffset);
            a.text(c.long_distance_rule, &e.dwLongDistanceRuleSize, &e.dwLongDistanceRuleOffset);
            a.text(c.international_rule, &e.dwInternationalRuleSize, &e.dwInternationalRuleOffset);
            std::memcpy(base + at + i * sizeof e, &e, sizeof e);
        }
    } else {
        // Same sum as the text calls make, with four terminators for each country.
        for (const Country& c : countries)
            a.needed +=
                static_cast<DWORD>(c.name.size() + c.same_area_rule.size() +
                                   c.long_distance_rule.size() + c.international_rule.size() + 4);
    }
    list->dwNeededSize = a.needed;
    list->dwUsedSize = a.used;
    return 0;
}
