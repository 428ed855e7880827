/*
 * Runs a modal dialog that shows the shared pattern table as a tree of root, patterns and pulses,
 * and lets the user change it. A selection change arrives in notice() and goes to selected(),
 * which fills the fields and decides which controls are enabled; button clicks and typing arrive
 * in command(). The edits go to the table in memory through edit_ring_patterns(), and the registry
 * is written once, in destroy(). Tree position and table index must stay in step, because
 * place_of() finds an entry only by where its item stands.
 */
#include "usb/ring_pattern_editor.h"

#include <cstdio>
#include <string>

#include "usb/editor_support.h"
#include "usb/library.h"
#include "usb/ring_patterns.h"

namespace mv::kdxusb {

namespace {

enum Id : int {
    kTree = 1017,
    kNew = 1019,
    kDelete = 1022,
    kUpdate = 1020,
    kClose = IDCANCEL,
    kName = 1023,
    kNameLabel = 1008,
    kPreview = 1018,
    kMedia = 1026,
    kMediaLabel = 1009,
    kOn = 1024,
    kOff = 1025,
    kOnLabel = 1001,
    kOffLabel = 1002,
    kUnits = 1003,
};

enum Picture : int { kRootPicture, kPatternPicture, kPulsePicture };

// These caps only stop New: with 19 patterns present it refuses a twentieth. A table loaded from
// the registry may still hold 20 patterns of 10 pulses, and the tree shows them all.
constexpr int kEditorMaxPatterns = 19;
constexpr int kEditorMaxPulses = 9;
constexpr DWORD kMinPulseMs = 100;
constexpr RingPulse kNewPulse{2000, 4000};
// The position in this list is the media value stored in a pattern, from 0 to kMaxMedia, so the
// order must not change and the combo box must stay unsorted.
const char* const kMediaNames[] = {"Unknown", "Interactive Voice", "Automated Voice", "Data MODEM",
                                   "Group 3 FAX"};

DialogTemplate dialog_template() {
    DialogTemplate t;
    t.caption = kRingPatternCaption;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    t.cx = 330;
    t.cy = 190;
    const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
    t.items = {
        {kTree, WC_TREEVIEW, "",
         TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP | WS_BORDER |
             WS_TABSTOP,
         0, 7, 7, 150, 176},
        {kNew, WC_BUTTON, "&New Sub Item", button, 0, 165, 7, 75, 14},
        {kDelete, WC_BUTTON, "&Delete Item", button, 0, 248, 7, 75, 14},
        {kNameLabel, WC_STATIC, "Name:", SS_LEFT, 0, 165, 30, 60, 8},
        {kName, WC_EDIT, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 165, 40, 158, 12},
        {kMediaLabel, WC_STATIC, "Associated Media type:", SS_LEFT, 0, 165, 58, 100, 8},
        {kMedia, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_TABSTOP, 0, 165, 68, 158, 60},
        {kOnLabel, WC_STATIC, "On Duration:*", SS_LEFT, 0, 165, 90, 60, 8},
        {kOn, WC_EDIT, "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 0, 230, 88, 40, 12},
        {kOffLabel, WC_STATIC, "Off Duration:*", SS_LEFT, 0, 165, 106, 60, 8},
        {kOff, WC_EDIT, "", ES_NUMBER | WS_BORDER | WS_TABSTOP, 0, 230, 104, 40, 12},
        {kUnits, WC_STATIC, "* 1/1000 second units", SS_LEFT, 0, 165, 122, 100, 8},
        {kPreview, WC_BUTTON, "&Preview ...", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 165, 140, 75, 10},
        {kUpdate, WC_BUTTON, "&Update", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 165, 169, 75, 14},
        {kClose, WC_BUTTON, "&Close", button, 0, 248, 169, 75, 14},
    };
    return t;
}

// The longest result, with two ten-digit values, is 35 characters, so the buffer of 64 never cuts
// it.
std::string pulse_text(const RingPulse& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u ms On, %u ms Off", static_cast<unsigned>(p.on_ms),
                  static_cast<unsigned>(p.off_ms));
    return buf;
}

// What a tree item stands for, from its place in the tree.
struct Place {
    enum Kind { None, Root, Pattern, Pulse } kind = None;
    int pattern = -1, pulse = -1;
};

EditorSlot g_slot;

class RingPatternEditor : public EditorDialog {
  public:
    RingPatternEditor() : EditorDialog(g_slot) {}

  private:
    void init() override;
    void destroy() override;
    void insert_pattern(int index, const RingPattern& p);
    Place place_of(HTREEITEM item);
    void selected();
    void command(int id, int code) override;
    void notice(const NMHDR& header, LPARAM l) override;
    void new_item();
    void delete_item();
    void update();
    void preview(bool on);
    void typed(int id);

    HWND tree_ = 0;
    HIMAGELIST pictures_ = 0;
    HTREEITEM root_ = nullptr;
};

void RingPatternEditor::notice(const NMHDR& header, LPARAM) {
    if (header.idFrom == kTree && header.code == TVN_SELCHANGED) selected();
}

void RingPatternEditor::init() {
    WaitCursor wait;
    tree_ = GetDlgItem(dialog_, kTree);
    enable(dialog_, {kDelete, kPreview, kUpdate, kName, kMedia, kOn, kOff}, false);
    SendDlgItemMessage(dialog_, kName, EM_LIMITTEXT, kPatternNameMax, 0);
    // Four digits cap typing at 9999 ms. The limit does not apply to text set by the program, so a
    // longer loaded value is still shown in full.
    SendDlgItemMessage(dialog_, kOn, EM_LIMITTEXT, 4, 0);
    SendDlgItemMessage(dialog_, kOff, EM_LIMITTEXT, 4, 0);
    for (const char* m : kMediaNames)
        SendDlgItemMessage(dialog_, kMedia, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m));
    pictures_ = make_pictures({108, 107, 106});
    SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(pictures_));
    root_ = tree_insert(tree_, TVI_ROOT, "Distinctive Ring Patterns", kRootPicture);
    load_ring_patterns();
    // RingRecognizer keeps its progress by pattern index, so progress made against the old table
    // means nothing once the table is replaced.
    library().restart_ring_recognition();
    std::vector<RingPattern> all = ring_patterns();
    for (std::size_t i = 0; i < all.size(); ++i) insert_pattern(static_cast<int>(i), all[i]);
    SendMessage(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
}

void RingPatternEditor::destroy() {
    WaitCursor wait;
    // A tree view does not own its image list, so it is detached here before the list is
    // destroyed.
    SendMessage(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    ImageList_Destroy(pictures_);
    pictures_ = 0;
    // Writes what New, Delete and Update have put in the table; text typed without Update is
    // dropped.
    save_ring_patterns();
}

void RingPatternEditor::insert_pattern(int, const RingPattern& p) {
    HTREEITEM item = tree_insert(tree_, root_, p.name, kPatternPicture);
    for (const RingPulse& pulse : p.pulses)
        tree_insert(tree_, item, pulse_text(pulse), kPulsePicture);
}

Place RingPatternEditor::place_of(HTREEITEM item) {
    const TreePlace t = tree_place(tree_, item);
    Place p;
    // Depth 0 is the root, 1 a pattern, 2 a pulse. The third pulse of the first pattern gives
    // Pulse with pattern 0 and pulse 2; any other depth leaves None.
    if (t.depth >= 0 && t.depth <= 2) p.kind = static_cast<Place::Kind>(t.depth + 1);
    p.pattern = t.at(0);
    p.pulse = t.at(1);
    return p;
}

// Starts from empty, disabled fields and then enables what suits the selected item. Update stays
// disabled until typed() or a media choice enables it. If the table has no entry for the item, the
// early break leaves the fields empty and disabled.
void RingPatternEditor::selected() {
    for (int id : {kName, kOn, kOff}) fill(id, "");
    SendDlgItemMessage(dialog_, kMedia, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    enable(dialog_, {kName, kMedia, kOn, kOff, kPreview, kDelete, kUpdate}, false);
    Place at = place_of(tree_selection(tree_));
    switch (at.kind) {
        case Place::None:
        case Place::Root:
            enable(dialog_, kNew, true);
            break;
        case Place::Pattern: {
            // Tree indexes start at 0 and pattern numbers at 1, since 0 means the plain ring.
            auto p = ring_pattern(at.pattern + 1);
            if (!p) break;
            fill(kName, p->name);
            SendDlgItemMessage(dialog_, kMedia, CB_SETCURSEL, static_cast<WPARAM>(p->media), 0);
            enable(dialog_, {kName, kMedia, kNew, kDelete}, true);
            enable(dialog_, kPreview, library().is_open());
            break;
        }
        case Place::Pulse: {
            auto p = ring_pattern(at.pattern + 1);
            if (!p || at.pulse >= static_cast<int>(p->pulses.size())) break;
            const RingPulse& pulse = p->pulses[static_cast<std::size_t>(at.pulse)];
            fill(kOn, std::to_string(pulse.on_ms));
            fill(kOff, std::to_string(pulse.off_ms));
            enable(dialog_, {kOn, kOff}, true);
            enable(dialog_, kNew, false);
            enable(dialog_, kDelete, p->pulses.size() > 1);
            break;
        }
    }
}

void RingPatternEditor::command(int id, int code) {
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
        case kPreview:
            // An auto checkbox has already toggled when BN_CLICKED arrives, so this reads the new
            // state.
            if (code == BN_CLICKED) preview(IsDlgButtonChecked(dialog_, kPreview) == BST_CHECKED);
            break;
        case kClose:
            // While the preview rings, the editor stays.
            if (code == BN_CLICKED && IsDlgButtonChecked(dialog_, kPreview) != BST_CHECKED)
                EndDialog(dialog_, 0);
            break;
        case kName:
        case kOn:
        case kOff:
            if (code == EN_CHANGE) typed(id);
            break;
        case kMedia:
            // CB_SETCURSEL sends no CBN_SELCHANGE, so filling the box from selected() does not
            // come here and no filling() test is needed.
            if (code == CBN_SELCHANGE) enable(dialog_, kUpdate, true);
            break;
        default:
            break;
    }
}

void RingPatternEditor::typed(int id) {
    // Setting an edit control's text also raises EN_CHANGE, so without this test selecting an item
    // could enable Update before the user had changed anything.
    if (filling()) return;
    if (id == kName) {
        if (!item_text(dialog_, kName).empty()) enable(dialog_, kUpdate, true);
        return;
    }
    // A pulse needs both durations before Update is offered. Emptying a box afterwards does not
    // disable it again, so update() has to cope with empty text.
    if (!item_text(dialog_, kOn).empty() && !item_text(dialog_, kOff).empty())
        enable(dialog_, kUpdate, true);
}

void RingPatternEditor::new_item() {
    enable(dialog_, kNew, false);
    HTREEITEM sel = tree_selection(tree_);
    Place at = place_of(sel);
    if (at.kind == Place::None || at.kind == Place::Root) {
        if (ring_pattern_count() >= kEditorMaxPatterns) {
            warn(dialog_, "No more patterns available.", kRingPatternCaption);
            return;
        }
        RingPattern p{"Pattern", 0, {kNewPulse}};
        // The table grows before the tree, because tree_select() leads to selected(), which looks
        // the new pattern up in the table.
        edit_ring_patterns([&](std::vector<RingPattern>& all) { all.push_back(p); });
        HTREEITEM item = tree_insert(tree_, root_, p.name, kPatternPicture);
        tree_insert(tree_, item, pulse_text(kNewPulse), kPulsePicture);
        tree_select(tree_, item);
        return;
    }
    if (at.kind != Place::Pattern) return;
    auto p = ring_pattern(at.pattern + 1);
    if (!p) return;
    if (p->pulses.size() >= kEditorMaxPulses) {
        warn(dialog_, "No more pulses available.", kRingPatternCaption);
        return;
    }
    edit_ring_patterns([&](std::vector<RingPattern>& all) {
        // Checked again under the lock: the copy in p was taken earlier, and the table can be
        // replaced by a load in between.
        if (at.pattern < static_cast<int>(all.size()))
            all[static_cast<std::size_t>(at.pattern)].pulses.push_back(kNewPulse);
    });
    HTREEITEM item = tree_insert(tree_, sel, pulse_text(kNewPulse), kPulsePicture);
    tree_select(tree_, item);
}

void RingPatternEditor::delete_item() {
    HTREEITEM sel = tree_selection(tree_);
    Place at = place_of(sel);
    if (at.kind == Place::Pattern) {
        if (!ask(dialog_, "Delete Pattern ?", kRingPatternCaption)) return;
        // The tree first: the item that takes the selection is shown while
        // the table still has the pattern's place.
        tree_delete(tree_, sel);
        edit_ring_patterns([&](std::vector<RingPattern>& all) {
            if (at.pattern < static_cast<int>(all.size())) all.erase(all.begin() + at.pattern);
        });
        // Deleting pattern 2 makes the old pattern 3 the new pattern 2, so progress counted by
        // index would now belong to the wrong pattern.
        library().restart_ring_recognition();
    } else if (at.kind == Place::Pulse) {
        auto p = ring_pattern(at.pattern + 1);
        if (!p || p->pulses.size() <= 1) return;  // a pattern keeps one pulse
        if (!ask(dialog_, "Delete Pulse ?", kRingPatternCaption)) return;
        tree_delete(tree_, sel);
        edit_ring_patterns([&](std::vector<RingPattern>& all) {
            if (at.pattern >= static_cast<int>(all.size())) return;
            auto& pulses = all[static_cast<std::size_t>(at.pattern)].pulses;
            if (at.pulse < static_cast<int>(pulses.size())) pulses.erase(pulses.begin() + at.pulse);
        });
        library().restart_ring_recognition();
    }
}

void RingPatternEditor::update() {
    enable(dialog_, kUpdate, false);
    HTREEITEM sel = tree_selection(tree_);
    Place at = place_of(sel);
    if (at.kind == Place::Pattern) {
        std::string name = item_text(dialog_, kName).substr(0, kPatternNameMax);
        // Gives -1 when nothing is selected, and the range test below then keeps the stored media.
        int media = static_cast<int>(SendDlgItemMessage(dialog_, kMedia, CB_GETCURSEL, 0, 0));
        edit_ring_patterns([&](std::vector<RingPattern>& all) {
            if (at.pattern >= static_cast<int>(all.size())) return;
            RingPattern& p = all[static_cast<std::size_t>(at.pattern)];
            if (!name.empty()) p.name = name;
            if (media >= 0 && media <= kMaxMedia) p.media = media;
        });
        if (!name.empty()) tree_set_text(tree_, sel, name);
        return;
    }
    if (at.kind != Place::Pulse) return;
    // A duration below the floor is raised to it, and the box shows it.
    auto read = [&](int id) -> std::optional<DWORD> {
        if (item_text(dialog_, id).empty()) return std::nullopt;
        // Text that is not a number reads as 0 and so becomes 100 too. An empty box has returned
        // earlier and leaves its duration unchanged: On 50 with Off empty stores 100 and the old
        // off time.
        DWORD v = GetDlgItemInt(dialog_, id, nullptr, FALSE);
        if (v < kMinPulseMs) {
            v = kMinPulseMs;
            fill(id, std::to_string(v));
        }
        return v;
    };
    std::optional<DWORD> on = read(kOn), off = read(kOff);
    std::optional<RingPulse> now;
    edit_ring_patterns([&](std::vector<RingPattern>& all) {
        if (at.pattern >= static_cast<int>(all.size())) return;
        auto& pulses = all[static_cast<std::size_t>(at.pattern)].pulses;
        if (at.pulse >= static_cast<int>(pulses.size())) return;
        RingPulse& p = pulses[static_cast<std::size_t>(at.pulse)];
        if (on) p.on_ms = *on;
        if (off) p.off_ms = *off;
        // Carries the stored pulse out of the edit, so the tree is updated after the lock is
        // released and only if the pulse still existed.
        now = p;
    });
    if (now) tree_set_text(tree_, sel, pulse_text(*now));
}

void RingPatternEditor::preview(bool on) {
    // The tree is disabled with the rest, so while it rings the selection cannot be moved and the
    // pattern cannot be deleted.
    enable(dialog_, {kName, kNew, kDelete, kTree, kMedia}, !on);
    if (on) {
        Place at = place_of(tree_selection(tree_));
        // Command 20 takes the 1-based number, so the first pattern sends 1. Preview is enabled
        // only with a pattern selected, which keeps at.pattern valid here.
        library().do_command(20, static_cast<DWORD>(at.pattern + 1));
    } else {
        library().do_command(4, 0);
    }
}

}  // namespace

LONG run_ring_pattern_editor(HWND parent) {
    // Registers the tree view class, without which the dialog's tree control could not be created.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    RingPatternEditor editor;
    return editor.run(kRingPatternDialog, dialog_template(), parent);
}

}  // namespace mv::kdxusb
