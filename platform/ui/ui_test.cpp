// Controls, dialogs, menus, message boxes, the tray and the automation
// interface within one process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "platform/ui/debug_window.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/tray.h"

namespace {

using mv::testing::ScopedTestRoot;
namespace automation = mv::ui::automation;

// Notifications a test dialog received: (id, code) of WM_COMMAND, and
// scroll codes of WM_HSCROLL.
struct Notes {
    // Pairs stay in order of arrival, so a test can compare a whole sequence as well as count.
    std::vector<std::pair<int, int>> commands;
    std::vector<std::pair<int, int>> scrolls;
    // Both the id and the code must match; the same code from another control is not counted.
    int count(int id, int code) const {
        int n = 0;
        for (auto& c : commands) n += c == std::make_pair(id, code) ? 1 : 0;
        return n;
    }
};
// A dialog procedure is a plain function, so it reaches the running test's notes through this
// pointer. It is null outside a Controls test, hence the checks before each use.
Notes* g_notes = nullptr;

INT_PTR recording_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            if (g_notes) g_notes->commands.emplace_back(LOWORD(w), HIWORD(w));
            if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(h, LOWORD(w));
            return TRUE;
        case WM_HSCROLL:
            // Stores the scroll code with the position in the high word, for example
            // (TB_THUMBPOSITION, 16).
            if (g_notes) g_notes->scrolls.emplace_back(LOWORD(w), HIWORD(w));
            return TRUE;
        default:
            // FALSE leaves the message to the dialog's default handling.
            return FALSE;
    }
}

// The values run on from 100 without gaps, and tests rely on it: CheckRadioButton is given
// kRadioA1 to kRadioA2 as a range, and the formatted description is searched for 103, which is
// kCheck.
enum Ids {
    kEdit = 100,
    kNumber,
    kReadOnly,
    kCheck,
    kThree,
    kRadioA1,
    kRadioA2,
    kRadioB1,
    kList,
    kSorted,
    kCombo,
    kDropList,
    kSlider,
    kProgress,
    kDisabled,
};

// WS_GROUP starts a new group at A1, at B1 and at the list box, so A1 and A2 exclude each other
// while B1 stands alone. Moving an item or its WS_GROUP changes which radio buttons clear each
// other.
DialogTemplate controls_template() {
    DialogTemplate t;
    t.caption = "Controls";
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t.items = {
        {IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL, WC_BUTTON, "Cancel", BS_PUSHBUTTON | WS_TABSTOP},
        {kEdit, WC_EDIT, "", ES_AUTOHSCROLL | WS_TABSTOP},
        {kNumber, WC_EDIT, "", ES_NUMBER},
        {kReadOnly, WC_EDIT, "fixed", ES_READONLY},
        {kCheck, WC_BUTTON, "Check", BS_AUTOCHECKBOX},
        {kThree, WC_BUTTON, "Three", BS_AUTO3STATE},
        {kRadioA1, WC_BUTTON, "A1", BS_AUTORADIOBUTTON | WS_GROUP},
        {kRadioA2, WC_BUTTON, "A2", BS_AUTORADIOBUTTON},
        {kRadioB1, WC_BUTTON, "B1", BS_AUTORADIOBUTTON | WS_GROUP},
        {kList, WC_LISTBOX, "", LBS_NOTIFY | WS_GROUP},
        {kSorted, WC_LISTBOX, "", LBS_SORT},
        {kCombo, WC_COMBOBOX, "", CBS_DROPDOWN},
        {kDropList, WC_COMBOBOX, "", CBS_DROPDOWNLIST},
        {kSlider, TRACKBAR_CLASS, "", TBS_HORZ},
        {kProgress, PROGRESS_CLASS, "", 0},
        {kDisabled, WC_BUTTON, "Off", BS_PUSHBUTTON | WS_DISABLED},
    };
    return t;
}

// A modeless dialog of every control on the test's thread; automation acts
// on it from this same thread (direct calls).
class Controls : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the dialog exists, so that notifications sent while it is being created are
        // recorded too.
        g_notes = &notes;
        DialogTemplate t = controls_template();
        dlg = CreateDialogIndirectParam(0, &t, 0, recording_proc, 0);
        ASSERT_NE(dlg, 0u);
    }
    // The dialog goes first: messages sent during its destruction may still reach recording_proc,
    // which needs the notes to be alive.
    void TearDown() override {
        DestroyWindow(dlg);
        g_notes = nullptr;
    }
    HWND item(int id) { return GetDlgItem(dlg, id); }
    LRESULT send(int id, UINT m, WPARAM w = 0, LPARAM l = 0) {
        return SendDlgItemMessage(dlg, id, m, w, l);
    }
    // The send returns only after the control has handled the message, so the caller's text need
    // only live that long.
    LRESULT send_text(int id, UINT m, WPARAM w, const char* text) {
        return send(id, m, w, reinterpret_cast<LPARAM>(text));
    }
    // Reads at most 255 characters; a longer text would arrive cut.
    std::string text(int id) {
        char buf[256];
        GetDlgItemText(dlg, id, buf, sizeof buf);
        return buf;
    }
    // Made before SetUp creates the dialog and destroyed after TearDown, so the session files
    // exist for the dialog's whole life.
    ScopedTestRoot root;
    Notes notes;
    HWND dlg = 0;
};

TEST_F(Controls, ListBoxInsertsDeletesAndKeepsItsSelection) {
    EXPECT_EQ(send_text(kList, LB_ADDSTRING, 0, "beta"), 0);
    EXPECT_EQ(send_text(kList, LB_INSERTSTRING, 0, "alpha"), 0);
    // Index -1 appends, here as index 2 behind alpha and beta. Index 9 lies beyond the three items
    // and is refused.
    EXPECT_EQ(send_text(kList, LB_INSERTSTRING, static_cast<WPARAM>(-1), "gamma"), 2);
    EXPECT_EQ(send_text(kList, LB_INSERTSTRING, 9, "past the end"), LB_ERR);
    EXPECT_EQ(send(kList, LB_SETCURSEL, 1), 1);  // beta
    // The list is now first, alpha, beta, gamma; the selection follows its item from 1 to 2.
    send_text(kList, LB_INSERTSTRING, 0, "first");
    EXPECT_EQ(send(kList, LB_GETCURSEL), 2);  // still beta
    // Returns the number of items left. Deleting the selected item leaves nothing selected; the
    // selection does not move to a neighbour.
    EXPECT_EQ(send(kList, LB_DELETESTRING, 2), 3);
    EXPECT_EQ(send(kList, LB_GETCURSEL), LB_ERR);
    char buf[32];
    EXPECT_EQ(send(kList, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(buf)), 5);
    EXPECT_STREQ(buf, "alpha");
    EXPECT_EQ(send(kList, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(buf)), LB_ERR);
    EXPECT_EQ(send(kList, LB_GETTEXTLEN, 2), 5);
    // No notification for LB_SETCURSEL, only for a user's pick.
    EXPECT_EQ(notes.count(kList, LBN_SELCHANGE), 0);
    // A double click is also a pick, so it gives one LBN_SELCHANGE and one LBN_DBLCLK.
    EXPECT_TRUE(automation::pick(item(kList), 2, true));
    EXPECT_EQ(send(kList, LB_GETCURSEL), 2);
    EXPECT_EQ(notes.count(kList, LBN_SELCHANGE), 1);
    EXPECT_EQ(notes.count(kList, LBN_DBLCLK), 1);
    EXPECT_FALSE(automation::pick(item(kList), 7));
}

// A search begins with the item after the start index and goes round to the top, so -1 means "from
// the first item".
TEST_F(Controls, ListSearchesIgnoreCaseAndWrap) {
    for (const char* s : {"Mervanto", "mer", "Other", "MERVANTO"})
        send_text(kList, LB_ADDSTRING, 0, s);
    struct Case {
        UINT msg;
        int start;
        const char* text;
        LRESULT found;
    };
    // Starting at 0, "mer" is found at 1, since the start item itself comes last. Starting at 3,
    // the search wraps to 0. The exact search from 0 passes over the shorter "mer" at 1 and ends
    // at 3, and "merv" equals no whole item.
    const Case cases[] = {
        {LB_FINDSTRING, -1, "mer", 0},          {LB_FINDSTRING, 0, "mer", 1},
        {LB_FINDSTRING, 3, "mer", 0},           {LB_FINDSTRINGEXACT, -1, "mervanto", 0},
        {LB_FINDSTRINGEXACT, 0, "mervanto", 3}, {LB_FINDSTRINGEXACT, -1, "merv", LB_ERR},
        {LB_FINDSTRING, -1, "x", LB_ERR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(send_text(kList, c.msg, static_cast<WPARAM>(c.start), c.text), c.found)
            << c.msg << " " << c.start << " " << c.text;
    // Finds by prefix like LB_FINDSTRING and also selects what it found.
    EXPECT_EQ(send_text(kList, LB_SELECTSTRING, static_cast<WPARAM>(-1), "oth"), 2);
    EXPECT_EQ(send(kList, LB_GETCURSEL), 2);
}

TEST_F(Controls, SortedListAndItemData) {
    // Added out of order, so the order read back comes from the list's sorting.
    for (const char* s : {"pear", "Apple", "fig"}) send_text(kSorted, LB_ADDSTRING, 0, s);
    std::vector<std::string> got;
    char buf[16];
    for (int i = 0; i < 3; ++i) {
        send(kSorted, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
        got.push_back(buf);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"Apple", "fig", "pear"}));
    // LB_INSERTSTRING never sorts.
    EXPECT_EQ(send_text(kSorted, LB_INSERTSTRING, 0, "zebra"), 0);
    // After the insertion index 1 is "Apple". The number is kept with the item, and an index past
    // the four items gives LB_ERR.
    EXPECT_EQ(send(kSorted, LB_SETITEMDATA, 1, 77), LB_OKAY);
    EXPECT_EQ(send(kSorted, LB_GETITEMDATA, 1), 77);
    EXPECT_EQ(send(kSorted, LB_GETITEMDATA, 9), LB_ERR);
    EXPECT_EQ(send(kSorted, LB_RESETCONTENT), LB_OKAY);
    EXPECT_EQ(send(kSorted, LB_GETCOUNT), 0);
}

TEST_F(Controls, ComboBoxSelectionIsItsText) {
    for (const char* s : {"COM1", "COM2", "USB"}) send_text(kDropList, CB_ADDSTRING, 0, s);
    EXPECT_EQ(send(kDropList, CB_SETCURSEL, 2), 2);
    EXPECT_EQ(text(kDropList), "USB");
    // An index out of range still has an effect: it clears the selection and with it the shown
    // text.
    EXPECT_EQ(send(kDropList, CB_SETCURSEL, 5), CB_ERR);
    EXPECT_EQ(text(kDropList), "");
    // Dropped open first, so that the pick has a list to close and CBN_CLOSEUP can be counted.
    send(kDropList, CB_SHOWDROPDOWN, TRUE);
    EXPECT_TRUE(automation::pick(item(kDropList), 1));
    EXPECT_EQ(text(kDropList), "COM2");
    // The two CB_SETCURSEL calls above add nothing to this count; only the user's pick does.
    EXPECT_EQ(notes.count(kDropList, CBN_SELCHANGE), 1);
    EXPECT_EQ(notes.count(kDropList, CBN_CLOSEUP), 1);
    EXPECT_EQ(send(kDropList, CB_GETDROPPEDSTATE), FALSE);
    char buf[16];
    EXPECT_EQ(send(kDropList, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf)), 4);
    EXPECT_STREQ(buf, "COM1");
    // A drop-down list has no edit field to type into; a drop-down has.
    EXPECT_FALSE(automation::type(item(kDropList), "x"));
    send(kCombo, CB_LIMITTEXT, 4);
    // Typing past the limit succeeds with the text cut to four characters, and the whole entry
    // gives a single CBN_EDITCHANGE.
    EXPECT_TRUE(automation::type(item(kCombo), "123456"));
    EXPECT_EQ(text(kCombo), "1234");
    EXPECT_EQ(notes.count(kCombo, CBN_EDITCHANGE), 1);
}

TEST_F(Controls, EditTypingKeepsToLimitDigitsAndReadOnly) {
    send(kEdit, EM_LIMITTEXT, 5);
    EXPECT_EQ(send(kEdit, EM_GETLIMITTEXT), 5);
    EXPECT_TRUE(automation::type(item(kEdit), "abcdefgh"));
    EXPECT_EQ(text(kEdit), "abcde");
    // EN_CHANGE comes once for each accepted character, a to e. The three characters over the
    // limit give one EN_MAXTEXT between them.
    EXPECT_EQ(notes.count(kEdit, EN_CHANGE), 5);
    EXPECT_EQ(notes.count(kEdit, EN_MAXTEXT), 1);
    // WM_SETTEXT is not held to the limit (as on Windows) and notifies once.
    EXPECT_TRUE(SetDlgItemText(dlg, kEdit, "longer than five"));
    EXPECT_EQ(text(kEdit), "longer than five");
    EXPECT_EQ(notes.count(kEdit, EN_CHANGE), 6);

    // Characters other than digits are dropped one by one and do not make the typing fail.
    EXPECT_TRUE(automation::type(item(kNumber), "1a2-3"));
    EXPECT_EQ(text(kNumber), "123");
    // With false the text is added to the existing "123"; the default replaces it.
    EXPECT_TRUE(automation::type(item(kNumber), "4", false));
    EXPECT_EQ(text(kNumber), "1234");
    EXPECT_FALSE(automation::type(item(kReadOnly), "no"));
    EXPECT_EQ(text(kReadOnly), "fixed");
    // The longer text set by the program has not raised the typing limit. kNumber was never given
    // one and reports the default.
    EXPECT_EQ(send(kEdit, EM_GETLIMITTEXT), 5);
    EXPECT_EQ(send(kNumber, EM_GETLIMITTEXT), static_cast<LRESULT>(kEditDefaultLimit));
}

TEST_F(Controls, ButtonsClickAsTheirKindSays) {
    EXPECT_TRUE(automation::click(item(kCheck)));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), BST_CHECKED);
    EXPECT_TRUE(automation::click(item(kCheck)));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), BST_UNCHECKED);
    // The third state comes between checked and unchecked, so three clicks bring the button back
    // to where it began.
    std::vector<UINT> three;
    for (int i = 0; i < 3; ++i) {
        automation::click(item(kThree));
        three.push_back(IsDlgButtonChecked(dlg, kThree));
    }
    EXPECT_EQ(three, (std::vector<UINT>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));

    // Radio buttons uncheck the others of their group only.
    automation::click(item(kRadioB1));
    automation::click(item(kRadioA1));
    automation::click(item(kRadioA2));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA1), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA2), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioB1), BST_CHECKED);
    // Sets A1 and clears the rest of the given id range, whatever was checked before.
    CheckRadioButton(dlg, kRadioA1, kRadioA2, kRadioA1);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA1), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA2), BST_UNCHECKED);
    // The one notification comes from the single click on A2; CheckRadioButton adds none for it.
    EXPECT_EQ(notes.count(kRadioA2, BN_CLICKED), 1);

    // A disabled button refuses a click and says nothing.
    EXPECT_FALSE(automation::click(item(kDisabled)));
    // The message sent straight to the button is refused as well, not only the automation's click.
    SendMessage(item(kDisabled), BM_CLICK, 0, 0);
    EXPECT_EQ(notes.count(kDisabled, BN_CLICKED), 0);
    // Enabling the same button and clicking again shows that the disabled state alone caused the
    // refusals.
    EnableWindow(item(kDisabled), TRUE);
    EXPECT_TRUE(automation::click(item(kDisabled)));
    EXPECT_EQ(notes.count(kDisabled, BN_CLICKED), 1);
}

TEST_F(Controls, TrackbarAndProgressBarStayInRange) {
    send(kSlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 32));
    // 40 lies above the range 0 to 32, so the position stops at 32.
    send(kSlider, TBM_SETPOS, TRUE, 40);
    EXPECT_EQ(send(kSlider, TBM_GETPOS), 32);
    // Returns the page size in force before the call.
    EXPECT_EQ(send(kSlider, TBM_SETPAGESIZE, 0, 2), 20);
    EXPECT_TRUE(automation::slide(item(kSlider), 16));
    EXPECT_EQ(send(kSlider, TBM_GETPOS), 16);
    // The whole list is compared, so it also shows that TBM_SETPOS sent no scroll message. A slide
    // reports its position first and then the end of the drag.
    EXPECT_EQ(notes.scrolls,
              (std::vector<std::pair<int, int>>{{TB_THUMBPOSITION, 16}, {TB_ENDTRACK, 0}}));
    // A target below the range is not refused; the slider goes to the lower end.
    EXPECT_TRUE(automation::slide(item(kSlider), -5));
    EXPECT_EQ(send(kSlider, TBM_GETPOS), 0);

    // Returns the range it replaces, low end in the low word: 0 to 100 before any was set.
    EXPECT_EQ(send(kProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 25)), MAKELONG(0, 100));
    send(kProgress, PBM_SETSTEP, 10);
    // With a step of 10 in the range 0 to 25, the third step would reach 30 and so lands on 0.
    std::vector<LRESULT> pos;
    for (int i = 0; i < 4; ++i) {
        send(kProgress, PBM_STEPIT);
        pos.push_back(send(kProgress, PBM_GETPOS));
    }
    EXPECT_EQ(pos, (std::vector<LRESULT>{10, 20, 0, 10}));  // past the end it starts again
    // Returns the position before the call, 10, while 99 is held to the upper end, 25.
    EXPECT_EQ(send(kProgress, PBM_SETPOS, 99), 10);
    EXPECT_EQ(send(kProgress, PBM_GETPOS), 25);
    // TRUE asks for the low end and FALSE for the high end.
    EXPECT_EQ(send(kProgress, PBM_GETRANGE, TRUE), 0);
    EXPECT_EQ(send(kProgress, PBM_GETRANGE, FALSE), 25);
}

TEST_F(Controls, DialogItemNumbers) {
    struct Case {
        const char* text;
        BOOL is_signed;
        BOOL ok;
        UINT value;
    };
    // Blanks around a number are allowed, but a trailing letter, an empty text, or a minus sign in
    // an unsigned read fails with value 0. The long numbers sit on both sides of the limits:
    // 4294967295 is the largest unsigned value, and the signed range runs from -2147483648 to
    // 2147483647.
    const Case cases[] = {
        {"200", FALSE, TRUE, 200},
        {"  42  ", FALSE, TRUE, 42},
        {"-7", TRUE, TRUE, static_cast<UINT>(-7)},
        {"-7", FALSE, FALSE, 0},
        {"12a", FALSE, FALSE, 0},
        {"", FALSE, FALSE, 0},
        {"4294967295", FALSE, TRUE, 4294967295u},
        {"4294967296", FALSE, FALSE, 0},
        {"2147483648", TRUE, FALSE, 0},
        {"-2147483648", TRUE, TRUE, 0x80000000u},
    };
    for (const Case& c : cases) {
        SetDlgItemText(dlg, kEdit, c.text);
        // Starts at a value that is neither TRUE nor FALSE, so a call that never writes it would
        // fail the test.
        BOOL ok = -1;
        EXPECT_EQ(GetDlgItemInt(dlg, kEdit, &ok, c.is_signed), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    // With TRUE the bits are read as signed; as an unsigned number they would show as 4294967281.
    SetDlgItemInt(dlg, kEdit, static_cast<UINT>(-15), TRUE);
    EXPECT_EQ(text(kEdit), "-15");
    EXPECT_EQ(GetDlgItem(dlg, 9999), 0u);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
}

TEST_F(Controls, AutomationDescribesEveryControl) {
    send_text(kList, LB_ADDSTRING, 0, "one");
    send(kSlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 32));
    send(kSlider, TBM_SETPOS, TRUE, 8);
    CheckDlgButton(dlg, kCheck, BST_CHECKED);
    automation::WindowState w;
    ASSERT_TRUE(automation::describe(dlg, &w));
    EXPECT_TRUE(w.dialog);
    EXPECT_FALSE(w.modal);
    EXPECT_TRUE(w.responding);
    EXPECT_EQ(w.title, "Controls");
    // Compared with the template itself, so an item added there needs no change here, while a
    // missing or extra control fails. ASSERT also makes sure that find has a first control to fall
    // back on.
    ASSERT_EQ(w.controls.size(), controls_template().items.size());
    // An unknown id gives the first control, so a missing one shows up as a mismatch in the checks
    // below.
    auto find = [&](int id) -> const automation::ControlState& {
        for (auto& c : w.controls)
            if (c.id == id) return c;
        return w.controls.front();
    };
    EXPECT_EQ(find(IDOK).kind, automation::ControlKind::PushButton);
    EXPECT_TRUE(find(IDOK).is_default);
    EXPECT_EQ(find(kCheck).check, 1);
    EXPECT_EQ(find(kList).items, std::vector<std::string>{"one"});
    EXPECT_EQ(find(kSlider).pos, 8);
    EXPECT_EQ(find(kSlider).max, 32);
    EXPECT_FALSE(find(kDisabled).enabled);
    EXPECT_TRUE(find(kReadOnly).read_only);
    std::string text = automation::format(w);
    EXPECT_NE(text.find("[103] checkbox"), std::string::npos) << text;
}

// Modal dialogs, message boxes and popup menus on a worker thread, driven
// from the test's thread as a user would.
class Modal : public ::testing::Test {
  protected:
    ScopedTestRoot root;
};

// Hands the entered number to the caller of the dialog: the creation parameter is a UINT*, and OK
// writes through it. Dialogs created with 0 must therefore be left by Cancel or by closing, as the
// tests that do so take care to do.
INT_PTR settings_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_INITDIALOG:
            // The parameter comes only with WM_INITDIALOG, so it is kept in the window for the
            // later WM_COMMAND.
            SetWindowLongPtr(h, DWLP_USER, l);
            SetDlgItemInt(h, kEdit, 15, FALSE);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(w) == IDOK) {
                *reinterpret_cast<UINT*>(GetWindowLongPtr(h, DWLP_USER)) =
                    GetDlgItemInt(h, kEdit, nullptr, FALSE);
                // 42 differs from every button id used here, so the test can tell that the result
                // comes from EndDialog and not from the button.
                EndDialog(h, 42);
            } else if (LOWORD(w) == IDCANCEL) {
                EndDialog(h, IDCANCEL);
            } else if (LOWORD(w) == kCheck) {
                // Opens a box on top of the dialog.
                MessageBox(h, "Are you sure?", "Question", MB_YESNO | MB_ICONQUESTION);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

// Has no WS_VISIBLE: the modal run has to show the dialog, and the tests that wait for it by title
// and check its visibility depend on that.
DialogTemplate settings_template() {
    DialogTemplate t;
    t.caption = "Settings";
    t.style = WS_POPUP | WS_CAPTION;
    t.items = {{IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON},
               {IDCANCEL, WC_BUTTON, "Cancel", BS_PUSHBUTTON},
               {kEdit, WC_EDIT, "", ES_NUMBER},
               {kCheck, WC_BUTTON, "Ask", BS_PUSHBUTTON}};
    return t;
}

TEST_F(Modal, DialogBoxRunsUntilEndDialogAndGivesItsResult) {
    RegisterDialogTemplate(0, MAKEINTRESOURCE(157), settings_template());
    std::atomic<UINT> value{0};
    std::atomic<INT_PTR> result{0};
    // DialogBoxParam returns only when the dialog has ended, so it needs a thread of its own while
    // this one plays the user.
    std::thread ui([&] {
        UINT v = 0;
        result =
            DialogBoxParam(0, MAKEINTRESOURCE(157), 0, settings_proc, reinterpret_cast<LPARAM>(&v));
        value = v;
    });
    // Shown once its controls are made and its owner disabled.
    HWND dlg = automation::wait_window("Settings");
    ASSERT_NE(dlg, 0u);
    automation::WindowState w;
    ASSERT_TRUE(automation::describe(dlg, &w));
    EXPECT_TRUE(w.modal);
    EXPECT_TRUE(w.visible);
    // Typing replaces the initial 15; were it appended, the result would be 15200.
    EXPECT_TRUE(automation::type(GetDlgItem(dlg, kEdit), "200"));
    EXPECT_TRUE(automation::click(GetDlgItem(dlg, IDOK)));
    // Joined first, because the thread stores the result and value only after the dialog has
    // returned.
    ui.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(value, 200u);
    EXPECT_FALSE(IsWindow(dlg));
    // No template is registered under 999, so the call fails at once with -1 and can run on this
    // thread without blocking.
    EXPECT_EQ(DialogBoxParam(0, MAKEINTRESOURCE(999), 0, settings_proc, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(Modal, AnOwnerIsDisabledWhileItsDialogRuns) {
    // Written by the dialog's thread and read by this one. It is set before the dialog is created,
    // so it is valid once the dialog has been found.
    std::atomic<HWND> owner{0};
    std::thread ui([&] {
        owner = CreateWindowEx(0, WC_STATIC, "owner", WS_VISIBLE, 0, 0, 0, 0, 0, 0, 0, nullptr);
        DialogTemplate t = settings_template();
        DialogBoxIndirectParam(0, &t, owner, settings_proc, 0);
        // Done on the thread that created the owner, after the modal call has returned.
        DestroyWindow(owner);
    });
    // Shown once its controls are made and its owner disabled.
    HWND dlg = automation::wait_window("Settings");
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(IsWindowEnabled(owner));
    // Closing a dialog means Cancel.
    PostMessage(dlg, WM_CLOSE, 0, 0);
    ui.join();
    EXPECT_FALSE(IsWindow(dlg));
}

TEST_F(Modal, ABoxOpenedByAClickIsDrivenInTurn) {
    std::thread ui([&] {
        DialogTemplate t = settings_template();
        DialogBoxIndirectParam(0, &t, 0, settings_proc, 0);
    });
    // Shown once its controls are made and its owner disabled.
    HWND dlg = automation::wait_window("Settings");
    ASSERT_NE(dlg, 0u);
    // The click returns once the box it opens is up.
    EXPECT_TRUE(automation::click(GetDlgItem(dlg, kCheck)));
    HWND box = automation::find_message_box("Question");
    ASSERT_NE(box, 0u);
    // The dialog under the box is disabled: a user could not click it. The
    // box is a window of its own, not one of the dialog's controls.
    EXPECT_FALSE(automation::click(GetDlgItem(dlg, IDOK)));
    automation::WindowState under;
    ASSERT_TRUE(automation::describe(dlg, &under));
    EXPECT_FALSE(under.enabled);
    EXPECT_EQ(under.controls.size(), settings_template().items.size());
    automation::WindowState w;
    ASSERT_TRUE(automation::describe(box, &w));
    EXPECT_TRUE(w.message_box);
    EXPECT_EQ(w.box_flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_TRUE(automation::answer_message_box(box, IDNO));
    // The answer is carried out on the other thread. The dialog takes no clicks while the box is
    // up, so Cancel has to wait until the box has gone.
    ASSERT_TRUE(automation::wait_for([&] { return !IsWindow(box); }));
    EXPECT_TRUE(automation::click(GetDlgItem(dlg, IDCANCEL)));
    ui.join();
    auto records = automation::message_boxes();
    // The question was logged when it was shown and joined with its answer later, so one box gives
    // one record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "Are you sure?");
    EXPECT_EQ(records[0].caption, "Question");
    EXPECT_EQ(records[0].answer, IDNO);
    EXPECT_EQ(records[0].how, "user");
}

// Every box here is answered without a user, so MessageBox returns at once and no second thread is
// needed.
TEST_F(Modal, MessageBoxAnswersByScriptAndPolicy) {
    automation::push_message_box_answer(IDRETRY);
    automation::push_message_box_answer(IDYES);  // not a button of the second box
    EXPECT_EQ(MessageBox(0, "one", "T", MB_RETRYCANCEL), IDRETRY);
    // The script's IDYES is used up by this box even though it has no such button, and its
    // default, the second button, answers instead.
    EXPECT_EQ(MessageBox(0, "two", "T", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    automation::set_message_box_policy(mv::ui::session::BoxPolicy::DefaultButton);
    EXPECT_EQ(MessageBox(0, "three", nullptr, MB_YESNO | MB_DEFBUTTON2), IDNO);
    // A default beyond the last button falls on IDNO, the second of the two.
    EXPECT_EQ(MessageBox(0, "four", nullptr, MB_YESNO | MB_DEFBUTTON3), IDNO);  // only two buttons
    automation::set_message_box_policy(mv::ui::session::BoxPolicy::Fixed, IDOK);
    EXPECT_EQ(MessageBox(0, "five", "T", MB_OK | MB_ICONWARNING), IDOK);
    EXPECT_EQ(MessageBox(0, "six", "T", MB_YESNO), IDYES);  // no OK: the default button
    // An unknown button set is refused with 0 before anything is logged, which is why six records
    // are expected after seven calls.
    EXPECT_EQ(MessageBox(0, "bad", "T", 0x0F), 0);
    auto records = automation::message_boxes();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].how, "script");
    // The third box was given no caption, and the log holds the title shown in its place.
    EXPECT_EQ(records[2].caption, "Error");
    EXPECT_EQ(records[2].answer, IDNO);
    EXPECT_EQ(records[4].flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(records[5].how, "default");
}

// Menus.

MenuTemplate tray_menu() {
    return {{"Popup",
             0,
             0,
             {{"&Volume/Gain controls...", 40013, MF_DEFAULT},
              {"H/&W Configuration...", 1037, MF_GRAYED},
              {nullptr},
              {"&Suspend device", 40014, MF_CHECKED},
              {"&About...", 40006}}}};
}

TEST(Menus, BuiltFromATemplateAndChanged) {
    ScopedTestRoot root;
    RegisterMenuTemplate(0, MAKEINTRESOURCE(106), tray_menu());
    HMENU bar = LoadMenu(0, MAKEINTRESOURCE(106));
    ASSERT_NE(bar, 0u);
    HMENU popup = GetSubMenu(bar, 0);
    ASSERT_NE(popup, 0u);
    EXPECT_EQ(GetMenuItemCount(popup), 5);
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), 40013u);
    // Returns the state before the change, so the first call reports grayed and the second
    // enabled. -1 means that there is no such item.
    EXPECT_EQ(EnableMenuItem(popup, 1037, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(popup, 1037, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(EnableMenuItem(popup, 5555, MF_BYCOMMAND | MF_GRAYED), -1);
    // A command id is also looked for in submenus, so the bar finds an item that only its popup
    // holds.
    EXPECT_EQ(CheckMenuItem(bar, 40014, MF_BYCOMMAND | MF_UNCHECKED),
              MF_CHECKED);  // in the submenu
    EXPECT_EQ(GetMenuState(popup, 40014, MF_BYCOMMAND) & MF_CHECKED, 0u);
    // Inserted before 40014 by command, and at a position.
    EXPECT_TRUE(InsertMenu(popup, 40014, MF_BYCOMMAND | MF_STRING, 40015, "IP-Telephony"));
    EXPECT_TRUE(InsertMenu(popup, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
    // After both insertions the order is separator, volume, configuration, separator, 40015,
    // 40014, about. The new separator at the top moves 40015 from position 3 to 4.
    EXPECT_EQ(GetMenuItemID(popup, 4), 40015u);
    EXPECT_EQ(GetMenuItemID(popup, 5), 40014u);
    // The default item moved with the insertion.
    EXPECT_EQ(GetMenuDefaultItem(popup, TRUE, 0), 1u);
    char buf[64];
    EXPECT_EQ(GetMenuString(popup, 40015, buf, sizeof buf, MF_BYCOMMAND), 12);
    EXPECT_STREQ(buf, "IP-Telephony");
    EXPECT_TRUE(DeleteMenu(popup, 40015, MF_BYCOMMAND));
    // The first call removed the item, so the second finds none.
    EXPECT_FALSE(DeleteMenu(popup, 40015, MF_BYCOMMAND));
    // Destroying the bar takes its submenus along, so the popup's handle is no longer a menu.
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(popup));
}

struct MenuOwner {
    std::vector<UINT> commands;
    int init_popups = 0;
};
// Lets the window procedure reach the record on the running test's stack; null when no test is
// listening.
MenuOwner* g_menu_owner = nullptr;

LRESULT menu_owner_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COMMAND && g_menu_owner) g_menu_owner->commands.push_back(LOWORD(w));
    if (m == WM_INITMENUPOPUP && g_menu_owner) ++g_menu_owner->init_popups;
    return DefWindowProc(h, m, w, l);
}

// Opens the same popup three times in a row: a pick returned to the caller, a pick sent as a
// command, and a cancel.
TEST(Menus, APopupIsTrackedUntilPickedOrCancelled) {
    ScopedTestRoot root;
    RegisterMenuTemplate(0, MAKEINTRESOURCE(106), tray_menu());
    WNDCLASS wc{};
    wc.lpfnWndProc = menu_owner_proc;
    wc.lpszClassName = "MvMenuOwner";
    RegisterClass(&wc);
    MenuOwner seen;
    g_menu_owner = &seen;
    std::atomic<HWND> owner{0};
    // Filled by the menu's thread and read here only after the join, so it needs no lock.
    std::vector<BOOL> results;
    std::thread ui([&] {
        owner = CreateWindowEx(0, "MvMenuOwner", "hidden", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        HMENU bar = LoadMenu(0, MAKEINTRESOURCE(106));
        HMENU popup = GetSubMenu(bar, 0);
        // With TPM_RETURNCMD the result is the chosen id. Without it the result is only TRUE and
        // the id travels as WM_COMMAND. A cancelled menu gives 0.
        results.push_back(
            TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, 0, 0, 0, owner, nullptr));
        results.push_back(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 0, 0, 0, owner, nullptr));
        results.push_back(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr));
        // The command of the second menu waits in the queue, so it is dispatched here before the
        // thread ends; otherwise `commands` could stay empty.
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        DestroyMenu(bar);
    });
    auto open = [&] { return automation::open_menus(2000).size() == 1; };
    ASSERT_TRUE(automation::wait_for(open));
    automation::WindowState w;
    automation::describe(owner, &w);
    ASSERT_TRUE(w.popup_open);
    EXPECT_TRUE(w.popup[0].is_default);
    // The refusal leaves the menu open, so the next pick goes to the same one.
    EXPECT_FALSE(automation::pick_menu_item(owner, 1037));  // grayed
    EXPECT_TRUE(automation::pick_menu_item(owner, 40014));
    // The thread goes on to its next TrackPopupMenu by itself, so each later step waits until a
    // menu is open again.
    ASSERT_TRUE(automation::wait_for(open));
    EXPECT_TRUE(automation::pick_menu_item(owner, 40006));
    ASSERT_TRUE(automation::wait_for(open));
    EXPECT_TRUE(automation::cancel_menu(owner));
    ui.join();
    EXPECT_EQ(results, (std::vector<BOOL>{40014, TRUE, 0}));
    EXPECT_EQ(seen.commands, std::vector<UINT>{40006});  // posted when not returned
    EXPECT_EQ(seen.init_popups, 3);
    // The record is about to leave scope, so the pointer must not outlive it.
    g_menu_owner = nullptr;
}

// The tray.

LRESULT tray_owner_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// Fills every field whatever the flags say, so a test can show that only those named in `flags`
// are taken.
NOTIFYICONDATA icon_data(HWND h, UINT id, UINT flags, const char* tip) {
    NOTIFYICONDATA d{};
    d.cbSize = sizeof d;
    d.hWnd = h;
    d.uID = id;
    d.uFlags = flags;
    d.uCallbackMessage = WM_USER + 96;
    d.hIcon = LoadIcon(0, MAKEINTRESOURCE(109));
    // The structure starts zeroed and one byte is left out of the copy, so the tip always ends
    // with a null.
    if (tip) std::strncpy(d.szTip, tip, sizeof d.szTip - 1);
    return d;
}

TEST(Tray, IconsAreAddedModifiedAndDeleted) {
    ScopedTestRoot root;
    WNDCLASS wc{};
    wc.lpfnWndProc = tray_owner_proc;
    wc.lpszClassName = "MvTrayOwner";
    RegisterClass(&wc);
    HWND h = CreateWindowEx(0, "MvTrayOwner", "hidden", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    NOTIFYICONDATA d = icon_data(h, 0, NIF_MESSAGE | NIF_ICON | NIF_TIP, "Mervanto");
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    // An icon is known by its window and id together; the same pair cannot be added twice.
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &d));  // it exists
    auto icons = automation::tray_icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, "Mervanto");
    EXPECT_EQ(icons[0].icon_resource, 109);
    EXPECT_EQ(icons[0].callback_message, WM_USER + 96u);

    // The first layout's tip holds 64 characters.
    std::string long_tip(100, 'x');
    NOTIFYICONDATA m = icon_data(h, 0, NIF_TIP, long_tip.c_str());
    // The smaller size announces the older layout, so only 64 bytes of the tip count: 63
    // characters and the null.
    m.cbSize = NOTIFYICONDATA_V1_SIZE;
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &m));
    icons = automation::tray_icons();
    EXPECT_EQ(icons[0].tip, std::string(63, 'x'));
    EXPECT_EQ(icons[0].icon_resource, 109);  // untouched without NIF_ICON

    // Same window but id 7, which was never added: neither changing nor deleting may fall back on
    // icon 0.
    NOTIFYICONDATA other = icon_data(h, 7, NIF_TIP, "other");
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &other));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &other));
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_TRUE(automation::tray_icons().empty());

    // Without a tray, adding fails (a program retries).
    automation::set_tray_available(false);
    // The icon was deleted above, so this failure comes from the missing tray and not from a
    // duplicate; the same call succeeds once the tray is back.
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &d));
    automation::set_tray_available(true);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    // An icon goes with its window.
    DestroyWindow(h);
    EXPECT_TRUE(automation::tray_icons().empty());
}

TEST(Tray, AClickPostsTheCallbackMessages) {
    ScopedTestRoot root;
    WNDCLASS wc{};
    wc.lpfnWndProc = tray_owner_proc;
    wc.lpszClassName = "MvTrayOwner";
    RegisterClass(&wc);
    HWND h = CreateWindowEx(0, "MvTrayOwner", "hidden", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    NOTIFYICONDATA d = icon_data(h, 0, NIF_MESSAGE | NIF_ICON | NIF_TIP, "Mervanto");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    struct Case {
        automation::TrayClick how;
        std::vector<LPARAM> mouse;
    };
    // In a double click the second press arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN,
    // and each press has its own release.
    const Case cases[] = {
        {automation::TrayClick::Left, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {automation::TrayClick::Right, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {automation::TrayClick::Double,
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(automation::click_tray(h, 0, c.how));
        std::vector<LPARAM> got;
        MSG m;
        // Empties the window's queue after each click, so no message carries over into the next
        // case. wParam holds the icon's id and lParam the mouse message.
        while (PeekMessage(&m, h, 0, 0, PM_REMOVE)) {
            EXPECT_EQ(m.message, WM_USER + 96u);
            EXPECT_EQ(m.wParam, 0u);
            got.push_back(m.lParam);
        }
        EXPECT_EQ(got, c.mouse);
    }
    // The window has an icon, but none with id 5.
    EXPECT_FALSE(automation::click_tray(h, 5, automation::TrayClick::Left));
}

// The debug window.

TEST(DebugWindow, LinesGoToTheListAndTheLogFile) {
    ScopedTestRoot root;
    HWND w = mv::ui::create_debug_window();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(FindWindow(nullptr, mv::ui::kDebugWindowTitle), w);
    HWND list = mv::ui::debug_list_box(w);
    ASSERT_NE(list, 0u);
    // Sent to the window or to its list box.
    EXPECT_EQ(SendMessage(w, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("Hide first")), 0);
    EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("Wave second")), 0);
    // Both ways of sending reach the same list, so the window counts two lines.
    EXPECT_EQ(SendMessage(w, LB_GETCOUNT, 0, 0), 2);
    char buf[64];
    // Each line was inserted at index 0, so the newest is on top.
    SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "Wave second");
    std::string log;
    ASSERT_TRUE(mv::platform::read_file(mv::ui::debug_log_path(), log));
    EXPECT_NE(log.find("Hide first\n"), std::string::npos);
    // The file runs the other way from the list: lines are added at its end, oldest first.
    EXPECT_LT(log.find("Hide first"), log.find("Wave second"));
    DestroyWindow(w);
}

// A link put where the log file goes never carries the lines elsewhere.
TEST(DebugWindow, TheLogIsNeverWrittenThroughALink) {
    ScopedTestRoot root;
    // The target lies beside the test root and carries the root's own name, so tests with
    // different roots do not share it.
    std::string target = root.path() + "/../" +
                         std::filesystem::path(root.path()).filename().string() + "-elsewhere";
    ASSERT_TRUE(mv::platform::write_file_atomic(target, "untouched"));
    // The link is in place before the window is created, so it is already there for the first line
    // written.
    ASSERT_EQ(symlink(target.c_str(), mv::ui::debug_log_path().c_str()), 0);
    HWND w = mv::ui::create_debug_window();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(SendMessage(w, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("Hide line")), 0);
    // Refusing the log file does not lose the line for the list.
    EXPECT_EQ(SendMessage(w, LB_GETCOUNT, 0, 0), 1);
    std::string text;
    ASSERT_TRUE(mv::platform::read_file(target, text));
    EXPECT_EQ(text, "untouched");
    DestroyWindow(w);
    // Outside the root, so the test removes it itself.
    unlink(target.c_str());
}

TEST(DebugWindow, KeepsTheNewestLines) {
    ScopedTestRoot root;
    HWND w = mv::ui::create_debug_window();
    for (std::size_t i = 0; i <= mv::ui::kDebugMaxLines; ++i) {
        std::string line = "line " + std::to_string(i);
        SendMessage(w, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    EXPECT_EQ(SendMessage(w, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(mv::ui::kDebugMaxLines));
    char buf[32];
    SendMessage(w, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
    EXPECT_EQ(std::string(buf), "line " + std::to_string(mv::ui::kDebugMaxLines));
    // The last index holds the oldest line that was kept, so this shows that the list is trimmed
    // at the bottom and by one line only.
    SendMessage(w, LB_GETTEXT, mv::ui::kDebugMaxLines - 1, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "line 1");  // line 0 has gone
    DestroyWindow(w);
}

}  // namespace
