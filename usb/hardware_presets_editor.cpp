/*
 * Lets each country have its own register bits and standard values, edited in a dialog and stored
 * in the registry. On opening, the chip and standard definitions are loaded, every country gets
 * their defaults, and stored values then replace these. The definitions do not change while the
 * dialog is open, so tree items can refer to them by index. Selecting an item shows its values,
 * Update copies the controls into the country's entry and marks it as changed, and closing writes
 * the marked countries.
 */
#include "usb/hardware_presets_editor.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "usb/country_presets.h"
#include "usb/country_standards.h"
#include "usb/editor_support.h"
#include "usb/hardware_chips.h"
#include "usb/registry_values.h"
#include "usb/tapi_location.h"

namespace mv::kdxusb {

namespace {

enum Id : int {
    kTree = 1046,
    kUpdate = 1020,
    kClose = IDCANCEL,
    kValueLabel = 1010,
    kValues = 1049,
    kBitsLabel = 1011,
    kBits = 1055,
};

// The order must match the ids passed to make_pictures() in init(). kPictureCount is the number of
// pictures needed and must stay last.
enum Picture : int {
    kRootPicture,
    kChipsPicture,
    kChipPicture,
    kOff,
    kOn,
    kStandardsPicture,
    kRegisterPicture,
    kCountryPicture,
    kBitRow,
    kStandardPicture,
    kPictureCount,
};

enum Column : int { kBitName, kValue };

constexpr char kNotApplicable[] = "N/A";

// The combo box has no CBS_SORT style, which selected() and update() need: the index of an entry
// is the value it stands for. The list has no label editing, as bit names belong to the chip
// definitions.
DialogTemplate dialog_template() {
    DialogTemplate t;
    t.caption = "International Hardware";  // set to the editor's caption when it opens
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    t.cx = 330;
    t.cy = 200;
    t.items = {
        {kTree, WC_TREEVIEW, "",
         TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP | WS_BORDER |
             WS_TABSTOP,
         0, 7, 7, 160, 186},
        {kUpdate, WC_BUTTON, "&Update", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED, 0, 175, 179,
         70, 14},
        {kClose, WC_BUTTON, "&Close", BS_PUSHBUTTON | WS_TABSTOP, 0, 253, 179, 70, 14},
        {kValueLabel, WC_STATIC, "Standard's Value:", SS_LEFT, 0, 175, 7, 100, 8},
        {kValues, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 0, 175, 17, 148, 100},
        {kBitsLabel, WC_STATIC, "Register's Bits Values:", SS_LEFT, 0, 175, 37, 100, 8},
        {kBits, WC_LISTVIEW, "",
         LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP,
         0, 175, 47, 148, 124},
    };
    return t;
}

// What a tree item stands for: its kind and indexes, kept in its parameter.
struct Place {
    enum Kind : LPARAM {
        None,
        Root,
        Country,
        StandardsGroup,
        Standard,
        ChipsGroup,
        Chip,
        Register
    };
    Kind kind = None;
    int country = -1, a = -1, b = -1;  // a: standard or chip, b: register

    // Packs the kind from bit 48 up, the country from bit 32, a from bit 16 and b from bit 0,
    // which needs a 64-bit LPARAM. Register 3 of chip 1 in country 2 has kind 7 and becomes
    // 0x0007000200010003. Each index has 16 bits.
    LPARAM encode() const {
        return (static_cast<LPARAM>(kind) << 48) | (static_cast<LPARAM>(country & 0xFFFF) << 32) |
               (static_cast<LPARAM>(a & 0xFFFF) << 16) | static_cast<LPARAM>(b & 0xFFFF);
    }
    // An unused index of -1 comes back as 65535, not as -1. Code that uses a decoded index must
    // therefore check the upper bound, not just the sign.
    static Place decode(LPARAM p) {
        Place out;
        out.kind = static_cast<Kind>((p >> 48) & 0xFF);
        out.country = static_cast<int>((p >> 32) & 0xFFFF);
        out.a = static_cast<int>((p >> 16) & 0xFFFF);
        out.b = static_cast<int>(p & 0xFFFF);
        return out;
    }
};

struct CountryPresets {
    TapiCountry country;
    // Has the same shape as chips_ and their registers, so bits[k][r] belongs to register r of
    // chip k. add_country() builds it that way, and later code indexes it without a further size
    // check.
    std::vector<std::vector<BYTE>> bits;  // per chip, per register: the country's bits
    // Runs parallel to standards_, one byte for each.
    std::vector<BYTE> standards;          // per standard: the selected value
    // Set by update() and read by destroy(), which writes the country only when it is true.
    bool changed = false;
};

// Gives the name, two spaces and the number in braces, as in "Name  { 12 }", cut at 95 characters.
std::string with_id(const std::string& name, int id) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s  { %d }", name.c_str(), id);
    return buf;
}

EditorSlot g_slot;

class HardwarePresetsEditor : public EditorDialog {
  public:
    HardwarePresetsEditor() : EditorDialog(g_slot) {}

  private:
    void init() override;
    void add_country(const TapiCountry& c);
    void read_stored(CountryPresets& c);
    void write(const CountryPresets& c);
    void destroy() override;
    Place selection();
    // The definition of a register place, with its country's bits; null when
    // the place names none.
    const ChipRegister* register_def(const Place& at);
    BYTE* country_bits(const Place& at);
    void selected();
    void clicked(const NMITEMACTIVATE& click);
    void update();
    void notice(const NMHDR& header, LPARAM l) override;
    void command(int id, int code) override;

    HWND tree_ = 0, bits_ = 0;
    HIMAGELIST pictures_ = 0;
    // False when a picture could not be added. The tree and list then get no image list, and the
    // bit names are shown without a picture.
    bool with_pictures_ = false;
    // chips_ and standards_ must not change between init() and destroy(), since tree items and the
    // country entries refer to them by index.
    std::vector<ChipDefinition> chips_;
    std::vector<StandardDefinition> standards_;
    std::vector<CountryPresets> countries_;
};

void HardwarePresetsEditor::notice(const NMHDR& header, LPARAM l) {
    if (header.idFrom == kTree && header.code == TVN_SELCHANGED) selected();
    if (header.idFrom == kBits && header.code == NM_CLICK)
        clicked(*reinterpret_cast<const NMITEMACTIVATE*>(l));
}

void HardwarePresetsEditor::command(int id, int code) {
    if (id == kUpdate && code == BN_CLICKED) update();
    if (id == kClose && code == BN_CLICKED) EndDialog(dialog_, 0);
    // Windows sends CBN_SELCHANGE for a choice by the user but not for CB_SETCURSEL, so showing a
    // standard in selected() does not enable Update.
    if (id == kValues && code == CBN_SELCHANGE) enable(dialog_, kUpdate, true);
}

// The definitions come first, because add_country() builds the tree and sizes the value arrays
// from them. Stored values are read last, on top of the defaults.
void HardwarePresetsEditor::init() {
    WaitCursor wait;
    SetWindowText(dialog_, kHardwarePresetsCaption);
    tree_ = GetDlgItem(dialog_, kTree);
    bits_ = GetDlgItem(dialog_, kBits);
    enable(dialog_, {kValueLabel, kValues, kBitsLabel, kBits}, false);
    int added = 0;
    pictures_ = make_pictures({108, 137, 128, 132, 133, 140, 142, 122, 139, 141}, &added);
    // With fewer pictures than the enum names, an index could point at the wrong one or at none,
    // so a partial list is not used.
    with_pictures_ = added >= kPictureCount;
    if (with_pictures_) {
        SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(pictures_));
        SendMessage(bits_, LVM_SETIMAGELIST, LVSIL_SMALL, static_cast<LPARAM>(pictures_));
    }
    SendMessage(bits_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
    list_add_column(bits_, kBitName, "Bit Name", 100);
    list_add_column(bits_, kValue, "Value", 60);
    // With no countries loaded, destroy() has nothing to write either.
    if (load_hardware_chips(&chips_) != 0) return;  // the editor stays empty
    standards_ = load_standard_definitions();
    // A country has room for 64 standards: the first 64 are offered.
    if (standards_.size() > kMaxPresetStandards) standards_.resize(kMaxPresetStandards);
    HTREEITEM root =
        tree_insert(tree_, TVI_ROOT, "Countries", kRootPicture, Place{Place::Root}.encode());
    for (const TapiCountry& c : tapi_countries()) add_country(c);
    // Sorts the direct children of the root only, so standards and chips keep the order of their
    // definitions. countries_ keeps its own order, too.
    SendMessage(tree_, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(root));
    SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    for (CountryPresets& c : countries_) read_stored(c);
}

void HardwarePresetsEditor::add_country(const TapiCountry& c) {
    // The index this country will have once it is added at the end. The tree items below are given
    // it in advance, so nothing else may be added to countries_ before then.
    const int ci = static_cast<int>(countries_.size());
    CountryPresets preset;
    preset.country = c;
    HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    char text[96];
    std::snprintf(text, sizeof text, "%s [ %s ]", c.name.c_str(), c.code.c_str());
    HTREEITEM item =
        tree_insert(tree_, root, text, kCountryPicture, Place{Place::Country, ci}.encode());
    HTREEITEM group = tree_insert(tree_, item, "Standards", kStandardsPicture,
                                  Place{Place::StandardsGroup, ci}.encode());
    for (std::size_t s = 0; s < standards_.size(); ++s) {
        tree_insert(tree_, group, with_id(standards_[s].name, standards_[s].id), kStandardPicture,
                    Place{Place::Standard, ci, static_cast<int>(s)}.encode());
        // Added in the same loop as the tree item, so that index s means the same standard in
        // both.
        preset.standards.push_back(standards_[s].default_value);
    }
    group = tree_insert(tree_, item, "Chips", kChipsPicture, Place{Place::ChipsGroup, ci}.encode());
    for (std::size_t k = 0; k < chips_.size(); ++k) {
        const ChipDefinition& chip = chips_[k];
        HTREEITEM chip_item = tree_insert(tree_, group, chip.name, kChipPicture,
                                          Place{Place::Chip, ci, static_cast<int>(k)}.encode());
        std::vector<BYTE> bits;
        for (std::size_t r = 0; r < chip.registers.size(); ++r) {
            tree_insert(
                tree_, chip_item, with_id(chip.registers[r].name, chip.registers[r].address),
                kRegisterPicture,
                Place{Place::Register, ci, static_cast<int>(k), static_cast<int>(r)}.encode());
            // A register starts with the default bits of its definition, and keeps them if nothing
            // is stored for this country.
            bits.push_back(chip.registers[r].defaults());
        }
        preset.bits.push_back(std::move(bits));
    }
    countries_.push_back(std::move(preset));
}

// Entries are looked up by chip id, register address and standard id rather than by position, so
// stored values still match after definitions are reordered. A missing country or chip key, or a
// missing register value, leaves the default in place.
void HardwarePresetsEditor::read_stored(CountryPresets& c) {
    // The code becomes part of the key path, so a country whose code fails this test is neither
    // read nor written.
    if (!reg::is_single_key_name(c.country.code)) return;
    reg::Key key(reg::open(std::string(kInternationalHardwareKey) + "\\" + c.country.code));
    if (!key) return;
    for (std::size_t k = 0; k < chips_.size(); ++k) {
        reg::Key chip(reg::open(key.get(), reg::name("Chips\\%d", chips_[k].id)));
        if (!chip) continue;
        for (std::size_t r = 0; r < chips_[k].registers.size(); ++r)
            if (auto v = reg::read_dword(chip.get(),
                                         reg::name("Reg %d value", chips_[k].registers[r].address)))
                c.bits[k][r] = static_cast<BYTE>(*v);
    }
    for (std::size_t s = 0; s < standards_.size(); ++s) {
        reg::Key standard(reg::open(key.get(), reg::name("Standards\\%d", standards_[s].id)));
        // A standard whose key exists but has no "StdValue" becomes 0; only a missing key leaves
        // the default.
        if (standard)
            c.standards[s] =
                static_cast<BYTE>(reg::read_dword(standard.get(), "StdValue").value_or(0));
    }
}

// Writes the whole country, including values that were not edited, so after one change its
// defaults are stored along with it.
void HardwarePresetsEditor::write(const CountryPresets& c) {
    if (!reg::is_single_key_name(c.country.code)) return;
    reg::Key key(reg::create(std::string(kInternationalHardwareKey) + "\\" + c.country.code));
    if (!key) return;
    reg::write_text(key.get(), "Name", c.country.name);
    for (std::size_t k = 0; k < chips_.size(); ++k) {
        reg::Key chip(reg::create(key.get(), reg::name("Chips\\%d", chips_[k].id)));
        for (std::size_t r = 0; r < chips_[k].registers.size(); ++r) {
            const ChipRegister& def = chips_[k].registers[r];
            // Each register gets two values named by its address, such as "Reg 5 Mask" for the
            // bits in use and "Reg 5 value" for the country's bits.
            reg::write_dword(chip.get(), reg::name("Reg %d Mask", def.address), def.mask());
            reg::write_dword(chip.get(), reg::name("Reg %d value", def.address), c.bits[k][r]);
        }
    }
    for (std::size_t s = 0; s < standards_.size(); ++s) {
        const StandardDefinition& def = standards_[s];
        reg::Key standard(reg::create(key.get(), reg::name("Standards\\%d", def.id)));
        reg::write_text(standard.get(), "Name", def.name);
        // The stored byte picks the name, so the index stays within 0 to 255, the range that
        // selected() lists. read_stored() takes the number alone and does not use this name.
        reg::write_text(standard.get(), "StdValueName", def.value_names[c.standards[s]]);
        reg::write_dword(standard.get(), "StdValue", c.standards[s]);
    }
    // Registry changes normally reach the disk some time later; this waits until they have been
    // written.
    RegFlushKey(key.get());
}

void HardwarePresetsEditor::destroy() {
    WaitCursor wait;
    // Writing must come before the lists are cleared, because write() takes ids, addresses, masks
    // and names from chips_ and standards_.
    for (const CountryPresets& c : countries_)
        if (c.changed) write(c);
    SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    SendMessage(bits_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    ImageList_Destroy(pictures_);
    pictures_ = 0;
    countries_.clear();
    chips_.clear();
    standards_.clear();
}

// Checks the country index here, so that callers can index countries_ directly. The a and b
// indexes are left for them to check. With no selection or a bad country the result has kind None.
Place HardwarePresetsEditor::selection() {
    HTREEITEM sel = tree_selection(tree_);
    if (!sel) return {};
    Place p = Place::decode(tree_param(tree_, sel));
    if (p.kind != Place::Root && p.kind != Place::None &&
        (p.country < 0 || p.country >= static_cast<int>(countries_.size())))
        return {};
    return p;
}

// Null also means "not a register", and callers use it as that test.
const ChipRegister* HardwarePresetsEditor::register_def(const Place& at) {
    if (at.kind != Place::Register || at.a < 0 || at.a >= static_cast<int>(chips_.size()))
        return nullptr;
    const auto& regs = chips_[static_cast<std::size_t>(at.a)].registers;
    if (at.b < 0 || at.b >= static_cast<int>(regs.size())) return nullptr;
    return &regs[static_cast<std::size_t>(at.b)];
}

// Relies on at.country having been checked by selection(), since register_def() looks only at the
// chip and register.
BYTE* HardwarePresetsEditor::country_bits(const Place& at) {
    if (!register_def(at)) return nullptr;
    return &countries_[static_cast<std::size_t>(at.country)]
                .bits[static_cast<std::size_t>(at.a)][static_cast<std::size_t>(at.b)];
}

void HardwarePresetsEditor::selected() {
    // All is cleared and disabled first, so a root, country, group or chip item shows nothing to
    // edit. A change not yet taken over by Update is dropped.
    enable(dialog_, {kUpdate, kValues, kValueLabel, kBitsLabel, kBits}, false);
    SendDlgItemMessage(dialog_, kValues, CB_RESETCONTENT, 0, 0);
    SendMessage(bits_, LVM_DELETEALLITEMS, 0, 0);
    Place at = selection();
    if (const ChipRegister* reg = register_def(at)) {
        const ChipRegister& def = *reg;
        // This cannot be null: country_bits() makes the same register_def() test that has just
        // succeeded.
        const BYTE bits = *country_bits(at);
        // Row b shows bit b, so a value of 5 turns on rows 0 and 2, provided those bits are in
        // use.
        for (int b = 0; b < 8; ++b) {
            list_set_cell(bits_, b, kBitName, def.bits[static_cast<std::size_t>(b)].name,
                          with_pictures_ ? kBitRow : I_IMAGENONE);
            if (def.bits[static_cast<std::size_t>(b)].in_use)
                list_set_cell(bits_, b, kValue, "", (bits >> b) & 1 ? kOn : kOff);
            else
                list_set_cell(bits_, b, kValue, kNotApplicable, I_IMAGENONE);
        }
        enable(dialog_, {kBits, kBitsLabel}, true);
    } else if (at.kind == Place::Standard && at.a < static_cast<int>(standards_.size())) {
        const StandardDefinition& def = standards_[static_cast<std::size_t>(at.a)];
        // All 256 values are added in order, even those without a name, so entry 7, "007 - ...",
        // has index 7 and the stored byte can select it directly.
        for (int v = 0; v < 256; ++v) {
            char line[64];
            std::snprintf(line, sizeof line, "%03d - %s", v,
                          def.value_names[static_cast<std::size_t>(v)].c_str());
            SendDlgItemMessage(dialog_, kValues, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
        }
        SendDlgItemMessage(dialog_, kValues, CB_SETCURSEL,
                           countries_[static_cast<std::size_t>(at.country)]
                               .standards[static_cast<std::size_t>(at.a)],
                           0);
        enable(dialog_, {kValues, kValueLabel}, true);
    }
}

// Flips the picture alone; the country's byte stays as it was until update(). Clicks on the name
// column, beside the rows or on a bit not in use do nothing.
void HardwarePresetsEditor::clicked(const NMITEMACTIVATE& click) {
    LVHITTESTINFO hit{};
    hit.pt = click.ptAction;
    SendMessage(bits_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    Place at = selection();
    const ChipRegister* def = register_def(at);
    if (!def || hit.iItem < 0 || hit.iItem > 7 || hit.iSubItem != kValue) return;
    if (!def->bits[static_cast<std::size_t>(hit.iItem)].in_use) return;
    list_set_cell(bits_, hit.iItem, kValue, "",
                  list_cell_image(bits_, hit.iItem, kValue) == kOn ? kOff : kOn);
    enable(dialog_, kUpdate, true);
}

void HardwarePresetsEditor::update() {
    enable(dialog_, kUpdate, false);
    Place at = selection();
    if (BYTE* country = country_bits(at)) {
        // The byte is built afresh from the pictures: rows 0 and 2 on give 1 + 4 = 5. Rows showing
        // "N/A" have no on picture and give 0.
        BYTE bits = 0;
        for (int b = 0; b < 8; ++b)
            if (list_cell_image(bits_, b, kValue) == kOn)
                bits = static_cast<BYTE>(bits | (1u << b));
        *country = bits;
    } else if (at.kind == Place::Standard && at.a >= 0 &&
               at.a < static_cast<int>(standards_.size())) {
        LRESULT v = SendDlgItemMessage(dialog_, kValues, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when nothing is chosen; returning here leaves the country
        // unmarked.
        if (v < 0 || v > 255) return;
        countries_[static_cast<std::size_t>(at.country)].standards[static_cast<std::size_t>(at.a)] =
            static_cast<BYTE>(v);
    } else {
        return;
    }
    // Reached only when a value was taken over, so a country that was merely looked at is not
    // written.
    countries_[static_cast<std::size_t>(at.country)].changed = true;
}

}  // namespace

LONG run_hardware_presets_editor(HWND parent) {
    // The dialog holds a list view as well as its tree.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // A new object for each opening, so it starts with empty lists, which init() fills by adding
    // to them.
    HardwarePresetsEditor editor;
    return editor.run(kHardwarePresetsDialog, dialog_template(), parent);
}

}  // namespace mv::kdxusb
