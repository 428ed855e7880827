// The tree view, the list view and image lists: their messages, the notices
// their parent hears, and what a user sees and does to them through the
// automation interface (from another thread, and from another process).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/window/test_handshake.h"

namespace {

using mv::testing::ScopedTestRoot;
namespace automation = mv::ui::automation;

// Exercises the tree view, the list view, image lists and the cursor through a real dialog whose
// procedure records the notices it hears. The fixture builds that dialog for each test, and small
// helpers wrap the pointer-carrying messages so that tests can compare plain texts and numbers.
// Tests then either send messages as the program would or call the automation functions as a user
// would, and check both the control and the recorded notices. Where the user acts from another
// thread or process, the thread that owns the dialog must pump messages meanwhile. Tests of class
// registration and of access from outside use a separate process.
constexpr int kTree = 10;
constexpr int kList = 20;

// What the dialog's parent heard: notice codes with their items.
struct Notice {
    int id = 0;
    UINT code = 0;
    LPARAM old_param = 0, new_param = 0;  // tree: the items' parameters
    UINT action = 0;
    int row = -1, column = -1;  // list view
    std::string text;           // label edits (null text: "<null>")
};

// Holds the notices in arrival order together with the answers notice_proc is to give. Tests set
// the answers before they act, and clear the notices when only what follows matters.
struct Recorder {
    std::vector<Notice> notices;
    bool refuse_selection = false;
    bool refuse_label = false;
    bool accept_label = true;
    UINT label_limit = 0;

    // Filters by control, so that a test can compare the exact sequence from one control whatever
    // the other one sent.
    std::vector<UINT> codes(int id) const {
        std::vector<UINT> out;
        for (const Notice& n : notices)
            if (n.id == id) out.push_back(n.code);
        return out;
    }
};
// The dialog procedure is a plain function with no place for a context, so it finds the current
// test's recorder here. While this is null, notices go unrecorded and unanswered.
Recorder* g_rec = nullptr;

// Copies what it needs out of each notice, since the structure behind lParam is valid only during
// the call, then gives the answer the recorder asks for.
INT_PTR notice_proc(HWND h, UINT m, WPARAM, LPARAM l) {
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_COMMAND) return TRUE;
    if (m != WM_NOTIFY || !g_rec) return FALSE;
    const auto* hdr = reinterpret_cast<const NMHDR*>(l);
    Notice n;
    n.id = static_cast<int>(hdr->idFrom);
    n.code = hdr->code;
    LRESULT answer = 0;
    // The tree's NM_CLICK is kept out of this branch because it is not read as an NMTREEVIEW; the
    // other tree notices are, for their parameters and action.
    if (n.id == kTree && hdr->code != NM_CLICK) {
        const auto* tv = reinterpret_cast<const NMTREEVIEW*>(l);
        n.old_param = tv->itemOld.lParam;
        n.new_param = tv->itemNew.lParam;
        n.action = tv->action;
        if (hdr->code == TVN_SELCHANGING && g_rec->refuse_selection) answer = TRUE;
    }
    if (n.id == kList && hdr->code == NM_CLICK) {
        const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(l);
        // Hit-tests the reported point again, so the recorded cell comes from the point, and the
        // two checks below prove that the notice's own row and column agree with it.
        LVHITTESTINFO hit{};
        hit.pt = click->ptAction;
        SendMessage(hdr->hwndFrom, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        n.row = hit.iItem;
        n.column = hit.iSubItem;
        EXPECT_EQ(click->iItem, hit.iItem);
        EXPECT_EQ(click->iSubItem, hit.iSubItem);
    }
    if (n.id == kList && (hdr->code == LVN_BEGINLABELEDIT || hdr->code == LVN_ENDLABELEDIT)) {
        const auto* di = reinterpret_cast<const NMLVDISPINFO*>(l);
        n.row = di->item.iItem;
        // A cancelled edit has a null text; the marker keeps it apart from an edit that ended with
        // an empty text.
        n.text = di->item.pszText ? di->item.pszText : "<null>";
        if (hdr->code == LVN_BEGINLABELEDIT) {
            answer = g_rec->refuse_label;
            // The edit control must already exist during LVN_BEGINLABELEDIT, because this is where
            // a parent limits its length.
            HWND edit = static_cast<HWND>(SendMessage(hdr->hwndFrom, LVM_GETEDITCONTROL, 0, 0));
            EXPECT_NE(edit, 0u);
            if (g_rec->label_limit) SendMessage(edit, EM_LIMITTEXT, g_rec->label_limit, 0);
        } else {
            answer = g_rec->accept_label;
        }
    }
    if (n.id == kList && hdr->code == LVN_ITEMCHANGED)
        n.row = reinterpret_cast<const NMLISTVIEW*>(l)->iItem;
    g_rec->notices.push_back(n);
    // A dialog procedure's return value only says that the message was handled. The answer itself
    // travels through DWLP_MSGRESULT; without this line a refusal would never reach the control.
    SetWindowLongPtr(h, DWLP_MSGRESULT, answer);
    return TRUE;
}

// The list style is a parameter so that a test can leave out LVS_EDITLABELS; the default allows
// one selected row and label editing.
DialogTemplate common_template(DWORD list_style = LVS_REPORT | LVS_SINGLESEL | LVS_EDITLABELS) {
    DialogTemplate t;
    t.caption = "Common controls";
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t.items = {
        {kTree, WC_TREEVIEW, "", TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS | WS_TABSTOP},
        {kList, WC_LISTVIEW, "", list_style | WS_TABSTOP},
        {IDCANCEL, WC_BUTTON, "&Close", BS_PUSHBUTTON},
    };
    return t;
}

// Returns the new item's handle, or null when the tree refuses the parent. The same image number
// serves for the normal and the selected state.
HTREEITEM insert(HWND tree, HTREEITEM parent, const char* text, LPARAM param,
                 HTREEITEM after = TVI_LAST, int image = 0) {
    TVINSERTSTRUCT in{};
    in.hParent = parent;
    in.hInsertAfter = after;
    in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    in.item.pszText = const_cast<char*>(text);
    in.item.lParam = param;
    in.item.iImage = in.item.iSelectedImage = image;
    return reinterpret_cast<HTREEITEM>(
        SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
}

// Wraps TVM_GETNEXTITEM; `from` may stay null for relations that need no starting item, such as
// TVGN_ROOT and TVGN_CARET.
HTREEITEM next(HWND tree, WPARAM how, HTREEITEM from = nullptr) {
    return reinterpret_cast<HTREEITEM>(
        SendMessage(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
}

std::string text_of(HWND tree, HTREEITEM item, int room = 64) {
    // One byte more than the tree is told about, filled with 'x'. If that last byte changes, the
    // tree wrote past cchTextMax.
    std::vector<char> buf(static_cast<std::size_t>(room) + 1, 'x');
    TVITEM t{};
    t.mask = TVIF_TEXT;
    t.hItem = item;
    t.pszText = buf.data();
    t.cchTextMax = room;
    if (!SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&t))) return "<none>";
    EXPECT_EQ(buf[static_cast<std::size_t>(room)], 'x') << "written past the buffer";
    return buf.data();
}

// Walks from the first child along the next siblings, so the result shows the order the tree
// really keeps. TVI_ROOT lists the top-level items.
std::vector<std::string> children(HWND tree, HTREEITEM parent) {
    std::vector<std::string> out;
    for (HTREEITEM c = next(tree, TVGN_CHILD, parent); c; c = next(tree, TVGN_NEXT, c))
        out.push_back(text_of(tree, c));
    return out;
}

LPARAM param_of(HWND tree, HTREEITEM item) {
    // The structure starts zeroed, so an item that cannot be read yields parameter 0; tests that
    // rely on this give their items nonzero parameters.
    TVITEM t{};
    t.mask = TVIF_PARAM;
    t.hItem = item;
    SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&t));
    return t.lParam;
}

class CommonControls : public ::testing::Test {
  protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&icc));
        // Set before the dialog is created, so that notices sent during creation are recorded too.
        g_rec = &rec;
        DialogTemplate t = common_template();
        dialog = CreateDialogIndirectParam(0, &t, 0, notice_proc, 0);
        ASSERT_NE(dialog, 0u);
        tree = GetDlgItem(dialog, kTree);
        list = GetDlgItem(dialog, kList);
    }
    void TearDown() override {
        // A test may have destroyed the dialog itself. The recorder is detached only afterwards,
        // since destroying the controls can still send notices.
        if (IsWindow(dialog)) DestroyWindow(dialog);
        g_rec = nullptr;
    }

    void columns(std::initializer_list<std::pair<const char*, int>> cols) {
        int i = 0;
        for (auto& [text, width] : cols) {
            LVCOLUMN c{};
            c.mask = LVCF_TEXT | LVCF_WIDTH;
            c.pszText = const_cast<char*>(text);
            c.cx = width;
            // LVM_INSERTCOLUMN answers the index of the new column, so comparing it with i also
            // proves that the columns land in the given order.
            ASSERT_EQ(SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(i),
                                  reinterpret_cast<LPARAM>(&c)),
                      i);
            ++i;
        }
    }
    // Takes one text and image pair per column. The first pair creates the row and the rest fill
    // its sub-items, since a cell can be set only once its row exists; `cells` must not be empty.
    void row(int at, std::vector<std::pair<std::string, int>> cells) {
        LVITEM it{};
        it.mask = LVIF_TEXT | LVIF_IMAGE;
        it.iItem = at;
        it.pszText = cells[0].first.data();
        it.iImage = cells[0].second;
        ASSERT_EQ(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)), at);
        for (std::size_t k = 1; k < cells.size(); ++k) {
            LVITEM sub{};
            sub.mask = LVIF_TEXT | LVIF_IMAGE;
            sub.iItem = at;
            sub.iSubItem = static_cast<int>(k);
            sub.pszText = cells[k].first.data();
            sub.iImage = cells[k].second;
            ASSERT_TRUE(SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&sub)));
        }
    }
    std::string cell_text(int r, int c) {
        char buf[64] = {};
        LVITEM it{};
        it.iSubItem = c;
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&it));
        return buf;
    }
    // Looks the control up in a description of the whole dialog, so the test sees what the
    // automation interface shows a user, not what the messages answer.
    automation::ControlState describe(int id) {
        automation::WindowState w;
        EXPECT_TRUE(automation::describe(dialog, &w));
        for (auto& c : w.controls)
            if (c.id == id) return c;
        ADD_FAILURE() << "no control " << id;
        return {};
    }

    ScopedTestRoot root_;
    Recorder rec;
    HWND dialog = 0, tree = 0, list = 0;
};

// ---- Tree view -------------------------------------------------------------

TEST_F(CommonControls, TreeItemsGoWhereTheirInsertionSays) {
    // The children grow as b; b d; a b d; a b c d. TVI_SORT then puts "C" behind its equal "c",
    // giving a b c C d.
    HTREEITEM top = insert(tree, TVI_ROOT, "Top", 1);
    ASSERT_NE(top, nullptr);
    HTREEITEM b = insert(tree, top, "b", 2);
    insert(tree, top, "d", 3);
    insert(tree, top, "a", 4, TVI_FIRST);
    insert(tree, top, "c", 5, b);
    insert(tree, top, "C", 6, TVI_SORT);
    EXPECT_EQ(children(tree, top), (std::vector<std::string>{"a", "b", "c", "C", "d"}));
    EXPECT_EQ(children(tree, TVI_ROOT), std::vector<std::string>{"Top"});
    EXPECT_EQ(next(tree, TVGN_ROOT), top);
    EXPECT_EQ(next(tree, TVGN_PARENT, b), top);
    // A top-level item answers null as its parent; the hidden root is not handed out.
    EXPECT_EQ(next(tree, TVGN_PARENT, top), nullptr);
    EXPECT_EQ(next(tree, TVGN_PREVIOUS, b), next(tree, TVGN_CHILD, top));
    // Five children and "Top"; the hidden root is not counted.
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 6);
    // A parent that is no item of this tree is refused.
    EXPECT_EQ(insert(tree, reinterpret_cast<HTREEITEM>(0x7777), "x", 0), nullptr);
}

TEST_F(CommonControls, TreeTextsAreCutToTheCallersBufferAndStaleHandlesRefused) {
    HTREEITEM item = insert(tree, TVI_ROOT, "Distinctive Ring Patterns", 0);
    EXPECT_EQ(text_of(tree, item, 8), "Distinc");  // 7 characters and the terminator
    TVITEM t{};
    t.mask = TVIF_TEXT;
    t.hItem = item;
    t.pszText = const_cast<char*>("Renamed");
    ASSERT_TRUE(SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&t)));
    EXPECT_EQ(text_of(tree, item), "Renamed");
    ASSERT_TRUE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
    EXPECT_EQ(text_of(tree, item), "<none>");
    // The handle is dead by now, so reading, deleting and changing through it must each fail; `t`
    // still holds the same handle for the last check.
    EXPECT_FALSE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
    EXPECT_FALSE(SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&t)));
}

TEST_F(CommonControls, SelectingTellsTheParentWhichMayRefuse) {
    HTREEITEM a = insert(tree, TVI_ROOT, "a", 11);
    HTREEITEM b = insert(tree, TVI_ROOT, "b", 12);
    ASSERT_TRUE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a)));
    // Exactly two: a selection made by message sends no NM_CLICK, and inserting the items sent
    // nothing.
    ASSERT_EQ(rec.notices.size(), 2u);
    EXPECT_EQ(rec.notices[0].code, TVN_SELCHANGING);
    EXPECT_EQ(rec.notices[1].code, TVN_SELCHANGED);
    // Nothing was selected before, so the old item's parameter is 0.
    EXPECT_EQ(rec.notices[1].old_param, 0);
    EXPECT_EQ(rec.notices[1].new_param, 11);
    EXPECT_EQ(rec.notices[1].action, TVC_UNKNOWN);
    EXPECT_EQ(next(tree, TVGN_CARET), a);

    rec.refuse_selection = true;
    EXPECT_FALSE(SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(b)));
    EXPECT_EQ(next(tree, TVGN_CARET), a);
    // The refused attempt ends with the question; no TVN_SELCHANGED may follow it.
    EXPECT_EQ(rec.codes(kTree).back(), TVN_SELCHANGING);
}

// Where the selection goes when its item (or one holding it) is deleted.
TEST_F(CommonControls, DeletingTheSelectionMovesItToANeighbour) {
    struct Case {
        const char* name;
        int select;             // index into the items below
        int remove;             // which one is deleted
        LPARAM expected_param;  // of the new selection (0: none)
    };
    // Items: 0 "p" (1) with children 1 "x" (2), 2 "y" (3), 3 "z" (4); 4 "q" (5).
    const Case cases[] = {
        {"the next sibling", 2, 2, 4},
        {"else the previous one", 3, 3, 3},
        {"else the parent", 1, 1, 3},  // x goes: y follows
        {"a child's parent goes: the parent's next", 2, 0, 5},
        {"the last item: nothing", 4, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the tree left by the previous case, so each case starts from the same five items
        // and fresh handles.
        SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        std::vector<HTREEITEM> items;
        items.push_back(insert(tree, TVI_ROOT, "p", 1));
        items.push_back(insert(tree, items[0], "x", 2));
        items.push_back(insert(tree, items[0], "y", 3));
        items.push_back(insert(tree, items[0], "z", 4));
        items.push_back(insert(tree, TVI_ROOT, "q", 5));
        SendMessage(tree, TVM_SELECTITEM, TVGN_CARET,
                    reinterpret_cast<LPARAM>(items[static_cast<std::size_t>(c.select)]));
        // Drops the notices from clearing, filling and selecting, so index 0 below is the first
        // one caused by the deletion.
        rec.notices.clear();
        ASSERT_TRUE(
            SendMessage(tree, TVM_DELETEITEM, 0,
                        reinterpret_cast<LPARAM>(items[static_cast<std::size_t>(c.remove)])));
        HTREEITEM now = next(tree, TVGN_CARET);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(param_of(tree, now), c.expected_param);
        ASSERT_GE(rec.notices.size(), 2u);
        // The selection moves before any item goes. Deleting "p" while "y" is selected gives
        // TVN_SELCHANGING, TVN_SELCHANGED to "q" (5), then four TVN_DELETEITEM for p and its three
        // children.
        EXPECT_EQ(rec.notices[1].code, TVN_SELCHANGED);
        EXPECT_EQ(rec.notices[1].new_param, c.expected_param);
        EXPECT_EQ(rec.notices.back().code, TVN_DELETEITEM);
    }
}

TEST_F(CommonControls, DeletingTheOnlyItemLeavesNoSelection) {
    HTREEITEM only = insert(tree, TVI_ROOT, "only", 1);
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(only));
    ASSERT_TRUE(SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(only)));
    // With no sibling and no parent to move to, the selection becomes empty instead of keeping the
    // deleted handle.
    EXPECT_EQ(next(tree, TVGN_CARET), nullptr);
    EXPECT_EQ(SendMessage(tree, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(CommonControls, SortingIgnoresCaseAndKeepsEqualTextsInOrder) {
    HTREEITEM top = insert(tree, TVI_ROOT, "Countries", 0);
    // The two Austrian entries differ only in case, so they count as equal and must keep their
    // insertion order, with the lower-case one first. A case-sensitive sort would put "austria"
    // after "Sweden".
    for (auto [text, param] : std::vector<std::pair<const char*, int>>{{"Sweden [ 46 ]", 1},
                                                                       {"austria [ 43 ]", 2},
                                                                       {"Germany [ 49 ]", 3},
                                                                       {"Austria [ 43 ]", 4}})
        insert(tree, top, text, param);
    ASSERT_TRUE(SendMessage(tree, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(top)));
    EXPECT_EQ(children(tree, top), (std::vector<std::string>{"austria [ 43 ]", "Austria [ 43 ]",
                                                             "Germany [ 49 ]", "Sweden [ 46 ]"}));
}

TEST_F(CommonControls, AUserSelectsATreeItemByItsPath) {
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 0);
    // The images become 0 and 1 of the list. The items below refer to them by these indexes, while
    // the description later shows the resource numbers 108 and 107.
    ASSERT_EQ(ImageList_AddMasked(images, LoadBitmap(0, MAKEINTRESOURCE(108)), RGB(255, 0, 255)),
              0);
    ASSERT_EQ(ImageList_AddMasked(images, LoadBitmap(0, MAKEINTRESOURCE(107)), RGB(255, 0, 255)),
              1);
    SendMessage(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, static_cast<LPARAM>(images));
    HTREEITEM top = insert(tree, TVI_ROOT, "Chips", 1, TVI_LAST, 0);
    // This text contains the path separator, so it cannot be named by text in a path; the user
    // picks it by position as "#0", the first child.
    insert(tree, top, "SLIC/Codec", 2, TVI_LAST, 1);
    insert(tree, top, "Codec", 3, TVI_LAST, 1);

    // The user's thread is not the dialog's: the pick runs on the dialog's.
    std::atomic<bool> picked{false};
    std::thread user([&] {
        picked = automation::select_item(tree, "Chips/Codec") &&
                 automation::select_item(tree, "Chips/#0");
    });
    // The test's thread owns the dialog, so it has to keep dispatching for the other thread's
    // picks to be carried out. The notices are therefore recorded on this thread too.
    mv::testing::wait_until([&] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        return picked.load() || rec.notices.size() >= 6;
    });
    user.join();
    EXPECT_TRUE(picked);
    // Three notices for each of the two picks; the closing NM_CLICK is what sets a user's pick
    // apart from TVM_SELECTITEM.
    ASSERT_EQ(rec.codes(kTree), (std::vector<UINT>{TVN_SELCHANGING, TVN_SELCHANGED, NM_CLICK,
                                                   TVN_SELCHANGING, TVN_SELCHANGED, NM_CLICK}));
    EXPECT_EQ(rec.notices[1].new_param, 3);
    EXPECT_EQ(rec.notices[1].action, TVC_BYMOUSE);
    // Index 4 is the second pick's TVN_SELCHANGED. Its parameter 2 belongs to "SLIC/Codec", so
    // "#0" counts from zero.
    EXPECT_EQ(rec.notices[4].new_param, 2);

    auto c = describe(kTree);
    EXPECT_EQ(c.kind, automation::ControlKind::TreeView);
    // The description lists the tree as a flat sequence with a depth for each item: "Chips" at 0,
    // followed by its children at 1.
    ASSERT_EQ(c.tree.size(), 3u);
    EXPECT_EQ(c.tree[0].text, "Chips");
    EXPECT_EQ(c.tree[0].picture, 108);
    EXPECT_TRUE(c.tree[0].expanded);  // a selected item's parents open
    EXPECT_EQ(c.tree[1].depth, 1);
    EXPECT_EQ(c.tree[1].picture, 107);
    EXPECT_TRUE(c.tree[1].selected);

    // Paths that name nothing, and a tree the user cannot reach.
    EXPECT_FALSE(automation::select_item(tree, "Chips/Nothing", 200));
    EXPECT_FALSE(automation::select_item(tree, "Chips/#5", 200));
    EXPECT_FALSE(automation::select_item(tree, "", 200));
    EnableWindow(tree, FALSE);
    EXPECT_FALSE(automation::select_item(tree, "Chips", 200));
    ImageList_Destroy(images);
}

// ---- List view -------------------------------------------------------------

TEST_F(CommonControls, CellsKeepTextsAndImagesAndPointsHitTheirCell) {
    // A zero wParam sets all the extended styles to lParam, while a nonzero one would limit the
    // change to the bits it names.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES | LVS_EX_GRIDLINES);
    columns({{"Bit Name", 100}, {"Enable", 60}, {"Default Value", 90}});
    row(0, {{"Bit 0", 2}, {"", 1}, {"N/A", I_IMAGENONE}});
    row(1, {{"Bit 1", 2}, {"", 0}, {"", 0}});
    EXPECT_EQ(cell_text(0, 2), "N/A");
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 1, 0), 60);

    struct Hit {
        POINT pt;
        int row, column;
        UINT flags;
    };
    // Rows start below the header: row 0 covers y 20 to 36 and row 1 covers 37 to 53, so 54 is the
    // first y below them. With widths 100, 60 and 90 the columns start at x 0, 100 and 160 and end
    // before 250.
    const int top = kListHeaderHeight;
    const Hit hits[] = {
        {{5, top + 3}, 0, 0, LVHT_ONITEMICON},
        {{50, top + 3}, 0, 0, LVHT_ONITEMLABEL},
        {{105, top + kListRowHeight + 2}, 1, 1, LVHT_ONITEMICON},
        {{130, top + 2}, 0, 1, LVHT_ONITEMLABEL},
        {{165, top + 2}, 0, 2, LVHT_ONITEMLABEL},  // "N/A" has no image
        {{249, top + 2}, 0, 2, LVHT_ONITEMLABEL},
        {{250, top + 2}, -1, 0, LVHT_NOWHERE},                  // right of the last column
        {{50, top - 1}, -1, 0, LVHT_NOWHERE},                   // the header
        {{50, top + 2 * kListRowHeight}, -1, 0, LVHT_NOWHERE},  // below the rows
        {{-1, top + 2}, -1, 0, LVHT_NOWHERE},
    };
    for (const Hit& h : hits) {
        SCOPED_TRACE(testing::Message() << h.pt.x << "," << h.pt.y);
        LVHITTESTINFO info{};
        info.pt = h.pt;
        // The row is both the message's result and iItem. A miss answers row -1 with column 0, so
        // a column of 0 means something only beside a valid row.
        EXPECT_EQ(SendMessage(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info)), h.row);
        EXPECT_EQ(info.iItem, h.row);
        EXPECT_EQ(info.iSubItem, h.column);
        EXPECT_EQ(info.flags, h.flags);
    }
}

TEST_F(CommonControls, AClickSelectsItsRowAndTellsTheCell) {
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    columns({{"Bit Name", 100}, {"Value", 60}});
    for (int i = 0; i < 3; ++i) row(i, {{"Bit " + std::to_string(i), 0}, {"", 1}});
    std::atomic<bool> clicked{false};
    std::thread user([&] {
        // The second click is made only if the first succeeded, which fixes the order of the
        // notices checked below.
        clicked = automation::click_cell(list, 2, 1) && automation::click_cell(list, 0, 0);
    });
    mv::testing::wait_until([&] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        return clicked.load();
    });
    user.join();
    ASSERT_TRUE(clicked);
    std::vector<Notice> clicks;
    // Each click may also send LVN_ITEMCHANGED, so the clicks are picked out before they are
    // counted.
    for (const Notice& n : rec.notices)
        if (n.code == NM_CLICK) clicks.push_back(n);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].row, 2);
    EXPECT_EQ(clicks[0].column, 1);
    EXPECT_EQ(clicks[1].row, 0);
    EXPECT_EQ(clicks[1].column, 0);
    // One selection (single-selection list): row 2 lost it to row 0.
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    auto c = describe(kList);
    EXPECT_EQ(c.kind, automation::ControlKind::ListView);
    ASSERT_EQ(c.list.rows.size(), 3u);
    EXPECT_TRUE(c.list.rows[0].selected);
    EXPECT_FALSE(c.list.rows[2].selected);
    // No sub-item images without LVS_EX_SUBITEMIMAGES: a user sees none.
    EXPECT_EQ(c.list.rows[0].cells[1].image, -1);
    EXPECT_EQ(c.list.rows[0].cells[0].image, 0);

    // Three rows and two columns make row 3 and column 2 the first indexes out of range.
    EXPECT_FALSE(automation::click_cell(list, 3, 0, 200));  // no such row
    EXPECT_FALSE(automation::click_cell(list, 0, 2, 200));  // no such column
}

TEST_F(CommonControls, WithoutFullRowSelectOnlyTheFirstCellSelects) {
    columns({{"Bit Name", 100}, {"Value", 60}});
    row(0, {{"Bit 0", 0}, {"", 1}});
    // The click itself succeeds, since the cell exists and can be hit; it just selects nothing,
    // because it falls outside the first column.
    ASSERT_TRUE(automation::click_cell(list, 0, 1));
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    ASSERT_TRUE(automation::click_cell(list, 0, 0));
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
}

TEST_F(CommonControls, ALabelEditIsLimitedAndKeptOnlyWhenTheParentAccepts) {
    columns({{"Bit Name", 100}});
    row(0, {{"Bit 0", 0}});
    row(1, {{"Bit 1", 0}});
    struct Case {
        const char* name;
        bool refuse, accept;
        UINT limit;
        const char* typed;
        const char* label;  // afterwards
        const char* told;   // the text LVN_ENDLABELEDIT carried
    };
    // The cases run in order on the same row, so each starts with the label the one before left.
    // The limit of 15 cuts the typed text to "A name of twent", and the next two cases must leave
    // that label in place.
    const Case cases[] = {
        {"accepted", false, true, 0, "Ring detect", "Ring detect", "Ring detect"},
        {"limited to 15", false, true, 15, "A name of twenty chars", "A name of twent",
         "A name of twent"},
        {"not accepted", false, false, 0, "Other", "A name of twent", "Other"},
        {"refused at the start", true, true, 0, "Never", "A name of twent", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.notices.clear();
        rec.refuse_label = c.refuse;
        rec.accept_label = c.accept;
        rec.label_limit = c.limit;
        bool ok = automation::edit_label(list, 1, c.typed);
        // A refusal at LVN_BEGINLABELEDIT makes the call fail, while one at LVN_ENDLABELEDIT does
        // not: the edit ran, only its text was dropped.
        EXPECT_EQ(ok, !c.refuse);
        EXPECT_EQ(cell_text(1, 0), c.label);
        // However the edit ended, its control must be gone; one left over would disturb the next
        // case.
        EXPECT_EQ(SendMessage(list, LVM_GETEDITCONTROL, 0, 0), 0) << "the edit stays";
        // A refused start sends no LVN_ENDLABELEDIT, because no edit began that could end.
        std::vector<UINT> want = {LVN_BEGINLABELEDIT};
        if (c.told) want.push_back(LVN_ENDLABELEDIT);
        EXPECT_EQ(rec.codes(kList), want);
        if (c.told) {
            EXPECT_EQ(rec.notices.back().text, c.told);
        }
    }
    // The neighbouring row shows that the edits reached only the row they named.
    EXPECT_EQ(cell_text(0, 0), "Bit 0");
}

TEST_F(CommonControls, AnEditCancelledOrLeftByAClickEndsAsAUserWouldExpect) {
    columns({{"Bit Name", 100}});
    row(0, {{"Bit 0", 0}});
    HWND edit = static_cast<HWND>(SendMessage(list, LVM_EDITLABEL, 0, 0));
    ASSERT_NE(edit, 0u);
    SetWindowText(edit, "Changed");
    // Row -1 starts no edit but cancels the running one, so the text typed into the control is
    // lost and the parent is told null.
    SendMessage(list, LVM_EDITLABEL, static_cast<WPARAM>(-1), 0);  // cancel
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(rec.notices.back().code, LVN_ENDLABELEDIT);
    EXPECT_EQ(rec.notices.back().text, "<null>");
    EXPECT_EQ(cell_text(0, 0), "Bit 0");

    edit = static_cast<HWND>(SendMessage(list, LVM_EDITLABEL, 0, 0));
    SetWindowText(edit, "Clicked away");
    // Clicking elsewhere in the list finishes the edit as if confirmed. The recorder accepts
    // labels by default, so the typed text is kept.
    ASSERT_TRUE(automation::click_cell(list, 0, 0));
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(cell_text(0, 0), "Clicked away");

    // Deleting the row being edited cancels the edit.
    edit = static_cast<HWND>(SendMessage(list, LVM_EDITLABEL, 0, 0));
    ASSERT_TRUE(SendMessage(list, LVM_DELETEITEM, 0, 0));
    // The edit must not outlive its row, or its text would have no label left to go to.
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(SendMessage(list, LVM_EDITLABEL, 0, 0), 0);  // no row left
}

// Stands outside the fixture because it needs a list with another style. No recorder is attached,
// so notice_proc leaves the notices unanswered.
TEST(CommonControlsPlain, ALabelCannotBeEditedWithoutLvsEditLabels) {
    ScopedTestRoot root;
    InitCommonControls();
    DialogTemplate t = common_template(LVS_REPORT);
    HWND dialog = CreateDialogIndirectParam(0, &t, 0, notice_proc, 0);
    ASSERT_NE(dialog, 0u);
    HWND list = GetDlgItem(dialog, kList);
    LVITEM it{};
    it.mask = LVIF_TEXT;
    it.pszText = const_cast<char*>("Bit 0");
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    EXPECT_EQ(SendMessage(list, LVM_EDITLABEL, 0, 0), 0);
    DestroyWindow(dialog);
}

// ---- Image lists, cursor, registration -------------------------------------

TEST(ImageLists, RememberTheirBitmapsResources) {
    ScopedTestRoot root;
    HIMAGELIST l = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 10, 0);
    ASSERT_NE(l, 0u);
    HBITMAP b = LoadBitmap(0, MAKEINTRESOURCE(142));
    EXPECT_EQ(ImageList_AddMasked(l, b, RGB(255, 0, 255)), 0);
    HDC dc = CreateCompatibleDC(0);
    // A bitmap drawn at run time is accepted like a loaded one but has no resource number, hence
    // the -1 for image 1 below.
    HBITMAP drawn = CreateCompatibleBitmap(dc, 16, 16);
    EXPECT_EQ(ImageList_Add(l, drawn, 0), 1);
    EXPECT_EQ(ImageList_AddMasked(l, 0x12345, 0), -1);  // no bitmap
    HICON icon = LoadIcon(0, MAKEINTRESOURCE(5));
    EXPECT_EQ(ImageList_AddMasked(l, icon, 0), -1);  // an icon is no bitmap
    // The two refused additions took up no index; image 2 does not exist and also answers -1.
    EXPECT_EQ(ImageList_GetImageCount(l), 2);
    EXPECT_EQ(mv::ui::image_list_resource(l, 0), 142);
    EXPECT_EQ(mv::ui::image_list_resource(l, 1), -1);
    EXPECT_EQ(mv::ui::image_list_resource(l, 2), -1);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(l, &cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_EQ(mv::ui::image_list_resource(l, 0), 142);  // the list keeps its copy
    EXPECT_TRUE(ImageList_Destroy(l));
    EXPECT_FALSE(ImageList_Destroy(l));
    // The bitmap is a proper one here, so the failure comes from the destroyed list.
    EXPECT_EQ(ImageList_AddMasked(l, LoadBitmap(0, MAKEINTRESOURCE(1)), 0), -1);
    EXPECT_EQ(ImageList_Create(0, 16, 0, 1, 0), 0u);
    DeleteObject(drawn);
    DeleteDC(dc);
}

TEST(Cursor, TheShownCursorIsSwappedAndGivenBack) {
    HANDLE wait = LoadCursor(0, IDC_WAIT);
    HANDLE before = SetCursor(wait);
    // SetCursor hands back the cursor it replaces, which is what lets a caller show the wait
    // cursor and restore the old one afterwards.
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_EQ(mv::ui::icon_resource(wait), 32514);
    EXPECT_EQ(SetCursor(before), wait);
    EXPECT_EQ(GetCursor(), before);
}

// What a fresh process finds: no tree before its class is registered.
int registration_in_a_fresh_process() {
    ScopedTestRoot root;
    if (CreateWindowEx(0, WC_TREEVIEW, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr)) return 1;
    // A structure size other than the expected one must be refused.
    INITCOMMONCONTROLSEX bad{sizeof(INITCOMMONCONTROLSEX) + 1, ICC_TREEVIEW_CLASSES};
    if (InitCommonControlsEx(&bad)) return 2;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TREEVIEW_CLASSES};
    if (!InitCommonControlsEx(&icc)) return 3;
    HWND t = CreateWindowEx(0, WC_TREEVIEW, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (!t) return 4;
    // Only the tree class was asked for, so the list view must still be unknown.
    if (CreateWindowEx(0, WC_LISTVIEW, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr)) return 5;
    DestroyWindow(t);
    return 0;
}

// The child re-runs this program for this test alone.
TEST(CommonControlsRegistration, TheClassesComeWithInitCommonControlsEx) {
    // The threadsafe style starts the program anew instead of only forking it. A plain fork would
    // inherit classes that earlier tests registered, and the first step would fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(registration_in_a_fresh_process()), ::testing::ExitedWithCode(0), "");
}

// From another process a control's message would carry a pointer into the
// sender's memory: it is refused, and the automation interface reads and
// drives the controls instead.
TEST(CommonControlsAcrossProcesses, MessagesAreRefusedAndTheUserDrivesThem) {
    ScopedTestRoot root;
    // Made before the child starts, so that both processes hold it; it carries the dialog's handle
    // to the parent.
    mv::testing::Handshake to_parent;
    pid_t child = mv::testing::start_child([&] {
        InitCommonControls();
        // The child records its own notices, as the parent cannot see them. It judges them itself
        // and reports the verdict through its exit code.
        Recorder r;
        g_rec = &r;
        DialogTemplate t = common_template();
        HWND d = CreateDialogIndirectParam(0, &t, 0, notice_proc, 0);
        HWND tr = GetDlgItem(d, kTree);
        HTREEITEM top = insert(tr, TVI_ROOT, "Countries", 1);
        insert(tr, top, "Germany [ 49 ]", 2);
        HWND lv = GetDlgItem(d, kList);
        LVCOLUMN c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.pszText = const_cast<char*>("Bit Name");
        c.cx = 100;
        SendMessage(lv, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&c));
        LVITEM it{};
        it.mask = LVIF_TEXT;
        it.pszText = const_cast<char*>("Bit 0");
        SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
        // The handle goes out only once both controls are filled, so the parent never finds a
        // half-built dialog.
        to_parent.put(d);
        // The parent posts WM_APP when it is done.
        MSG m;
        while (GetMessage(&m, 0, 0, 0) > 0 && m.message != WM_APP) DispatchMessage(&m);
        std::vector<UINT> codes = r.codes(kTree);
        // One pick gives TVN_SELCHANGING, TVN_SELCHANGED and NM_CLICK. The refused messages from
        // the parent must have added nothing.
        bool picked = codes.size() == 3 && codes[1] == TVN_SELCHANGED;
        // The label edit has to be the parent's last action, because its closing notice is
        // expected at the very end.
        bool edited = !r.notices.empty() && r.notices.back().code == LVN_ENDLABELEDIT &&
                      r.notices.back().text == "Line current";
        return picked && edited ? 0 : 1;
    });
    HWND dialog = to_parent.get_or(0);
    ASSERT_NE(dialog, 0u);
    HWND tr = GetDlgItem(dialog, kTree);
    HWND lv = GetDlgItem(dialog, kList);
    // Cleared first, so that the error read below can only come from the refused message.
    SetLastError(0);
    // The tree holds two items, so the 0 is a refusal and not a count; likewise the list answers 0
    // although it has one row.
    EXPECT_EQ(SendMessage(tr, TVM_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SendMessage(lv, LVM_GETITEMCOUNT, 0, 0), 0);

    ASSERT_TRUE(automation::select_item(tr, "Countries/Germany [ 49 ]"));
    automation::WindowState w;
    ASSERT_TRUE(automation::describe(dialog, &w));
    std::string text = automation::format(w);
    EXPECT_NE(text.find("[10] tree"), std::string::npos) << text;
    // The two leading spaces are the indentation of a child item, so the match also proves its
    // depth.
    EXPECT_NE(text.find("  \"Germany [ 49 ]\" selected"), std::string::npos) << text;
    EXPECT_NE(text.find("columns \"Bit Name\" 100 rows 1"), std::string::npos) << text;
    EXPECT_NE(text.find("0: \"Bit 0\""), std::string::npos) << text;
    ASSERT_TRUE(automation::edit_label(lv, 0, "Line current"));
    // Sent after the edit has returned, so the child leaves its loop with every notice recorded.
    PostMessage(dialog, WM_APP, 0, 0);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
}

}  // namespace
