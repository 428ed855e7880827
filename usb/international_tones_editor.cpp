/*
 * Lets the user edit call-progress tones in a modal dialog whose tree has countries, their tones
 * and each tone's pulses. At start the registry is read into a vector of countries and the tree is
 * built beside it. A change of selection then decides which boxes are filled and which controls
 * can be used, and the buttons change memory and tree together. A country item carries its vector
 * index, but tones and pulses are found by position, so their order in tree and vectors must stay
 * equal. Edits reach the registry only on closing, and only for countries marked as changed.
 */
#include "usb/international_tones_editor.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "usb/editor_support.h"
#include "usb/international_tones.h"
#include "usb/library.h"
#include "usb/registry_values.h"
#include "usb/tapi_location.h"

namespace mv::kdxusb {

namespace {

enum Id : int {
    kNew = 1019,
    kTree = 1027,
    kDelete = 1022,
    kUpdate = 1020,
    kPreview = 1018,
    // Escape sends IDCANCEL with a code equal to BN_CLICKED, so it ends the dialog through the
    // same branch of command() as the Close button.
    kClose = IDCANCEL,
    kToneGroup = 1040,
    kName = 1023,
    kNameLabel = 1008,
    kClass = 1031,
    kClassLabel = 1032,
    kSubClass = 1033,
    kSubClassLabel = 1034,
    kElementGroup = 1041,
    kFrequency1 = 1026,
    kFrequency2 = 1036,
    kFrequency3 = 1037,
    kFrequency1Label = 1004,
    kFrequency2Label = 1005,
    kFrequency3Label = 1006,
    kOn = 1024,
    kOnLabel = 1001,
    kOff = 1025,
    kOffLabel = 1002,
    kUnits = 1003,
};

// Indexes into the image list that init() builds, so the order here must be that of the ids given
// to make_pictures().
enum Picture : int { kRootPicture, kCountryPicture, kTonePicture, kPulsePicture };

// These two limits are checked only when an item is added. Loading is bounded by kMaxTones and
// kMaxTonePulses instead, so a longer stored list keeps its items and just accepts no more.
constexpr std::size_t kEditorMaxTones = 63;
constexpr std::size_t kEditorMaxPulses = 15;
// Lower bound that update() puts on the On duration. The Off duration has no such floor and may be
// 0.
constexpr DWORD kMinOnMs = 64;
constexpr WORD kNewToneClass = 104;

struct EditorPulse {
    DWORD frequency[3] = {0, 0, 0};
    DWORD on_ms = 0, off_ms = 0;
};

// The position of a tone in its country's vector is also the number in its registry value names
// and its position under the country in the tree.
struct EditorTone {
    std::string name;
    WORD tone_class = 0;
    BYTE sub_class = 0;
    std::vector<EditorPulse> pulses;
};

struct EditorCountry {
    TapiCountry country;
    std::vector<EditorTone> tones;
    // Set by new_item(), delete_item() and update(); destroy() writes no country without it.
    bool changed = false;
};

DialogTemplate dialog_template() {
    DialogTemplate t;
    t.caption = kInternationalTonesCaption;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    t.cx = 360;
    t.cy = 230;
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
    // ES_NUMBER keeps typing to digits, which suits the unsigned reading in update(). The range is
    // checked there, not here.
    const DWORD number = ES_NUMBER | WS_BORDER | WS_TABSTOP;
    t.items = {
        {kNew, WC_BUTTON, "&New Sub Item", button, 0, 175, 7, 75, 14},
        {kTree, WC_TREEVIEW, "",
         TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP | WS_BORDER |
             WS_TABSTOP,
         0, 7, 7, 160, 216},
        {kDelete, WC_BUTTON, "&Delete Item", button, 0, 258, 7, 75, 14},
        {kUpdate, WC_BUTTON, "&Update", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 175, 209, 55, 14},
        {kPreview, WC_BUTTON, "&Preview ...", button, 0, 236, 209, 55, 14},
        {kClose, WC_BUTTON, "&Close", button, 0, 297, 209, 55, 14},
        {kToneGroup, WC_BUTTON, "Tone", BS_GROUPBOX, 0, 175, 26, 178, 72},
        {kNameLabel, WC_STATIC, "Name:", SS_LEFT, 0, 181, 38, 50, 8},
        {kName, WC_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 235, 36, 112, 12},
        {kClassLabel, WC_STATIC, "Class:", SS_LEFT, 0, 181, 56, 50, 8},
        {kClass, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 0, 235, 54, 112, 100},
        {kSubClassLabel, WC_STATIC, "Sub Class:", SS_LEFT, 0, 181, 76, 50, 8},
        {kSubClass, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 0, 235, 74, 112, 100},
        {kElementGroup, WC_BUTTON, "Tone Element", BS_GROUPBOX, 0, 175, 102, 178, 100},
        {kFrequency1Label, WC_STATIC, "Frequency 1:*", SS_LEFT, 0, 181, 114, 60, 8},
        {kFrequency1, WC_EDIT, "", number, 0, 245, 112, 40, 12},
        {kFrequency2Label, WC_STATIC, "Frequency 2:*", SS_LEFT, 0, 181, 128, 60, 8},
        {kFrequency2, WC_EDIT, "", number, 0, 245, 126, 40, 12},
        {kFrequency3Label, WC_STATIC, "Frequency 3:*", SS_LEFT, 0, 181, 142, 60, 8},
        {kFrequency3, WC_EDIT, "", number, 0, 245, 140, 40, 12},
        {kOnLabel, WC_STATIC, "On Duration:**", SS_LEFT, 0, 181, 156, 60, 8},
        {kOn, WC_EDIT, "", number, 0, 245, 154, 40, 12},
        {kOffLabel, WC_STATIC, "Off Duration:**", SS_LEFT, 0, 181, 170, 60, 8},
        {kOff, WC_EDIT, "", number, 0, 245, 168, 40, 12},
        {kUnits, WC_STATIC, "* = Hertz, ** = 1/1000 second", SS_LEFT, 0, 181, 186, 160, 8},
    };
    return t;
}

std::string pulse_text(const EditorPulse& p) {
    // The text always fits: five 32-bit numbers take at most 50 characters, the fixed text 27 and
    // the terminator 1, which makes 78. A new pulse reads "1000Hz + 0Hz + 0Hz, 500ms On, 500ms
    // Off".
    char buf[96];
    std::snprintf(buf, sizeof buf, "%uHz + %uHz + %uHz, %ums On, %ums Off",
                  static_cast<unsigned>(p.frequency[0]), static_cast<unsigned>(p.frequency[1]),
                  static_cast<unsigned>(p.frequency[2]), static_cast<unsigned>(p.on_ms),
                  static_cast<unsigned>(p.off_ms));
    return buf;
}

// Reads tone number t with its pulses. A missing value becomes an empty name or 0, so a partly
// filled key still gives a usable tone and the numbering of the following ones is not disturbed.
EditorTone read_tone(HKEY key, int t) {
    EditorTone tone;
    tone.name = reg::read_text(key, reg::name("ToneName%02d", t), kToneNameMax).value_or("");
    tone.tone_class =
        static_cast<WORD>(reg::read_dword(key, reg::name("ToneClass%02d", t)).value_or(0));
    tone.sub_class =
        static_cast<BYTE>(reg::read_dword(key, reg::name("ToneSubClass%02d", t)).value_or(0));
    // The count is cut to its low byte before the cap is applied, so a stored 260 counts as 4. The
    // cap bounds the reads below whatever the registry holds.
    const std::size_t n = std::min<std::size_t>(
        static_cast<BYTE>(reg::read_dword(key, reg::name("ToneNumPulses%02d", t)).value_or(0)),
        kMaxTonePulses);
    for (std::size_t i = 0; i < n; ++i) {
        const int p = static_cast<int>(i);
        EditorPulse pulse;
        // Tones and pulses are numbered from 0 in the value names but frequencies from 1:
        // frequency[0] of the first pulse of tone 3 is "Tone03Pulse00Frequency1". write_country()
        // must use the same names.
        for (int f = 0; f < 3; ++f)
            pulse.frequency[f] = static_cast<WORD>(
                reg::read_dword(key, reg::name("Tone%02dPulse%02dFrequency%d", t, p, f + 1))
                    .value_or(0));
        pulse.on_ms =
            reg::read_dword(key, reg::name("Tone%02dPulse%02dOnDuration", t, p)).value_or(0);
        pulse.off_ms =
            reg::read_dword(key, reg::name("Tone%02dPulse%02dOffDuration", t, p)).value_or(0);
        tone.pulses.push_back(pulse);
    }
    return tone;
}

// Writes the whole country under the names that read_tone() reads. Nothing here removes values
// numbered past the new counts; they are harmless to the loader because it stops at NumTones and
// ToneNumPulses.
void write_country(const EditorCountry& c) {
    // The code becomes one component of the key path, so a code that is not a single key name is
    // skipped. init() applies the same test before reading.
    if (!reg::is_single_key_name(c.country.code)) return;
    reg::Key key(reg::create(std::string(kInternationalTonesKey) + "\\" + c.country.code));
    if (!key) return;
    reg::write_text(key.get(), "Name", c.country.name);
    reg::write_dword(key.get(), "NumTones", static_cast<DWORD>(c.tones.size()));
    for (std::size_t i = 0; i < c.tones.size(); ++i) {
        const int t = static_cast<int>(i);
        const EditorTone& tone = c.tones[i];
        reg::write_text(key.get(), reg::name("ToneName%02d", t), tone.name);
        reg::write_dword(key.get(), reg::name("ToneClass%02d", t), tone.tone_class);
        reg::write_dword(key.get(), reg::name("ToneSubClass%02d", t), tone.sub_class);
        reg::write_dword(key.get(), reg::name("ToneNumPulses%02d", t),
                         static_cast<DWORD>(tone.pulses.size()));
        for (std::size_t k = 0; k < tone.pulses.size(); ++k) {
            const int p = static_cast<int>(k);
            const EditorPulse& pulse = tone.pulses[k];
            for (int f = 0; f < 3; ++f)
                reg::write_dword(key.get(), reg::name("Tone%02dPulse%02dFrequency%d", t, p, f + 1),
                                 pulse.frequency[f]);
            reg::write_dword(key.get(), reg::name("Tone%02dPulse%02dOnDuration", t, p),
                             pulse.on_ms);
            reg::write_dword(key.get(), reg::name("Tone%02dPulse%02dOffDuration", t, p),
                             pulse.off_ms);
        }
    }
    // Asks for the key to be put on disk now instead of at the system's next lazy write.
    RegFlushKey(key.get());
}

// At namespace scope and not in the object, so that a second editor in the process is handed the
// same slot as the first.
EditorSlot g_slot;

// No handler remembers a place between events: each asks the tree for its selection and turns it
// into vector indexes with place_of(). The countries_ vector grows only in init() and is emptied
// only in destroy(), so pointers to its elements hold during every handler in between.
class InternationalTonesEditor : public EditorDialog {
  public:
    InternationalTonesEditor() : EditorDialog(g_slot) {}

  private:
    // Where a tree item stands. The order of the kinds matters, since place_of() computes them
    // from the depth, and an index of -1 means that the item has no such level.
    struct Place {
        enum Kind { None, Root, Country, Tone, Pulse } kind = None;
        int country = -1, tone = -1, pulse = -1;
    };

    void init() override;
    void destroy() override;
    HTREEITEM insert_tone(HTREEITEM country, const EditorTone& tone);
    Place place_of(HTREEITEM item);
    EditorCountry* country_at(const Place& at);
    EditorTone* tone_at(const Place& at);
    EditorPulse* pulse_at(const Place& at);
    void selected();
    void fill_sub_classes(WORD value);
    void command(int id, int code) override;
    void notice(const NMHDR& header, LPARAM l) override;
    void typed(int id);
    void new_item();
    void delete_item();
    void update();

    HWND tree_ = 0;
    HIMAGELIST pictures_ = 0;
    // In the order of tapi_countries(), not in the sorted order that the tree shows.
    std::vector<EditorCountry> countries_;
};

// The input boxes that are disabled together before a selection enables those of its own kind.
constexpr int kFields[] = {kName,       kClass,      kSubClass, kFrequency1,
                           kFrequency2, kFrequency3, kOn,       kOff};

// The tree also sends this notice when the program moves the selection. new_item() relies on that
// to have the boxes filled for the item it has just added.
void InternationalTonesEditor::notice(const NMHDR& header, LPARAM) {
    if (header.idFrom == kTree && header.code == TVN_SELCHANGED) selected();
}

void InternationalTonesEditor::init() {
    WaitCursor wait;
    tree_ = GetDlgItem(dialog_, kTree);
    enable(dialog_, {kDelete, kPreview, kUpdate}, false);
    for (int id : kFields) enable(dialog_, id, false);
    SendDlgItemMessage(dialog_, kName, EM_LIMITTEXT, kToneNameMax, 0);
    // Five digits allow up to 99999 ms to be typed. The limit does not cut text set by the
    // program, so a longer stored duration is still shown whole.
    SendDlgItemMessage(dialog_, kOn, EM_LIMITTEXT, 5, 0);
    SendDlgItemMessage(dialog_, kOff, EM_LIMITTEXT, 5, 0);
    pictures_ = make_pictures({108, 122, 125, 106});
    SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(pictures_));
    HTREEITEM root = tree_insert(tree_, TVI_ROOT, "Intrnational Tones", kRootPicture);
    for (const TapiCountry& c : tapi_countries()) {
        char text[96];
        // A long name is cut to the buffer in the tree only; countries_ keeps the full name, which
        // is the one written back.
        std::snprintf(text, sizeof text, "%s [ %s ]", c.name.c_str(), c.code.c_str());
        // The size before the push is the index that the country is about to get: 0 for the first,
        // 1 for the second. The item keeps this number when the sort below moves it, and
        // place_of() reads it back.
        tree_insert(tree_, root, text, kCountryPicture, static_cast<LPARAM>(countries_.size()));
        countries_.push_back(EditorCountry{c, {}, false});
    }
    SendMessage(tree_, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(root));
    SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    for (const ToneClass& c : tone_classes()) {
        // Each class value is kept as item data, because the list index says nothing about it.
        // selected() searches by this value and update() reads it back.
        LRESULT at =
            SendDlgItemMessage(dialog_, kClass, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.name));
        SendDlgItemMessage(dialog_, kClass, CB_SETITEMDATA, static_cast<WPARAM>(at), c.value);
    }
    SendDlgItemMessage(dialog_, kClass, CB_SETCURSEL, 0, 0);
    // Walks the countries in sorted order, so the matching vector element must be taken from the
    // item's stored index and not from a running count.
    for (HTREEITEM item = reinterpret_cast<HTREEITEM>(
             SendMessage(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
         item; item = reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_NEXT,
                                                              reinterpret_cast<LPARAM>(item)))) {
        EditorCountry& c = countries_[static_cast<std::size_t>(tree_param(tree_, item))];
        if (!reg::is_single_key_name(c.country.code)) continue;
        reg::Key key(reg::open(std::string(kInternationalTonesKey) + "\\" + c.country.code));
        // A country without a key stays in the tree with no tones; its key is made only if the
        // country is changed.
        if (!key) continue;
        // The cap comes before the cast to int: a stored 0xFFFFFFFF gives kMaxTones, whereas
        // casting first would give -1 and load nothing.
        const int n = static_cast<int>(
            std::min<DWORD>(reg::read_dword(key.get(), "NumTones").value_or(0), kMaxTones));
        for (int t = 0; t < n; ++t) {
            // The push and the tree insertion go in step, which gives tone t position t in both.
            c.tones.push_back(read_tone(key.get(), t));
            insert_tone(item, c.tones.back());
        }
    }
}

// Saves and then takes the dialog's state down. The saving must come first, since the vector is
// cleared at the end.
void InternationalTonesEditor::destroy() {
    WaitCursor wait;
    for (const EditorCountry& c : countries_)
        if (c.changed) write_country(c);
    // The tree does not own its image list, so it is detached before the list is destroyed;
    // otherwise the tree could still draw with a dead handle.
    SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    ImageList_Destroy(pictures_);
    pictures_ = 0;
    // From here country_at() finds every index out of range and answers null, so a late notice
    // from the tree cannot reach a removed country.
    countries_.clear();
}

// Adds a tone and its pulses in vector order. The items carry no index of their own, which is why
// their order must not be changed by sorting.
HTREEITEM InternationalTonesEditor::insert_tone(HTREEITEM country, const EditorTone& tone) {
    HTREEITEM item = tree_insert(tree_, country, tone.name, kTonePicture);
    for (const EditorPulse& p : tone.pulses) tree_insert(tree_, item, pulse_text(p), kPulsePicture);
    return item;
}

InternationalTonesEditor::Place InternationalTonesEditor::place_of(HTREEITEM item) {
    const TreePlace t = tree_place(tree_, item);
    Place p;
    // The kinds follow the depth by one: 0 gives Root (1), 1 Country (2), 2 Tone (3) and 3 Pulse
    // (4). Any other depth leaves None.
    if (t.depth >= 0 && t.depth <= 3) p.kind = static_cast<Place::Kind>(t.depth + 1);
    if (t.depth < 1) return p;
    HTREEITEM country = item;
    while (tree_depth(tree_, country) > 1) country = tree_parent(tree_, country);
    p.country = static_cast<int>(tree_param(tree_, country));
    p.tone = t.at(1);
    p.pulse = t.at(2);
    return p;
}

// The three lookups build on each other, and each checks its own index, so a place that lacks a
// level or no longer fits the data gives null.
EditorCountry* InternationalTonesEditor::country_at(const Place& at) {
    if (at.country < 0 || at.country >= static_cast<int>(countries_.size())) return nullptr;
    return &countries_[static_cast<std::size_t>(at.country)];
}

// The pointer leads into the country's vector: adding or erasing a tone there makes it invalid.
EditorTone* InternationalTonesEditor::tone_at(const Place& at) {
    EditorCountry* c = country_at(at);
    if (!c || at.tone < 0 || at.tone >= static_cast<int>(c->tones.size())) return nullptr;
    return &c->tones[static_cast<std::size_t>(at.tone)];
}

EditorPulse* InternationalTonesEditor::pulse_at(const Place& at) {
    EditorTone* t = tone_at(at);
    if (!t || at.pulse < 0 || at.pulse >= static_cast<int>(t->pulses.size())) return nullptr;
    return &t->pulses[static_cast<std::size_t>(at.pulse)];
}

// The list is emptied before the lookup, so an unknown class leaves no sub classes of an earlier
// one behind. No item is selected here; selected() picks the stored value and command() the first
// entry.
void InternationalTonesEditor::fill_sub_classes(WORD value) {
    SendDlgItemMessage(dialog_, kSubClass, CB_RESETCONTENT, 0, 0);
    const ToneClass* c = tone_class(value);
    if (!c) return;
    for (const ToneSubClass& s : c->sub_classes) {
        LRESULT at = SendDlgItemMessage(dialog_, kSubClass, CB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(s.name));
        SendDlgItemMessage(dialog_, kSubClass, CB_SETITEMDATA, static_cast<WPARAM>(at), s.value);
    }
}

// The list item whose data is `value`, or -1.
int item_with_data(HWND dialog, int id, LPARAM value) {
    LRESULT n = SendDlgItemMessage(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
        if (SendDlgItemMessage(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value)
            return static_cast<int>(i);
    return -1;
}

// Shows the selected item. Everything is cleared and disabled first, so that each case below only
// has to turn on what it needs and a null lookup leaves the dialog blank. Update stays off until
// the user edits something.
void InternationalTonesEditor::selected() {
    for (int id : {kName, kFrequency1, kFrequency2, kFrequency3, kOn, kOff}) fill(id, "");
    SendDlgItemMessage(dialog_, kClass, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendDlgItemMessage(dialog_, kSubClass, CB_RESETCONTENT, 0, 0);
    for (int id : kFields) enable(dialog_, id, false);
    enable(dialog_, {kNew, kPreview, kDelete, kUpdate}, false);
    Place at = place_of(tree_selection(tree_));
    switch (at.kind) {
        case Place::Country:
            enable(dialog_, kNew, true);
            break;
        case Place::Tone: {
            const EditorTone* tone = tone_at(at);
            if (!tone) break;
            fill(kName, tone->name);
            // A stored class that is not in the list gives -1, which clears the selection.
            // update() then finds nothing selected and keeps the stored value, so renaming such a
            // tone does not alter its class.
            SendDlgItemMessage(
                dialog_, kClass, CB_SETCURSEL,
                static_cast<WPARAM>(item_with_data(dialog_, kClass, tone->tone_class)), 0);
            fill_sub_classes(tone->tone_class);
            SendDlgItemMessage(
                dialog_, kSubClass, CB_SETCURSEL,
                static_cast<WPARAM>(item_with_data(dialog_, kSubClass, tone->sub_class)), 0);
            // New is on here as well, because on a tone it adds a pulse. A pulse has no children,
            // so its case leaves New off.
            enable(dialog_, {kName, kClass, kSubClass, kNew, kDelete}, true);
            enable(dialog_, kPreview, library().is_open());
            break;
        }
        case Place::Pulse: {
            const EditorPulse* p = pulse_at(at);
            if (!p) break;
            fill(kOn, std::to_string(p->on_ms));
            fill(kOff, std::to_string(p->off_ms));
            fill(kFrequency1, std::to_string(p->frequency[0]));
            fill(kFrequency2, std::to_string(p->frequency[1]));
            fill(kFrequency3, std::to_string(p->frequency[2]));
            enable(dialog_, {kOn, kOff, kFrequency1, kFrequency2, kFrequency3, kDelete}, true);
            break;
        }
        default:
            break;
    }
}

void InternationalTonesEditor::command(int id, int code) {
    switch (id) {
        case kNew:
            if (code == BN_CLICKED) new_item();
            break;
        case kDelete:
            if (code == BN_CLICKED) delete_item();
            break;
        case kUpdate:
            if (code == BN_CLICKED) update();
            break;
        case kClose:
            if (code == BN_CLICKED) EndDialog(dialog_, 0);
            break;
        case kClass:
            // A combo box sends this only for the user's choice, not for CB_SETCURSEL, so filling
            // the boxes in selected() does not come through here.
            if (code == CBN_SELCHANGE) {
                LRESULT sel = SendDlgItemMessage(dialog_, kClass, CB_GETCURSEL, 0, 0);
                if (sel < 0) break;
                fill_sub_classes(static_cast<WORD>(SendDlgItemMessage(
                    dialog_, kClass, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0)));
                // The old sub class belongs to the old class, so the first of the new list is
                // proposed. Setting it sends no notice, hence Update is enabled explicitly on the
                // next line.
                SendDlgItemMessage(dialog_, kSubClass, CB_SETCURSEL, 0, 0);
                enable(dialog_, kUpdate, true);
            }
            break;
        case kSubClass:
            if (code == CBN_SELCHANGE) enable(dialog_, kUpdate, true);
            break;
        case kName:
        case kFrequency1:
        case kFrequency2:
        case kFrequency3:
        case kOn:
        case kOff:
            if (code == EN_CHANGE) typed(id);
            break;
        default:
            break;
    }
}

void InternationalTonesEditor::typed(int id) {
    // An edit box sends EN_CHANGE for text set by the program too. Without this test, merely
    // selecting an item would enable Update.
    if (filling()) return;
    auto has = [&](int box) { return !item_text(dialog_, box).empty(); };
    // Update needs the name, both durations, or the frequencies without a gap: a change in box 3
    // counts only when boxes 1 and 2 hold text. Clearing a box does not disable Update again;
    // update() copes with empty boxes itself.
    bool ready = false;
    switch (id) {
        case kName:
            ready = has(kName);
            break;
        case kOn:
        case kOff:
            ready = has(kOn) && has(kOff);
            break;
        case kFrequency1:
            ready = has(kFrequency1);
            break;
        case kFrequency2:
            ready = has(kFrequency1) && has(kFrequency2);
            break;
        case kFrequency3:
            ready = has(kFrequency1) && has(kFrequency2) && has(kFrequency3);
            break;
        default:
            break;
    }
    if (ready) enable(dialog_, kUpdate, true);
}

// Adds a tone to a selected country or a pulse to a selected tone. New goes off at once, and comes
// back through selected() if the newly selected item allows children.
void InternationalTonesEditor::new_item() {
    enable(dialog_, kNew, false);
    HTREEITEM sel = tree_selection(tree_);
    Place at = place_of(sel);
    EditorCountry* country = country_at(at);
    if (!country) return;
    country->changed = true;
    if (at.kind == Place::Country) {
        // With 62 tones one more is accepted and becomes number 62, counted from 0; with 63 the
        // request is refused.
        if (country->tones.size() >= kEditorMaxTones) {
            warn(dialog_, "No more Tones available.", kInternationalTonesCaption);
            return;
        }
        EditorTone tone;
        tone.name = "New Tone";
        tone.tone_class = kNewToneClass;
        // The vector grows before the tree selection moves, because selecting the item runs
        // selected(), which looks the new tone up by its position.
        country->tones.push_back(tone);
        tree_select(tree_, insert_tone(sel, tone));
        return;
    }
    EditorTone* tone = tone_at(at);
    // The kind must be tested too, since tone_at() also finds a tone for a selected pulse, namely
    // the one that holds it.
    if (at.kind != Place::Tone || !tone) return;
    if (tone->pulses.size() >= kEditorMaxPulses) {
        warn(dialog_, "No more pulses available.", kInternationalTonesCaption);
        return;
    }
    EditorPulse pulse;
    pulse.frequency[0] = 1000;
    pulse.on_ms = 500;
    pulse.off_ms = 500;
    tone->pulses.push_back(pulse);
    tree_select(tree_, tree_insert(tree_, sel, pulse_text(pulse), kPulsePicture));
}

void InternationalTonesEditor::delete_item() {
    HTREEITEM sel = tree_selection(tree_);
    // Taken before anything is removed: sel names no item after tree_delete(), while the indexes
    // in the place still serve the erase.
    Place at = place_of(sel);
    EditorCountry* country = country_at(at);
    if (at.kind == Place::Tone && tone_at(at)) {
        if (!ask(dialog_, "Delete Tone ?", kInternationalTonesCaption)) return;
        tree_delete(tree_, sel);  // the tree first, while the tone still has its place
        // Later tones move down by one, as their tree items have done: after tone 1 of 0, 1, 2 is
        // erased, the former 2 is 1 in both.
        country->tones.erase(country->tones.begin() + at.tone);
        country->changed = true;
    } else if (at.kind == Place::Pulse && pulse_at(at)) {
        if (!ask(dialog_, "Delete Tone Element ?", kInternationalTonesCaption)) return;
        tree_delete(tree_, sel);
        // Looked up again by index. Only the tree has changed since the test above, so the tone
        // and its pulse are still at their places.
        EditorTone* tone = tone_at(at);
        tone->pulses.erase(tone->pulses.begin() + at.pulse);
        country->changed = true;
    }
}

// Takes the boxes over into the selected tone or pulse and renews its tree text, so that both
// agree without a reload. The registry is not touched here.
void InternationalTonesEditor::update() {
    enable(dialog_, kUpdate, false);
    HTREEITEM sel = tree_selection(tree_);
    Place at = place_of(sel);
    EditorCountry* country = country_at(at);
    if (!country) return;
    country->changed = true;
    if (EditorTone* tone = at.kind == Place::Tone ? tone_at(at) : nullptr) {
        const std::string name = item_text(dialog_, kName).substr(0, kToneNameMax);
        // An emptied name box keeps the old name, while class and sub class are still taken over.
        if (!name.empty()) {
            tone->name = name;
            tree_set_text(tree_, sel, name);
        }
        LRESULT c = SendDlgItemMessage(dialog_, kClass, CB_GETCURSEL, 0, 0);
        // A negative index means that nothing is selected; the stored value then stays. The same
        // holds for the sub class below.
        if (c >= 0)
            tone->tone_class = static_cast<WORD>(
                SendDlgItemMessage(dialog_, kClass, CB_GETITEMDATA, static_cast<WPARAM>(c), 0));
        LRESULT s = SendDlgItemMessage(dialog_, kSubClass, CB_GETCURSEL, 0, 0);
        if (s >= 0)
            tone->sub_class = static_cast<BYTE>(
                SendDlgItemMessage(dialog_, kSubClass, CB_GETITEMDATA, static_cast<WPARAM>(s), 0));
        return;
    }
    EditorPulse* pulse = at.kind == Place::Pulse ? pulse_at(at) : nullptr;
    if (!pulse) return;
    // Each box that holds a number, kept to its bounds; the box shows the
    // value kept.
    auto read = [&](int id, DWORD low, DWORD high) -> std::optional<DWORD> {
        // An empty box is told apart from a typed 0: it leaves the stored value alone, whereas 0
        // is a value to be bounded.
        if (item_text(dialog_, id).empty()) return std::nullopt;
        // Text that does not convert, such as a number too large for 32 bits, gives 0 and is then
        // raised to the lower bound.
        DWORD v = GetDlgItemInt(dialog_, id, nullptr, FALSE);
        DWORD kept = std::min(std::max(v, low), high);
        if (kept != v) fill(id, std::to_string(kept));
        return kept;
    };
    // For example, 10 typed as On duration is kept as 64 and the box is refilled with 64, while
    // 500 passes unchanged and its box is not touched.
    if (auto v = read(kOn, kMinOnMs, 0xFFFFFFFFu)) pulse->on_ms = *v;
    if (auto v = read(kOff, 0, 0xFFFFFFFFu)) pulse->off_ms = *v;
    const int frequencies[] = {kFrequency1, kFrequency2, kFrequency3};
    for (int f = 0; f < 3; ++f)
        if (auto v = read(frequencies[f], 0, kMaxToneHz)) pulse->frequency[f] = *v;
    tree_set_text(tree_, sel, pulse_text(*pulse));
}

}  // namespace

// The tree view class must be registered before the dialog is made, because the template names it
// and a dialog with an unknown control class is not created. The editor object lives on this stack
// frame, so run() must not return while the dialog is still in use.
LONG run_international_tones_editor(HWND parent) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    InternationalTonesEditor editor;
    return editor.run(kInternationalTonesDialog, dialog_template(), parent);
}

}  // namespace mv::kdxusb
