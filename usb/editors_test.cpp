// The USB library's four editors, each run on a thread of its own as a
// program's dialog, driven from the test's thread through the automation
// interface as a user would drive them; what they leave in the registry and
// in the live tables.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "usb/hardware_chips_editor.h"
#include "usb/hardware_presets_editor.h"
#include "usb/international_tones_editor.h"
#include "usb/registry_values.h"
#include "usb/ring_pattern_editor.h"
#include "usb/ring_patterns.h"
#include "usb/testing/registry_seed.h"

namespace {

using namespace mv::kdxusb;
namespace automation = mv::ui::automation;
namespace session = mv::ui::session;
using namespace mv::kdxusb::testing;

const std::string kRings = kRingPatternsKey;
const std::string kChips = "SOFTWARE\\Kadrix\\KdxUSBdll\\HardwareChips";
const std::string kTones = "SOFTWARE\\Kadrix\\KdxUSBdll\\InternationalTones";
const std::string kHardware = "SOFTWARE\\Kadrix\\KdxUSBdll\\InternationalHardware";
const std::string kCountryList =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Country List";

// Writes one pattern's values but not NumPatterns, which the test sets itself. The registry
// numbers patterns from 0 while ring_pattern() counts from 1, so Pattern00 is read back as
// ring_pattern(1).
void seed_pattern(int p, const std::string& name, int media, std::vector<RingPulse> pulses) {
    set_text(kRings, reg::name("Pattern%02dName", p), name);
    set_dword(kRings, reg::name("Pattern%02dAssociatedMedia", p), static_cast<DWORD>(media));
    set_dword(kRings, reg::name("Pattern%02dNumPulses", p), static_cast<DWORD>(pulses.size()));
    // Pulses are numbered from 0 inside their pattern: the second pulse of pattern 0 is stored
    // under names such as "Pattern00Pulse01OffDuration".
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        set_dword(kRings, reg::name("Pattern%02dPulse%02dOnDuration", p, static_cast<int>(i)),
                  pulses[i].on_ms);
        set_dword(kRings, reg::name("Pattern%02dPulse%02dOffDuration", p, static_cast<int>(i)),
                  pulses[i].off_ms);
    }
}

// An editor running on its own thread, as a program's modal dialog.
class Editor : public ::testing::Test {
  protected:
    void TearDown() override {
        // The thread is still joinable here when a failed ASSERT left the test before close(). The
        // dialog then has to be cancelled to end its modal loop, and the thread joined, because
        // destroying a joinable std::thread ends the whole program.
        if (thread_.joinable()) {
            if (dialog_ && IsWindow(dialog_)) automation::click(GetDlgItem(dialog_, IDCANCEL));
            thread_.join();
        }
        // The live pattern table belongs to the process, not to the fixture; emptied here, it
        // cannot leak one test's patterns into the next.
        set_ring_patterns({});
    }

    HWND open(std::function<LONG(HWND)> run, const char* caption) {
        // The editor blocks in its modal loop until it is closed, so it gets a thread of its own
        // while the test drives it. `run` is captured by copy because the thread outlives this
        // call.
        thread_ = std::thread([this, run] { result_ = run(0); });
        // The window is found by its caption, so two dialogs with the same caption must not be
        // open at once.
        dialog_ = automation::wait_window(caption);
        EXPECT_NE(dialog_, 0u) << caption;
        return dialog_;
    }
    void close() {
        // An ASSERT in a helper leaves the helper alone; the test goes on, and TearDown() then
        // ends the dialog.
        ASSERT_TRUE(automation::click(control(IDCANCEL)));
        // Joining waits until the editor's function has returned. The tests read the registry
        // after close() for that reason: what an editor saves on closing is complete by then, and
        // result_ is final.
        thread_.join();
        EXPECT_EQ(result_, 0);
    }

    HWND control(int id) { return GetDlgItem(dialog_, id); }
    // Takes a fresh picture of the whole dialog at each call. A result kept in a variable does not
    // follow later clicks, so a test has to call this again after each action it wants to see. An
    // unknown id is recorded as a failure and gives an empty state.
    automation::ControlState state(int id) {
        automation::WindowState w;
        EXPECT_TRUE(automation::describe(dialog_, &w));
        for (auto& c : w.controls)
            if (c.id == id) return c;
        ADD_FAILURE() << "no control " << id;
        return {};
    }
    bool enabled(int id) { return IsWindowEnabled(control(id)) != FALSE; }
    std::string text(int id) { return state(id).text; }
    bool select(int tree, const std::string& path) {
        return automation::select_item(control(tree), path);
    }
    bool click(int id) { return automation::click(control(id)); }
    bool type(int id, const std::string& t) { return automation::type(control(id), t); }
    // The texts of a tree's items, indented by their depth.
    std::vector<std::string> tree(int id) {
        std::vector<std::string> out;
        // Two blanks stand for each level, so a pulse at depth 2 is expected as "    800 ms On,
        // 400 ms Off" with four blanks in front.
        for (const auto& t : state(id).tree)
            out.push_back(std::string(static_cast<std::size_t>(t.depth) * 2, ' ') + t.text);
        return out;
    }
    // Clicks a button whose handler asks a question, answering it with `answer`.
    void click_and_answer(int id, int answer) {
        // The answer is queued before the click because the question comes up inside the button's
        // handler, while the click is still being carried out.
        session::push_box_answer(answer);
        ASSERT_TRUE(click(id));
    }
    session::BoxRecord last_box() {
        auto boxes = session::box_records();
        EXPECT_FALSE(boxes.empty());
        // back() on an empty vector is undefined, so without a record the failed expectation above
        // is followed by an empty one.
        return boxes.empty() ? session::BoxRecord{} : boxes.back();
    }

    mv::testing::ScopedTestRoot root_;
    std::thread thread_;
    // Written by the editor's thread and read by the test's. It starts at a value other than 0, so
    // close() fails if the editor's result was not stored.
    std::atomic<LONG> result_{99};
    HWND dialog_ = 0;
};

// ---- Distinctive ring patterns ------------------------------------------------

enum RingIds {
    // Control ids hold within one dialog and are reused by the others: 1026 is the media list here
    // and the first frequency in the tones editor. Use each enum with its own editor open.
    kRingTree = 1017,
    kRingNew = 1019,
    kRingDelete = 1022,
    kRingUpdate = 1020,
    kRingName = 1023,
    kRingPreview = 1018,
    kRingMedia = 1026,
    kRingOn = 1024,
    kRingOff = 1025
};

// Walks the selection through nothing, a pattern, a pulse and the top item, checking at each stop
// which controls are enabled, and changes the pattern's name and media on the way.
TEST_F(Editor, RingPatternsShowTheTableAndFollowTheSelectionRules) {
    set_dword(kRings, "NumPatterns", 1);
    seed_pattern(0, "Fax line", 4, {{800, 400}, {800, 4000}});
    open(run_ring_pattern_editor, kRingPatternCaption);
    EXPECT_EQ(tree(kRingTree), (std::vector<std::string>{"Distinctive Ring Patterns", "  Fax line",
                                                         "    800 ms On, 400 ms Off",
                                                         "    800 ms On, 4000 ms Off"}));
    EXPECT_EQ(state(kRingTree).tree[0].picture, 108);
    EXPECT_EQ(state(kRingTree).tree[1].picture, 107);
    EXPECT_EQ(state(kRingTree).tree[2].picture, 106);
    EXPECT_EQ(state(kRingMedia).items,
              (std::vector<std::string>{"Unknown", "Interactive Voice", "Automated Voice",
                                        "Data MODEM", "Group 3 FAX"}));
    // Nothing is selected yet. The New button is left out of this list because it works without a
    // selection, where it adds a pattern.
    for (int id :
         {kRingDelete, kRingPreview, kRingUpdate, kRingName, kRingMedia, kRingOn, kRingOff})
        EXPECT_FALSE(enabled(id)) << id;

    // A path joins the item texts with slashes. A part such as "#1" picks a child by position
    // counted from 0, which helps where two pulses could have similar texts.
    ASSERT_TRUE(select(kRingTree, "Distinctive Ring Patterns/Fax line"));
    EXPECT_EQ(text(kRingName), "Fax line");
    EXPECT_EQ(state(kRingMedia).selection, 4);
    EXPECT_TRUE(enabled(kRingName) && enabled(kRingMedia) && enabled(kRingNew) &&
                enabled(kRingDelete));
    EXPECT_FALSE(enabled(kRingUpdate));   // filling the fields does not count as typing
    EXPECT_FALSE(enabled(kRingPreview));  // no device is open
    EXPECT_EQ(state(kRingName).limit, 63u);
    // Typing, unlike filling, enables Update; a click on Update takes the fields over and disables
    // it again.
    ASSERT_TRUE(type(kRingName, "Modem line"));
    EXPECT_TRUE(enabled(kRingUpdate));
    ASSERT_TRUE(automation::pick(control(kRingMedia), 3));
    ASSERT_TRUE(click(kRingUpdate));
    EXPECT_FALSE(enabled(kRingUpdate));
    // The live table has the change as soon as Update is clicked. The stored values are looked at
    // after close().
    EXPECT_EQ(ring_pattern(1)->name, "Modem line");
    EXPECT_EQ(ring_pattern(1)->media, 3);
    EXPECT_EQ(state(kRingTree).tree[1].text, "Modem line");

    ASSERT_TRUE(select(kRingTree, "Distinctive Ring Patterns/Modem line/#1"));
    EXPECT_EQ(text(kRingOn), "800");
    EXPECT_EQ(text(kRingOff), "4000");
    // A pulse has nothing below it to add, so New is off; on the top item it is New that is on and
    // Delete that is off.
    EXPECT_FALSE(enabled(kRingNew));
    EXPECT_TRUE(enabled(kRingDelete));  // the pattern has two pulses
    EXPECT_FALSE(enabled(kRingName));
    ASSERT_TRUE(select(kRingTree, "Distinctive Ring Patterns"));
    EXPECT_TRUE(enabled(kRingNew));
    EXPECT_FALSE(enabled(kRingDelete));
    close();
    EXPECT_EQ(get_text(kRings, "Pattern00Name"), "Modem line");
    EXPECT_EQ(get_dword(kRings, "Pattern00AssociatedMedia"), 3u);
}

// Types 50 ms into a pulse of 2000 ms on and 4000 ms off. The value is raised to 100 at Update,
// and the field, the tree text, the live table and the registry all have to show the raised
// number.
TEST_F(Editor, APulseBelowTheFloorIsStoredAsOneHundred) {
    set_dword(kRings, "NumPatterns", 1);
    seed_pattern(0, "Pattern", 0, {{2000, 4000}});
    open(run_ring_pattern_editor, kRingPatternCaption);
    ASSERT_TRUE(select(kRingTree, "Distinctive Ring Patterns/Pattern/#0"));
    // Four characters are the limit, so 9999 is the longest duration that can be typed.
    EXPECT_EQ(state(kRingOn).limit, 4u);
    ASSERT_TRUE(type(kRingOn, "50"));
    EXPECT_TRUE(enabled(kRingUpdate));  // both durations hold a number
    // The second duration lies above the floor and has to come through unchanged, which shows that
    // the floor is applied to each field by itself.
    ASSERT_TRUE(type(kRingOff, "3000"));
    ASSERT_TRUE(click(kRingUpdate));
    EXPECT_EQ(text(kRingOn), "100");
    EXPECT_EQ(text(kRingOff), "3000");
    EXPECT_FALSE(enabled(kRingUpdate));
    EXPECT_EQ(state(kRingTree).tree[2].text, "100 ms On, 3000 ms Off");
    EXPECT_EQ(ring_pattern(1)->pulses[0].on_ms, 100u);
    EXPECT_EQ(ring_pattern(1)->pulses[0].off_ms, 3000u);
    EXPECT_FALSE(enabled(kRingDelete));  // the last pulse stays
    close();
    EXPECT_EQ(get_dword(kRings, "Pattern00Pulse00OnDuration"), 100u);
}

// Deletes the first of three patterns, once refused and once confirmed, and checks that the other
// two move up with their pulses.
TEST_F(Editor, DeletingTheFirstOfThreePatternsRenumbersTheRest) {
    set_dword(kRings, "NumPatterns", 3);
    seed_pattern(0, "First", 1, {{400, 200}});
    seed_pattern(1, "Second", 4, {{800, 400}});
    seed_pattern(2, "Third", 3, {{1200, 600}});
    open(run_ring_pattern_editor, kRingPatternCaption);
    ASSERT_TRUE(select(kRingTree, "Distinctive Ring Patterns/First"));
    // Answered NO first: the count stays at 3, and the recorded box shows the wording, the caption
    // and NO as the default button.
    click_and_answer(kRingDelete, IDNO);
    EXPECT_EQ(ring_pattern_count(), 3);
    EXPECT_EQ(last_box().text, "Delete Pattern ?");
    EXPECT_EQ(last_box().caption, kRingPatternCaption);
    EXPECT_EQ(last_box().flags, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION);
    click_and_answer(kRingDelete, IDYES);
    ASSERT_EQ(ring_pattern_count(), 2);
    // Pattern numbers are positions. Once the first is gone, ring_pattern(1) is "Second" with its
    // own 800 ms pulse, and ring_pattern(2) is "Third".
    EXPECT_EQ(ring_pattern(1)->name, "Second");
    EXPECT_EQ(ring_pattern(1)->pulses[0].on_ms, 800u);
    EXPECT_EQ(ring_pattern(2)->name, "Third");
    // The selection moved to the pattern that took the first place.
    EXPECT_EQ(text(kRingName), "Second");
    EXPECT_EQ(state(kRingMedia).selection, 4);
    EXPECT_EQ(tree(kRingTree), (std::vector<std::string>{"Distinctive Ring Patterns", "  Second",
                                                         "    800 ms On, 400 ms Off", "  Third",
                                                         "    1200 ms On, 600 ms Off"}));
    close();
    EXPECT_EQ(get_dword(kRings, "NumPatterns"), 2u);
    EXPECT_EQ(get_text(kRings, "Pattern00Name"), "Second");
    // "Third" was seeded as Pattern02 and is now saved as Pattern01; its 1200 ms tell it apart
    // from the 800 ms that stood there before.
    EXPECT_EQ(get_dword(kRings, "Pattern01Pulse00OnDuration"), 1200u);
}

// Checks both limits, twenty patterns and nine pulses in a pattern, from a table that already
// fills them.
TEST_F(Editor, NewPatternsAndPulsesUntilTheirLimits) {
    // The count in the registry exceeds the limit on purpose: 25 is read as 20. Pattern 0 alone
    // has values of its own, and the other nineteen are still counted.
    set_dword(kRings, "NumPatterns", 25);
    seed_pattern(0, "Full", 0, std::vector<RingPulse>(9, RingPulse{500, 500}));
    open(run_ring_pattern_editor, kRingPatternCaption);
    EXPECT_EQ(ring_pattern_count(), 20);
    ASSERT_TRUE(select(kRingTree, "Distinctive Ring Patterns"));
    // The refusal is a box with an OK button, so its answer has to be queued as well, although
    // there is nothing to choose.
    session::push_box_answer(IDOK);
    ASSERT_TRUE(click(kRingNew));
    EXPECT_EQ(last_box().text, "No more patterns available.");
    EXPECT_EQ(last_box().flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(ring_pattern_count(), 20);  // all twenty kept
    // The button goes off after the refused attempt; before it, New could still be clicked with
    // the table full.
    EXPECT_FALSE(enabled(kRingNew));
    ASSERT_TRUE(select(kRingTree, "Distinctive Ring Patterns/Full"));
    session::push_box_answer(IDOK);
    ASSERT_TRUE(click(kRingNew));
    EXPECT_EQ(last_box().text, "No more pulses available.");
    EXPECT_EQ(ring_pattern(1)->pulses.size(), 9u);
    close();
    // Closing writes the number of patterns in the table, so the stored 25 becomes 20.
    EXPECT_EQ(get_dword(kRings, "NumPatterns"), 20u);
}

// Starts from an empty registry and clicks New twice. What New adds depends on the selection, and
// as each new item becomes the selected one, the first click gives a pattern and the second a
// pulse in it.
TEST_F(Editor, ANewPatternComesWithOnePulseAndIsSelected) {
    open(run_ring_pattern_editor, kRingPatternCaption);  // no table at all
    ASSERT_TRUE(click(kRingNew));                        // nothing selected: a pattern
    EXPECT_EQ(tree(kRingTree), (std::vector<std::string>{"Distinctive Ring Patterns", "  Pattern",
                                                         "    2000 ms On, 4000 ms Off"}));
    EXPECT_TRUE(state(kRingTree).tree[1].selected);
    EXPECT_EQ(text(kRingName), "Pattern");
    ASSERT_TRUE(click(kRingNew));  // on the pattern: a pulse
    // The items count from the top: 0 is the top item, 1 the pattern, 2 the pulse it came with, 3
    // the pulse just added.
    EXPECT_TRUE(state(kRingTree).tree[3].selected);
    EXPECT_TRUE(enabled(kRingDelete));  // two pulses now
    ASSERT_EQ(ring_pattern(1)->pulses.size(), 2u);
    close();
    EXPECT_EQ(get_dword(kRings, "NumPatterns"), 1u);
    // The added pulse has the same default of 4000 ms off as the first one.
    EXPECT_EQ(get_dword(kRings, "Pattern00Pulse01OffDuration"), 4000u);
}

// ---- One editor of each kind per process ----------------------------------------

TEST_F(Editor, ASecondOpenOfAnyEditorGivesMinusTwo) {
    // The four editors share one signature, so one loop can put them through the same steps.
    struct Kind {
        LONG (*run)(HWND);
        const char* caption;
    };
    const Kind kinds[] = {
        {run_ring_pattern_editor, kRingPatternCaption},
        {run_hardware_chips_editor, kHardwareChipsCaption},
        {run_hardware_presets_editor, kHardwarePresetsCaption},
        {run_international_tones_editor, kInternationalTonesCaption},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.caption);
        open(k.run, k.caption);
        // Another window takes the foreground first. Without it the editor might be in front
        // already, and the check below would prove nothing.
        HWND other =
            CreateWindowEx(0, WC_STATIC, "other", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
        SetForegroundWindow(other);
        // Called on the test's own thread. This returns at once because the editor is already
        // open; if it opened a second dialog instead, the test would hang in its modal loop.
        EXPECT_EQ(k.run(0), -2);
        EXPECT_EQ(GetForegroundWindow(), dialog_);  // brought to the front
        DestroyWindow(other);
        // Closed inside the loop, since open() assigns a new thread to thread_, and assigning over
        // one that is still joinable ends the program.
        close();
    }
}

// ---- Hardware chips ---------------------------------------------------------------

enum ChipIds {
    // The same numbers serve a chip and a register: the name and number fields stay, and their
    // labels change with the selection.
    kChipNew = 1019,
    kChipTree = 1052,
    kChipUpdate = 1020,
    kChipDelete = 1022,
    kChipMaker = 1025,
    kChipName = 1023,
    kChipNumber = 1024,
    kChipBits = 1055,
    kChipNameLabel = 1008,
    kChipNumberLabel = 1009
};

// Stores a chip under its id, with register r at address 0x10 + r, bits 0 to 3 in use and a
// default of 1 for the odd bits. In the bits in use the defaults read 0b1010. With 0 registers
// just the chip's own values are written. NumChips is not, and the editor lists the chips without
// it.
void seed_chip(WORD id, const std::string& name, int registers) {
    const std::string key = kChips + "\\" + std::to_string(id);
    set_text(key, "Name", name);
    set_text(key, "Brand", "Porvent");
    set_dword(key, "NumRegs", static_cast<DWORD>(registers));
    for (int r = 0; r < registers; ++r) {
        set_dword(key, reg::name("Reg%02d ID", r), static_cast<DWORD>(0x10 + r));
        set_text(key, reg::name("Reg%02d Name", r), reg::name("Reg %02d", r));
        for (int b = 0; b < 8; ++b) {
            set_text(key, reg::name("Reg%02d Bit%d Name", r, b), reg::name("R%d bit %d", r, b));
            set_dword(key, reg::name("Reg%02d Bit%d Enabled", r, b), b < 4 ? 1 : 0);
            set_dword(key, reg::name("Reg%02d Bit%d DefVal", r, b), b % 2);
        }
    }
}

// Selects the top item, a chip and a register in turn, and checks the labels and fields that each
// of them gives.
TEST_F(Editor, ChipsShowTheirRegistersBits) {
    seed_chip(5, "SLIC", 1);
    open(run_hardware_chips_editor, kHardwareChipsCaption);
    EXPECT_EQ(tree(kChipTree), (std::vector<std::string>{"Chips", "  SLIC", "    Reg 00"}));
    EXPECT_FALSE(enabled(kChipNew));  // nothing selected yet
    ASSERT_TRUE(select(kChipTree, "Chips"));
    EXPECT_EQ(text(kChipNumberLabel), "ID:");
    EXPECT_TRUE(enabled(kChipNew));
    ASSERT_TRUE(select(kChipTree, "Chips/SLIC"));
    EXPECT_EQ(text(kChipNumberLabel), "Chip ID:");
    EXPECT_EQ(text(kChipNameLabel), "Chip Name:");
    EXPECT_EQ(text(kChipNumber), "5");
    EXPECT_EQ(text(kChipMaker), "Porvent");
    EXPECT_FALSE(enabled(kChipBits));
    ASSERT_TRUE(select(kChipTree, "Chips/SLIC/Reg 00"));
    EXPECT_EQ(text(kChipNumberLabel), "Register Address:");
    // The address was seeded as 0x10 and is shown in decimal.
    EXPECT_EQ(text(kChipNumber), "16");
    EXPECT_FALSE(enabled(kChipMaker));
    auto list = state(kChipBits).list;
    ASSERT_EQ(list.columns.size(), 3u);
    EXPECT_EQ(list.columns[2].text, "Default Value");
    EXPECT_EQ(list.columns[2].width, 90);
    ASSERT_EQ(list.rows.size(), 8u);
    EXPECT_EQ(list.rows[1].cells[0].text, "R0 bit 1");
    // Each cell shows a picture: 139 beside the bit's name, 133 for on and 132 for off in the
    // other two columns.
    EXPECT_EQ(list.rows[1].cells[0].picture, 139);
    EXPECT_EQ(list.rows[1].cells[1].picture, 133);  // in use
    EXPECT_EQ(list.rows[1].cells[2].picture, 133);  // default 1
    EXPECT_EQ(list.rows[0].cells[2].picture, 132);  // default 0
    EXPECT_EQ(list.rows[5].cells[1].picture, 132);  // not in use
    // Bit 5 was seeded with a default of 1, but as it is not in use the cell shows "N/A" and no
    // picture, not the stored default.
    EXPECT_EQ(list.rows[5].cells[2].text, "N/A");
    EXPECT_EQ(list.rows[5].cells[2].picture, -1);
    close();
}

// Clicks cells given as row and column, both from 0: the row is the bit, column 1 its use and
// column 2 its default. The changes are then updated and read back from the registry.
TEST_F(Editor, ABitSwitchedOffAndUpdatedIsSavedUnusedWithDefaultOne) {
    seed_chip(5, "SLIC", 1);
    open(run_hardware_chips_editor, kHardwareChipsCaption);
    ASSERT_TRUE(select(kChipTree, "Chips/SLIC/Reg 00"));
    HWND bits = control(kChipBits);
    // A click on "Default Value" of a bit not in use does nothing.
    ASSERT_TRUE(automation::click_cell(bits, 6, 2));
    EXPECT_FALSE(enabled(kChipUpdate));
    ASSERT_TRUE(automation::click_cell(bits, 2, 1));  // bit 2 off
    EXPECT_TRUE(enabled(kChipUpdate));
    EXPECT_EQ(state(kChipBits).list.rows[2].cells[2].text, "N/A");
    ASSERT_TRUE(automation::click_cell(bits, 6, 1));  // bit 6 on: its default shows off
    EXPECT_EQ(state(kChipBits).list.rows[6].cells[2].picture, 132);
    ASSERT_TRUE(automation::click_cell(bits, 1, 2));  // bit 1's default 1 -> 0
    // Bit names are cut to 15 characters: "Line polarity reversal" ends after its first "r", in
    // the list and in what is saved.
    ASSERT_TRUE(automation::edit_label(bits, 3, "Line polarity reversal"));
    EXPECT_EQ(state(kChipBits).list.rows[3].cells[0].text, "Line polarity r");
    ASSERT_TRUE(click(kChipUpdate));
    close();
    const std::string key = kChips + "\\5";
    EXPECT_EQ(get_dword(key, "Reg00 Bit2 Enabled"), 0u);
    // Bit 2 was seeded with default 0. Switched off, it is saved with default 1, so a bit's stored
    // default says nothing unless the bit is in use.
    EXPECT_EQ(get_dword(key, "Reg00 Bit2 DefVal"), 1u);
    EXPECT_EQ(get_dword(key, "Reg00 Bit6 Enabled"), 1u);
    EXPECT_EQ(get_dword(key, "Reg00 Bit6 DefVal"), 0u);
    EXPECT_EQ(get_dword(key, "Reg00 Bit1 DefVal"), 0u);
    EXPECT_EQ(get_text(key, "Reg00 Bit3 Name"), "Line polarity r");
}

// Seeds registers at 0x10, 0x11 and 0x12 and deletes the first. The two that remain keep their
// names and addresses, while the numbers in their value names move down by one.
TEST_F(Editor, DeletingRegisterZeroOfThreeSavesTheOthersRenumbered) {
    seed_chip(5, "SLIC", 3);
    open(run_hardware_chips_editor, kHardwareChipsCaption);
    ASSERT_TRUE(select(kChipTree, "Chips/SLIC/Reg 00"));
    click_and_answer(kChipDelete, IDYES);
    EXPECT_EQ(last_box().text, "Delete Register ?");
    EXPECT_EQ(tree(kChipTree),
              (std::vector<std::string>{"Chips", "  SLIC", "    Reg 01", "    Reg 02"}));
    close();
    const std::string key = kChips + "\\5";
    EXPECT_EQ(get_dword(key, "NumRegs"), 2u);
    EXPECT_EQ(get_text(key, "Reg00 Name"), "Reg 01");
    // The address 0x11 belonged to Reg01 and came along with its register into slot 00.
    EXPECT_EQ(get_dword(key, "Reg00 ID"), 0x11u);
    EXPECT_EQ(get_text(key, "Reg01 Name"), "Reg 02");
}

// The id is the name of the chip's key, so changing it from 5 to 6 means a new key and the end of
// the old one.
TEST_F(Editor, AChipsNewIdReplacesItsKey) {
    seed_chip(5, "SLIC", 1);
    open(run_hardware_chips_editor, kHardwareChipsCaption);
    ASSERT_TRUE(select(kChipTree, "Chips/SLIC"));
    ASSERT_TRUE(type(kChipNumber, "6"));
    EXPECT_TRUE(enabled(kChipUpdate));
    ASSERT_TRUE(click(kChipUpdate));
    // The old key goes when Update is clicked; the new one is checked after the editor has closed
    // and saved.
    EXPECT_FALSE(key_exists(kChips + "\\5"));  // at once
    close();
    EXPECT_FALSE(key_exists(kChips + "\\5"));
    EXPECT_EQ(get_text(kChips + "\\6", "Name"), "SLIC");
    EXPECT_EQ(get_dword(kChips + "\\6", "NumRegs"), 1u);
}

// Tries to give the chip "Codec" first the id of "SLIC" and then 0. Both get the same warning, and
// the dialog goes on.
TEST_F(Editor, AnIdInUseOrZeroIsRefused) {
    seed_chip(5, "SLIC", 0);
    seed_chip(6, "Codec", 0);
    open(run_hardware_chips_editor, kHardwareChipsCaption);
    for (const char* id : {"5", "0"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(select(kChipTree, "Chips/Codec"));
        // A new name is typed along with the bad id, to show that a refused update takes over
        // neither of them.
        ASSERT_TRUE(type(kChipName, "Renamed"));
        ASSERT_TRUE(type(kChipNumber, id));
        session::push_box_answer(IDOK);
        ASSERT_TRUE(click(kChipUpdate));
        EXPECT_EQ(last_box().text, "Chips ID already used.\nPlease change ID.");
        EXPECT_EQ(last_box().flags, MB_OK | MB_ICONWARNING);
        // The refused number is replaced by 0 in the field, and Update stays enabled so that
        // another can be tried.
        EXPECT_EQ(text(kChipNumber), "0");
        EXPECT_TRUE(enabled(kChipUpdate));
        EXPECT_EQ(state(kChipTree).tree[2].text, "Codec");  // nothing else taken
    }
    close();
    // The refused chip has no id now and is not saved; its old key stays.
    EXPECT_EQ(get_text(kChips + "\\6", "Name"), "Codec");
    EXPECT_EQ(get_text(kChips + "\\5", "Name"), "SLIC");
}

// Adds a chip and two registers and checks which of them reach the registry. The new chip is given
// no id, the registers belong to a chip that has one.
TEST_F(Editor, NewChipsAndRegistersAndWhatIsSaved) {
    seed_chip(5, "SLIC", 0);
    open(run_hardware_chips_editor, kHardwareChipsCaption);
    ASSERT_TRUE(select(kChipTree, "Chips"));
    ASSERT_TRUE(click(kChipNew));
    EXPECT_EQ(state(kChipTree).tree.back().text, "New Chip, 01");
    ASSERT_TRUE(select(kChipTree, "Chips/SLIC"));
    ASSERT_TRUE(click(kChipNew));
    ASSERT_TRUE(click(kChipNew));
    // A new register goes below the selected chip, which stays selected, so two clicks in a row
    // give "New Reg 00" and "New Reg 01". The new chip stays last.
    EXPECT_EQ(tree(kChipTree), (std::vector<std::string>{"Chips", "  SLIC", "    New Reg 00",
                                                         "    New Reg 01", "  New Chip, 01"}));
    ASSERT_TRUE(select(kChipTree, "Chips/SLIC/New Reg 01"));
    // The second new register has address 1, and its bits start out unused, with names such as
    // "Bit 7".
    EXPECT_EQ(text(kChipNumber), "1");
    auto rows = state(kChipBits).list.rows;
    EXPECT_EQ(rows[7].cells[0].text, "Bit 7");
    EXPECT_EQ(rows[7].cells[2].text, "N/A");
    // A register name of 31 characters has to come back whole, unlike the bit names, which end at
    // 15.
    ASSERT_TRUE(type(kChipName, std::string(31, 'x')));
    ASSERT_TRUE(click(kChipUpdate));
    close();
    // NumChips counts both chips in the tree, although the one without an id gets no key. The
    // count can therefore be higher than the number of keys.
    EXPECT_EQ(get_dword(kChips, "NumChips"), 2u);
    EXPECT_EQ(get_dword(kChips + "\\5", "NumRegs"), 2u);
    EXPECT_EQ(get_text(kChips + "\\5", "Reg01 Name"), std::string(31, 'x'));
    EXPECT_FALSE(key_exists(kChips + "\\0"));  // the new chip had no id: lost
}

// ---- International hardware presets ---------------------------------------------

enum PresetIds {
    kPresetTree = 1046,
    kPresetUpdate = 1020,
    kPresetValues = 1049,
    kPresetBits = 1055
};

// Writes a name into the system's telephony country list, from which the presets and tones editors
// take their countries. The key is the dialling code.
void seed_country(const std::string& code, const std::string& name) {
    set_text(kCountryList + "\\" + code, "Name", name);
}

// One chip with one register, one standard with default value 2, and three countries. The
// countries are stored in an order different from that of their codes, so the sorted tree cannot
// come from either.
void seed_presets_world() {
    seed_chip(1, "SLIC", 1);  // register 0x10, bits 0-3 in use, defaults 0b1010
    set_text("SOFTWARE\\Kadrix\\KdxUSBdll\\Standards\\3", "Name", "Ring Frequency");
    set_dword("SOFTWARE\\Kadrix\\KdxUSBdll\\Standards\\3", "DefaultValue", 2);
    seed_country("49", "Germany");
    seed_country("44", "United Kingdom");
    seed_country("1", "United States of America");
}

// Reads the tree and the values shown for a country with a stored preset and for one without, then
// closes without an update and checks that nothing was written.
TEST_F(Editor, PresetsShowEveryCountrySortedWithItsStandardsAndChips) {
    seed_presets_world();
    // The value name holds the register's address in decimal, 16 for 0x10. The value is stored
    // without a mask, which the last check of this test relies on.
    set_dword(kHardware + "\\44\\Chips\\1", "Reg 16 value", 0x00);
    open(run_hardware_presets_editor, kHardwarePresetsCaption);
    auto items = tree(kPresetTree);
    ASSERT_GE(items.size(), 7u);
    EXPECT_EQ(items[0], "Countries");
    // Each country takes six rows: itself, "Standards", one standard, "Chips", the chip and its
    // register. So the countries stand at rows 1, 7 and 13.
    EXPECT_EQ(items[1], "  Germany [ 49 ]");
    EXPECT_EQ(items[2], "    Standards");
    EXPECT_EQ(items[3], "      Ring Frequency  { 3 }");
    EXPECT_EQ(items[4], "    Chips");
    EXPECT_EQ(items[5], "      SLIC");
    EXPECT_EQ(items[6], "        Reg 00  { 16 }");
    EXPECT_EQ(items[7], "  United Kingdom [ 44 ]");
    EXPECT_EQ(items[13], "  United States of America [ 1 ]");
    // The stored value 0 shows every bit in use off; the default bits elsewhere.
    ASSERT_TRUE(select(kPresetTree, "Countries/United Kingdom [ 44 ]/Chips/SLIC/#0"));
    auto rows = state(kPresetBits).list.rows;
    ASSERT_EQ(rows.size(), 8u);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(rows[static_cast<std::size_t>(b)].cells[1].picture, 132) << b;
    EXPECT_EQ(rows[4].cells[1].text, "N/A");
    ASSERT_TRUE(select(kPresetTree, "Countries/Germany [ 49 ]/Chips/SLIC/#0"));
    rows = state(kPresetBits).list.rows;
    // Germany has nothing stored, so the chip's defaults 0b1010 show: bit 0 off, bit 1 on.
    EXPECT_EQ(rows[0].cells[1].picture, 132);
    EXPECT_EQ(rows[1].cells[1].picture, 133);
    // A standard offers its 256 values, "Undefined" where none is named.
    ASSERT_TRUE(select(kPresetTree, "Countries/Germany [ 49 ]/Standards/#0"));
    auto values = state(kPresetValues);
    ASSERT_EQ(values.items.size(), 256u);
    EXPECT_EQ(values.items[0], "000 - Undefined");
    EXPECT_EQ(values.items[255], "255 - Undefined");
    // Entry 2 is selected because the standard's DefaultValue is 2 and the country has no value of
    // its own.
    EXPECT_EQ(values.selection, 2);
    EXPECT_FALSE(enabled(kPresetUpdate));
    close();
    EXPECT_FALSE(key_exists(kHardware + "\\49"));  // nothing was updated: nothing written
    // A save would have added a mask next to the seeded value; its absence shows that the existing
    // preset was left as it was.
    EXPECT_EQ(get_dword(kHardware + "\\44\\Chips\\1", "Reg 16 Mask"), std::nullopt);
}

// Changes a register and a standard for Germany, and checks that each is saved in full and that
// the United Kingdom gets no key.
TEST_F(Editor, UpdatedPresetsAreWrittenForTheirCountryOnly) {
    seed_presets_world();
    open(run_hardware_presets_editor, kHardwarePresetsCaption);
    ASSERT_TRUE(select(kPresetTree, "Countries/Germany [ 49 ]/Chips/SLIC/#0"));
    HWND bits = control(kPresetBits);
    ASSERT_TRUE(automation::click_cell(bits, 5, 1));  // not in use: nothing
    EXPECT_FALSE(enabled(kPresetUpdate));
    // The defaults start as 0b1010. Setting bit 0 gives 0b1011, and clearing bit 1 then gives
    // 0b1001, the 0x09 expected below.
    ASSERT_TRUE(automation::click_cell(bits, 0, 1));  // 0 -> 1
    ASSERT_TRUE(automation::click_cell(bits, 1, 1));  // 1 -> 0
    EXPECT_TRUE(enabled(kPresetUpdate));
    ASSERT_TRUE(click(kPresetUpdate));
    ASSERT_TRUE(select(kPresetTree, "Countries/Germany [ 49 ]/Standards/Ring Frequency  { 3 }"));
    ASSERT_TRUE(automation::pick(control(kPresetValues), 7));
    ASSERT_TRUE(click(kPresetUpdate));
    close();
    const std::string de = kHardware + "\\49";
    EXPECT_EQ(get_text(de, "Name"), "Germany");
    // The mask marks the bits in use: 0 to 3 give 0x0F.
    EXPECT_EQ(get_dword(de + "\\Chips\\1", "Reg 16 Mask"), 0x0Fu);
    EXPECT_EQ(get_dword(de + "\\Chips\\1", "Reg 16 value"),
              0x09u);  // 0b1010 with bits 0, 1 swapped
    EXPECT_EQ(get_text(de + "\\Standards\\3", "Name"), "Ring Frequency");
    // No name was seeded for value 7, so the placeholder from the list is saved as its name.
    EXPECT_EQ(get_text(de + "\\Standards\\3", "StdValueName"), "Undefined");
    EXPECT_EQ(get_dword(de + "\\Standards\\3", "StdValue"), 7u);
    EXPECT_FALSE(key_exists(kHardware + "\\44"));
}

// With a country but no chips the tree has no items, not even the "Countries" item at the top.
TEST_F(Editor, WithoutChipDefinitionsThePresetsEditorStaysEmpty) {
    seed_country("49", "Germany");
    open(run_hardware_presets_editor, kHardwarePresetsCaption);
    EXPECT_TRUE(tree(kPresetTree).empty());
    close();
}

// ---- International tones -----------------------------------------------------------

enum ToneIds {
    kToneNew = 1019,
    kToneTree = 1027,
    kToneDelete = 1022,
    kToneUpdate = 1020,
    kTonePreview = 1018,
    kToneName = 1023,
    kToneClass = 1031,
    kToneSub = 1033,
    kToneF1 = 1026,
    kToneF2 = 1036,
    kToneF3 = 1037,
    kToneOn = 1024,
    kToneOff = 1025
};

// Adds a tone to the United Kingdom, changes its class and sub-class, gives it a pulse and checks
// every stored value.
TEST_F(Editor, AToneOfClassBusyIIIsStoredWithItsValues) {
    seed_country("44", "United Kingdom");
    seed_country("33", "France");
    open(run_international_tones_editor, kInternationalTonesCaption);
    EXPECT_EQ(tree(kToneTree), (std::vector<std::string>{"Intrnational Tones", "  France [ 33 ]",
                                                         "  United Kingdom [ 44 ]"}));
    EXPECT_EQ(state(kToneClass).items.size(), 16u);
    EXPECT_EQ(state(kToneClass).items[10], "Special Information Tone (SIT)");
    ASSERT_TRUE(select(kToneTree, "Intrnational Tones/United Kingdom [ 44 ]"));
    ASSERT_TRUE(click(kToneNew));
    EXPECT_EQ(text(kToneName), "New Tone");
    EXPECT_EQ(state(kToneClass).selection, 0);  // "Dial Tone", 104
    EXPECT_EQ(state(kToneSub).items.size(), 6u);
    EXPECT_FALSE(enabled(kTonePreview));                    // no device is open
    // Picking a class fills the sub-class list anew and goes back to its first entry: the six
    // entries of "Dial Tone" give way to the five of "Busy Tone".
    ASSERT_TRUE(automation::pick(control(kToneClass), 2));  // "Busy Tone"
    EXPECT_EQ(state(kToneSub).items,
              (std::vector<std::string>{"Regular", "PABX", "Busy I", "Busy II", "Busy III"}));
    EXPECT_EQ(state(kToneSub).selection, 0);
    EXPECT_TRUE(enabled(kToneUpdate));
    ASSERT_TRUE(automation::pick(control(kToneSub), 3));
    ASSERT_TRUE(type(kToneName, "Busy"));
    ASSERT_TRUE(click(kToneUpdate));
    // New works on the selection here too: on a country it adds a tone, on a tone a pulse, with
    // 1000 Hz and 500 ms on and off to begin with.
    ASSERT_TRUE(click(kToneNew));  // a pulse of the tone
    EXPECT_EQ(state(kToneTree).tree.back().text, "1000Hz + 0Hz + 0Hz, 500ms On, 500ms Off");
    EXPECT_EQ(text(kToneF1), "1000");
    close();
    const std::string uk = kTones + "\\44";
    EXPECT_EQ(get_text(uk, "Name"), "United Kingdom");
    EXPECT_EQ(get_dword(uk, "NumTones"), 1u);
    EXPECT_EQ(get_text(uk, "ToneName00"), "Busy");
    // The stored class is a code and not the place in the list: entry 2 is saved as 107. The
    // sub-class "Busy II", entry 3, is saved as 3.
    EXPECT_EQ(get_dword(uk, "ToneClass00"), 107u);
    EXPECT_EQ(get_dword(uk, "ToneSubClass00"), 3u);
    EXPECT_EQ(get_dword(uk, "ToneNumPulses00"), 1u);
    EXPECT_EQ(get_dword(uk, "Tone00Pulse00Frequency1"), 1000u);
    // France was listed but not changed, so it gets no key.
    EXPECT_FALSE(key_exists(kTones + "\\33"));
}

// Covers classes whose sub-class numbers do not simply follow the list, and the bounds that pulse
// values are brought into at Update.
TEST_F(Editor, SubClassesWithValuesOfTheirOwnAndPulseBounds) {
    seed_country("44", "United Kingdom");
    set_dword(kTones + "\\44", "NumTones", 2);
    set_text(kTones + "\\44", "ToneName00", "Info");
    set_text(kTones + "\\44", "ToneName01", "Custom");
    set_dword(kTones + "\\44", "ToneNumPulses00", 1);
    // Just this one value of the pulse is stored, so its other fields show what the editor makes
    // of missing values.
    set_dword(kTones + "\\44", "Tone00Pulse00OnDuration", 330);
    open(run_international_tones_editor, kInternationalTonesCaption);
    ASSERT_TRUE(select(kToneTree, "Intrnational Tones/United Kingdom [ 44 ]/Info"));
    ASSERT_TRUE(automation::pick(control(kToneClass), 10));  // SIT: no "Regular"
    EXPECT_EQ(state(kToneSub).items[0], "Operator Intercept or Vacant Circuit");
    ASSERT_TRUE(click(kToneUpdate));
    ASSERT_TRUE(select(kToneTree, "Intrnational Tones/United Kingdom [ 44 ]/Custom"));
    ASSERT_TRUE(automation::pick(control(kToneClass), 15));
    ASSERT_TRUE(automation::pick(control(kToneSub), 3));  // "Costum 3"
    ASSERT_TRUE(click(kToneUpdate));
    ASSERT_TRUE(select(kToneTree, "Intrnational Tones/United Kingdom [ 44 ]/Info/#0"));
    EXPECT_EQ(text(kToneOn), "330");
    EXPECT_EQ(text(kToneOff), "0");  // taken as read in the editor
    // One value below its bound and one above: 10 ms is raised to 64, and 4500 Hz is lowered to
    // 4000. The fields show the corrected numbers after Update.
    ASSERT_TRUE(type(kToneOn, "10"));
    ASSERT_TRUE(type(kToneF1, "4500"));
    EXPECT_TRUE(enabled(kToneUpdate));
    ASSERT_TRUE(click(kToneUpdate));
    EXPECT_EQ(text(kToneOn), "64");
    EXPECT_EQ(text(kToneF1), "4000");
    // Row 3 is the pulse: the top item, the country and the tone "Info" come before it, the tone
    // "Custom" after it.
    EXPECT_EQ(state(kToneTree).tree[3].text, "4000Hz + 0Hz + 0Hz, 64ms On, 0ms Off");
    ASSERT_TRUE(select(kToneTree, "Intrnational Tones/United Kingdom [ 44 ]/Info"));
    // Answered NO, so "Info" has to be among the saved tones below, still as number 00.
    click_and_answer(kToneDelete, IDNO);
    EXPECT_EQ(last_box().text, "Delete Tone ?");
    EXPECT_EQ(last_box().caption, kInternationalTonesCaption);
    close();
    const std::string uk = kTones + "\\44";
    EXPECT_EQ(get_dword(uk, "ToneClass00"), 160u);
    // The first entry of the SIT list is saved as 1, not 0: the class has no "Regular", and the
    // number 0 is left out with it. For "Custom" entry 3 is saved as 3.
    EXPECT_EQ(get_dword(uk, "ToneSubClass00"), 1u);
    EXPECT_EQ(get_dword(uk, "ToneClass01"), 517u);
    EXPECT_EQ(get_dword(uk, "ToneSubClass01"), 3u);
    EXPECT_EQ(get_dword(uk, "Tone00Pulse00OnDuration"), 64u);
    EXPECT_EQ(get_dword(uk, "Tone00Pulse00Frequency1"), 4000u);
}

}  // namespace
