/*
 * Runs a dialog for editing chips and registers on a copy in memory, which is loaded when the
 * dialog opens and saved when it closes. An item's position in the tree is its index in that copy,
 * so both must gain and lose entries together. Selecting an item fills the controls from the copy.
 * Typing, toggling a bit or renaming one changes the controls alone and enables Update, which
 * checks the input and moves it into the copy. New and Delete act on tree and copy directly.
 */
#include "usb/hardware_chips_editor.h"

#include <cstdio>
#include <string>
#include <vector>

#include "usb/editor_support.h"
#include "usb/hardware_chips.h"

namespace mv::kdxusb {

namespace {

// kClose shares its value with IDCANCEL, so the Esc key of a standard dialog arrives as the same
// command as the Close button.
enum Id : int {
    kNew = 1019,
    kTree = 1052,
    kUpdate = 1020,
    kDelete = 1022,
    kClose = IDCANCEL,
    kManufacturer = 1025,
    kManufacturerLabel = 1054,
    kName = 1023,
    kNameLabel = 1008,
    kNumber = 1024,
    kNumberLabel = 1009,
    kBits = 1055,
    kBitsLabel = 1010,
};

// These are indexes into the image list, so their order must match the resource ids passed to
// make_pictures() in init(). kOff and kOn also carry data: the image of a cell is the state of a
// bit until update() reads it back.
enum Picture : int { kRootPicture, kChipPicture, kRegisterPicture, kOff, kOn, kBitRow };
// The bit name must stay column 0, since a list view edits labels in place in its first column
// only.
enum Column : int { kBitName, kEnable, kDefault };

constexpr char kNotApplicable[] = "N/A";

DialogTemplate dialog_template() {
    DialogTemplate t;
    t.caption = "Hardware Chips";  // set to the editor's caption when it opens
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    t.cx = 360;
    t.cy = 220;
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
    t.items = {
        {kNew, WC_BUTTON, "&New Sub Item", button, 0, 165, 7, 75, 14},
        {kTree, WC_TREEVIEW, "",
         TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP | WS_BORDER |
             WS_TABSTOP,
         0, 7, 7, 150, 206},
        {kUpdate, WC_BUTTON, "&Update", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 165, 199, 75, 14},
        {kDelete, WC_BUTTON, "&Delete Item", button, 0, 248, 7, 75, 14},
        {kClose, WC_BUTTON, "&Close", button, 0, 278, 199, 75, 14},
        {kManufacturerLabel, WC_STATIC, "Chip Manufecturer:", SS_LEFT, 0, 165, 28, 80, 8},
        {kManufacturer, WC_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 165, 38, 188, 12},
        {kNameLabel, WC_STATIC, "Name:", SS_LEFT, 0, 165, 54, 80, 8},
        {kName, WC_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 165, 64, 188, 12},
        {kNumberLabel, WC_STATIC, "ID:", SS_LEFT, 0, 165, 80, 80, 8},
        {kNumber, WC_EDIT, "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 0, 165, 90, 40, 12},
        {kBitsLabel, WC_STATIC, "Register's Bits Properties:", SS_LEFT, 0, 165, 106, 120, 8},
        {kBits, WC_LISTVIEW, "",
         LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | LVS_EDITLABELS |
             WS_BORDER | WS_TABSTOP,
         0, 165, 116, 188, 78},
    };
    return t;
}

// The format must take a string and then an int, as in "%s, %02d" with "New Chip" and 3, which
// gives "New Chip, 03". Text beyond 63 characters is cut.
std::string numbered(const char* format, const char* text, std::size_t n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, text, static_cast<int>(n));
    return buf;
}

EditorSlot g_slot;

class HardwareChipsEditor : public EditorDialog {
  public:
    HardwareChipsEditor() : EditorDialog(g_slot) {}

  private:
    // The order of Kind matters, because place_of() computes it as tree depth plus one. An index
    // of -1 means there is none.
    struct Place {
        enum Kind { None, Root, Chip, Register } kind = None;
        int chip = -1, reg = -1;
    };

    void init() override;
    void destroy() override;
    HTREEITEM insert_chip(const ChipDefinition& chip);
    Place place_of(HTREEITEM item);
    ChipDefinition* chip_at(const Place& at);
    ChipRegister* register_at(const Place& at);
    void selected();
    void show_bits(const ChipRegister& reg);
    void command(int id, int code) override;
    void notice(const NMHDR& header, LPARAM l) override;
    void typed();
    void clicked(const NMITEMACTIVATE& click);
    void label_edited(const NMLVDISPINFO& info);
    void new_item();
    void delete_item();
    void update();
    void refuse_number(const char* text);

    HWND tree_ = 0;
    HWND bits_ = 0;
    // Used by both the tree and the list, and owned by this class, which frees it in destroy().
    HIMAGELIST pictures_ = 0;
    HTREEITEM root_ = nullptr;
    // The working copy. Pointers from chip_at() and register_at() point into it, so adding or
    // erasing entries can leave them dangling.
    std::vector<ChipDefinition> chips_;
};

// The type behind l depends on the sender and the code, so each cast is made only after both have
// been tested.
void HardwareChipsEditor::notice(const NMHDR& header, LPARAM l) {
    if (header.idFrom == kTree && header.code == TVN_SELCHANGED) selected();
    if (header.idFrom != kBits) return;
    if (header.code == NM_CLICK) clicked(*reinterpret_cast<const NMITEMACTIVATE*>(l));
    if (header.code == LVN_BEGINLABELEDIT) {
        // The edit control exists only while a label is being edited, so its length limit has to
        // be set anew each time editing begins.
        HWND edit = static_cast<HWND>(SendMessage(bits_, LVM_GETEDITCONTROL, 0, 0));
        if (edit) SendMessage(edit, EM_LIMITTEXT, kBitNameMax, 0);
    }
    if (header.code == LVN_ENDLABELEDIT) label_edited(*reinterpret_cast<const NMLVDISPINFO*>(l));
}

// The order matters: the columns must exist before cells are filled, and root_ before
// insert_chip() hangs chips under it.
void HardwareChipsEditor::init() {
    WaitCursor wait;
    SetWindowText(dialog_, kHardwareChipsCaption);
    tree_ = GetDlgItem(dialog_, kTree);
    bits_ = GetDlgItem(dialog_, kBits);
    // Nothing can be edited until selected() has seen which kind of item is chosen.
    enable(dialog_, {kNew, kUpdate, kDelete, kManufacturer, kName, kNumber, kBits}, false);
    SendDlgItemMessage(dialog_, kManufacturer, EM_LIMITTEXT, kChipTextMax, 0);
    SendDlgItemMessage(dialog_, kName, EM_LIMITTEXT, kChipTextMax, 0);
    // Three digits keep a typed number at 999 or less, so the cast to WORD in update() loses
    // nothing of it.
    SendDlgItemMessage(dialog_, kNumber, EM_LIMITTEXT, 3, 0);
    pictures_ = make_pictures({108, 128, 142, 132, 133, 139});
    SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(pictures_));
    SendMessage(bits_, LVM_SETIMAGELIST, LVSIL_SMALL, static_cast<LPARAM>(pictures_));
    // Without LVS_EX_SUBITEMIMAGES a list view draws images in its first column only, and the on
    // and off marks of the other two would not show.
    SendMessage(bits_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
    list_add_column(bits_, kBitName, "Bit Name", 100);
    list_add_column(bits_, kEnable, "Enable", 60);
    list_add_column(bits_, kDefault, "Default Value", 90);
    root_ = tree_insert(tree_, TVI_ROOT, "Chips", kRootPicture);
    load_hardware_chips(&chips_);
    for (const ChipDefinition& chip : chips_) insert_chip(chip);
    SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
}

void HardwareChipsEditor::destroy() {
    WaitCursor wait;
    // Both controls let go of the image list before it is destroyed. A list view without
    // LVS_SHAREIMAGELISTS destroys its image list along with itself, which would free this one
    // twice.
    SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    SendMessage(bits_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    ImageList_Destroy(pictures_);
    pictures_ = 0;
    // Saving comes before the clear because it reads chips_. A chip whose id is still 0 is not
    // written and is gone once the editor closes.
    save_hardware_chips(chips_);
    chips_.clear();
}

// Registers go in by vector order, which place_of() depends on to turn a tree position back into
// an index.
HTREEITEM HardwareChipsEditor::insert_chip(const ChipDefinition& chip) {
    HTREEITEM item = tree_insert(tree_, root_, chip.name, kChipPicture);
    for (const ChipRegister& r : chip.registers) tree_insert(tree_, item, r.name, kRegisterPicture);
    return item;
}

// Depth 0 is the root, 1 a chip and 2 a register. For the third register of the second chip, depth
// 2 gives kind 3, Register, with chip 1 and reg 2. Other depths leave the kind at None.
HardwareChipsEditor::Place HardwareChipsEditor::place_of(HTREEITEM item) {
    const TreePlace t = tree_place(tree_, item);
    Place p;
    if (t.depth >= 0 && t.depth <= 2) p.kind = static_cast<Place::Kind>(t.depth + 1);
    p.chip = t.at(0);
    p.reg = t.at(1);
    return p;
}

// Also gives the owning chip when the place is a register, which update() and delete_item() use to
// mark that chip as changed. Null when the index is out of range.
ChipDefinition* HardwareChipsEditor::chip_at(const Place& at) {
    if (at.chip < 0 || at.chip >= static_cast<int>(chips_.size())) return nullptr;
    return &chips_[static_cast<std::size_t>(at.chip)];
}

ChipRegister* HardwareChipsEditor::register_at(const Place& at) {
    ChipDefinition* chip = chip_at(at);
    if (!chip || at.reg < 0 || at.reg >= static_cast<int>(chip->registers.size())) return nullptr;
    return &chip->registers[static_cast<std::size_t>(at.reg)];
}

// Starts by emptying and disabling everything, so each case below has only to enable what fits its
// kind. Edits not yet taken over by Update are lost here, since the fields are filled again from
// chips_.
void HardwareChipsEditor::selected() {
    for (int id : {kManufacturer, kName, kNumber}) fill(id, "");
    SendMessage(bits_, LVM_DELETEALLITEMS, 0, 0);
    enable(dialog_, {kBits, kNew, kUpdate, kDelete, kManufacturer, kName, kNumber}, false);
    Place at = place_of(tree_selection(tree_));
    switch (at.kind) {
        case Place::None:
            break;
        case Place::Root:
            SetDlgItemText(dialog_, kNumberLabel, "ID:");
            SetDlgItemText(dialog_, kNameLabel, "Name:");
            enable(dialog_, kNew, true);
            break;
        case Place::Chip: {
            ChipDefinition* chip = chip_at(at);
            if (!chip) break;
            SetDlgItemText(dialog_, kNumberLabel, "Chip ID:");
            SetDlgItemText(dialog_, kNameLabel, "Chip Name:");
            fill(kManufacturer, chip->manufacturer);
            fill(kName, chip->name);
            fill(kNumber, std::to_string(chip->id));
            enable(dialog_, {kManufacturer, kName, kNumber, kNew, kDelete}, true);
            break;
        }
        case Place::Register: {
            ChipRegister* reg = register_at(at);
            if (!reg) break;
            SetDlgItemText(dialog_, kNumberLabel, "Register Address:");
            SetDlgItemText(dialog_, kNameLabel, "Register Name:");
            fill(kName, reg->name);
            fill(kNumber, std::to_string(reg->address));
            // New and the manufacturer field stay disabled, as a register has neither children nor
            // a manufacturer.
            enable(dialog_, {kName, kNumber, kBits, kDelete}, true);
            show_bits(*reg);
            break;
        }
    }
}

// Row b stands for bit b, so bit 0 is the top row. A bit in use with default 0 shows the on
// picture under Enable and the off picture under Default; a bit not in use shows off and "N/A".
void HardwareChipsEditor::show_bits(const ChipRegister& reg) {
    for (int b = 0; b < 8; ++b) {
        const ChipBit& bit = reg.bits[static_cast<std::size_t>(b)];
        list_set_cell(bits_, b, kBitName, bit.name, kBitRow);
        list_set_cell(bits_, b, kEnable, "", bit.in_use ? kOn : kOff);
        if (bit.in_use)
            list_set_cell(bits_, b, kDefault, "", bit.default_value ? kOn : kOff);
        else
            list_set_cell(bits_, b, kDefault, kNotApplicable, I_IMAGENONE);
    }
}

void HardwareChipsEditor::command(int id, int code) {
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
        case kManufacturer:
        case kName:
        case kNumber:
            if (code == EN_CHANGE) typed();
            break;
        default:
            break;
    }
}

// Changes made by the program through fill() are ignored, so that showing an item does not enable
// Update. A chip needs its number, name and manufacturer filled in, a register its number and
// name. Nothing here disables the button again when a field is emptied later, so update() tests
// for empty input itself.
void HardwareChipsEditor::typed() {
    if (filling()) return;
    Place at = place_of(tree_selection(tree_));
    bool ready = !item_text(dialog_, kNumber).empty() && !item_text(dialog_, kName).empty();
    if (at.kind == Place::Chip) ready = ready && !item_text(dialog_, kManufacturer).empty();
    if (ready && (at.kind == Place::Chip || at.kind == Place::Register))
        enable(dialog_, kUpdate, true);
}

// Only the pictures in the list change here; the register keeps its old bits until update(). The
// hit test turns the click point into a row and a column, and gives row -1 when the click missed
// the items.
void HardwareChipsEditor::clicked(const NMITEMACTIVATE& click) {
    LVHITTESTINFO hit{};
    hit.pt = click.ptAction;
    SendMessage(bits_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.iItem < 0 || hit.iItem > 7) return;
    const int row = hit.iItem;
    if (hit.iSubItem == kEnable) {
        // Switching a bit off drops its default to "N/A", and switching it on again starts the
        // default at off, whatever it was before.
        if (list_cell_image(bits_, row, kEnable) == kOn) {
            list_set_cell(bits_, row, kEnable, "", kOff);
            list_set_cell(bits_, row, kDefault, kNotApplicable, I_IMAGENONE);
        } else {
            list_set_cell(bits_, row, kEnable, "", kOn);
            list_set_cell(bits_, row, kDefault, "", kOff);
        }
        enable(dialog_, kUpdate, true);
    } else if (hit.iSubItem == kDefault) {
        // Whether the bit is in use as it was last updated.
        ChipRegister* reg = register_at(place_of(tree_selection(tree_)));
        if (!reg || !reg->bits[static_cast<std::size_t>(row)].in_use) return;
        list_set_cell(bits_, row, kDefault, "",
                      list_cell_image(bits_, row, kDefault) == kOn ? kOff : kOn);
        enable(dialog_, kUpdate, true);
    }
}

void HardwareChipsEditor::label_edited(const NMLVDISPINFO& info) {
    // The text is null when the edit was cancelled. An empty name is dropped too, so the bit keeps
    // its old one.
    if (!info.item.pszText || !*info.item.pszText) return;
    std::string text(info.item.pszText);
    list_set_cell(bits_, info.item.iItem, kBitName, text.substr(0, kBitNameMax), kBitRow);
    enable(dialog_, kUpdate, true);
}

// What is added follows from the selection: a chip under the root, a register under a chip, and
// nothing under a register.
void HardwareChipsEditor::new_item() {
    HTREEITEM sel = tree_selection(tree_);
    Place at = place_of(sel);
    if (at.kind == Place::Root) {
        // The same limit holds when loading: with more than 63 chips, load_hardware_chips() would
        // load none of them.
        if (chips_.size() >= kMaxChips) {
            warn(dialog_, "No more Chips available.", kHardwareChipsCaption);
            return;
        }
        ChipDefinition chip;
        // The number is the count before adding, so with four chips present the new one is "New
        // Chip, 04". Its id stays 0 until an Update supplies one, and until then it is not saved.
        chip.name = numbered("%s, %02d", "New Chip", chips_.size());
        chip.manufacturer = "Company";
        chip.changed = true;
        // Both the vector and the tree take the chip at the end, which keeps positions and indexes
        // equal.
        chips_.push_back(chip);
        HTREEITEM item = insert_chip(chip);
        SendMessage(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
        return;
    }
    ChipDefinition* chip = chip_at(at);
    if (at.kind != Place::Chip || !chip) return;
    if (chip->registers.size() >= kEditorMaxRegisters) {
        warn(dialog_, "No more Registers available.", kHardwareChipsCaption);
        return;
    }
    ChipRegister reg;
    const std::size_t position = chip->registers.size();
    reg.name = numbered("%s %02d", "New Reg", position);
    reg.address = static_cast<WORD>(position);
    for (int b = 0; b < 8; ++b) {
        char name[16];
        std::snprintf(name, sizeof name, "Bit %d", b);
        reg.bits[static_cast<std::size_t>(b)].name = name;
    }
    reg.changed = true;
    chip->registers.push_back(reg);
    // Saving looks at the changed flag of the chip, so a new register has to set it there as well
    // as on itself.
    chip->changed = true;
    HTREEITEM item = tree_insert(tree_, sel, reg.name, kRegisterPicture);
    SendMessage(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
}

void HardwareChipsEditor::delete_item() {
    HTREEITEM sel = tree_selection(tree_);
    Place at = place_of(sel);
    if (at.kind == Place::Chip && chip_at(at)) {
        if (!ask(dialog_, "Delete Chip ?", kHardwareChipsCaption)) return;
        // The id is copied now because the chip is gone after the erase. The index in at was also
        // taken before the tree changed, so it still names the right entry.
        const WORD id = chip_at(at)->id;
        tree_delete(tree_, sel);  // the tree first: see the selection below
        chips_.erase(chips_.begin() + at.chip);
        // A chip with id 0 was never saved under that id, so there is no key to delete.
        if (id != 0) delete_chip_key(id);
    } else if (at.kind == Place::Register && register_at(at)) {
        if (!ask(dialog_, "Delete Register ?", kHardwareChipsCaption)) return;
        tree_delete(tree_, sel);
        ChipDefinition* chip = chip_at(at);
        // The list of chips is untouched in this branch, so at.chip is still valid after the tree
        // item has gone.
        chip->registers.erase(chip->registers.begin() + at.reg);
        chip->changed = true;
    }
}

// Update has to be enabled by hand, because typed() ignores the "0" that fill() puts in.
void HardwareChipsEditor::refuse_number(const char* text) {
    warn(dialog_, text, kHardwareChipsCaption);
    fill(kNumber, "0");
    SetFocus(GetDlgItem(dialog_, kNumber));
    enable(dialog_, kUpdate, true);
}

void HardwareChipsEditor::update() {
    // Disabled first, so that refuse_number() can enable it again for another try.
    enable(dialog_, kUpdate, false);
    HTREEITEM sel = tree_selection(tree_);
    Place at = place_of(sel);
    ChipDefinition* chip = chip_at(at);
    if (!chip) return;
    chip->changed = true;
    const std::string name = item_text(dialog_, kName).substr(0, kChipTextMax);
    const bool has_number = !item_text(dialog_, kNumber).empty();
    // GetDlgItemInt gives 0 for text it cannot read as a number, and the null argument drops its
    // success flag. An empty field is therefore told apart by has_number.
    const WORD number = static_cast<WORD>(GetDlgItemInt(dialog_, kNumber, nullptr, FALSE));
    if (at.kind == Place::Chip) {
        const WORD old_id = chip->id;
        if (has_number) {
            chip->id = number;
            // Zero counts as used because it means "no id". Otherwise the new id is compared with
            // those of the other chips: with ids 3 and 7, changing the 7 to 3 is refused. The
            // refusal returns before the name and manufacturer are copied.
            bool used = number == 0;
            for (const ChipDefinition& other : chips_)
                if (&other != chip && other.id == number) used = true;
            if (used) {
                chip->id = 0;
                refuse_number("Chips ID already used.\nPlease change ID.");
                return;
            }
        }
        if (!name.empty()) {
            chip->name = name;
            tree_set_text(tree_, sel, name);
        }
        chip->manufacturer = item_text(dialog_, kManufacturer).substr(0, kChipTextMax);
        // Keys are named by id, so after a change from 5 to 9 the subkey "5" would come back as a
        // second chip at the next load. The new key is written when the editor closes.
        if (old_id != 0 && chip->id != old_id) delete_chip_key(old_id);
        return;
    }
    ChipRegister* reg = register_at(at);
    if (at.kind != Place::Register || !reg) return;
    if (has_number) {
        reg->address = number;
        bool used = number == 0;
        // An address must be unique only within its own chip; two chips may both have a register
        // 4.
        for (const ChipRegister& other : chip->registers)
            if (&other != reg && other.address == number) used = true;
        if (used) {
            reg->address = 0;
            refuse_number("Register ID already used.\nPlease change ID.");
            return;
        }
    }
    if (!name.empty()) {
        reg->name = name;
        tree_set_text(tree_, sel, name);
    }
    // The list held the bit edits until now, and row b goes back to bit b.
    for (int b = 0; b < 8; ++b) {
        ChipBit& bit = reg->bits[static_cast<std::size_t>(b)];
        bit.name = list_cell_text(bits_, b, kBitName).substr(0, kBitNameMax);
        bit.in_use = list_cell_image(bits_, b, kEnable) != kOff;
        bit.default_value = list_cell_image(bits_, b, kDefault) != kOff;
    }
    reg->changed = true;
}

}  // namespace

LONG run_hardware_chips_editor(HWND parent) {
    // The dialog holds a list view as well as its tree.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
    // The control classes must be registered before run() creates the dialog, as a dialog with a
    // control of an unknown class cannot normally be created.
    InitCommonControlsEx(&icc);
    HardwareChipsEditor editor;
    return editor.run(kHardwareChipsDialog, dialog_template(), parent);
}

}  // namespace mv::kdxusb
