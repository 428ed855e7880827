/*
 * Runs the editors' modal dialogs and wraps the tree, list and message box calls they share.
 * EditorDialog::run hands its own pointer through EditorSlot::run to DialogBoxParam; dialog_proc
 * gets it back at WM_INITDIALOG, keeps it in the window and forwards later messages to the virtual
 * hooks. The slot holds two atomics, a claim and a window, since a second caller may come from
 * another thread. The tree and list helpers keep no state and send plain control messages to the
 * window they are given.
 */
#include "usb/editor_support.h"

#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen.h"
#include "platform/window/window.h"
#include "usb/device_state_window.h"

namespace mv::kdxusb {

namespace {

constexpr COLORREF kTransparent = 0xFF00FF;  // magenta

}  // namespace

LONG EditorSlot::run(int template_id, const DialogTemplate& tmpl, HWND parent, DLGPROC proc,
                     LPARAM param) {
    // The exchange tests and claims in one step, so of two threads opening the same editor just
    // one gets past.
    if (busy_.exchange(true)) {
        // Between the claim and WM_INITDIALOG window_ is still 0; a second caller then gets -2
        // with no window raised.
        if (HWND w = window_.load()) SetForegroundWindow(w);
        return -2;
    }
    RegisterDialogTemplate(module_instance(), MAKEINTRESOURCE(template_id), tmpl);
    INT_PTR r =
        DialogBoxParam(module_instance(), MAKEINTRESOURCE(template_id), parent, proc, param);
    // window_ is cleared before busy_. The other way round, a new run could claim the slot and
    // store its window, only to have it wiped here.
    window_.store(0);
    busy_.store(false);
    return r == -1 ? -3 : 0;  // a dialog that could not be made is no editor that closed
}

LONG EditorDialog::run(int template_id, const DialogTemplate& tmpl, HWND parent) {
    return slot_.run(template_id, tmpl, parent, &EditorDialog::dialog_proc,
                     reinterpret_cast<LPARAM>(this));
}

INT_PTR EditorDialog::dialog_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        SetWindowLongPtr(h, DWLP_USER, l);
        // Set before init(), so that the editor's hooks can reach their controls through dialog_.
        reinterpret_cast<EditorDialog*>(l)->dialog_ = h;
    }
    auto* self = reinterpret_cast<EditorDialog*>(GetWindowLongPtr(h, DWLP_USER));
    if (!self) return FALSE;
    switch (m) {
        case WM_INITDIALOG:
            self->slot_.opened(h);
            self->init();
            return TRUE;
        case WM_DESTROY:
            // The editor's hook runs while the slot is still claimed; busy_ is released later,
            // when DialogBoxParam has returned in EditorSlot::run.
            self->destroy();
            self->slot_.closed();
            return TRUE;
        case WM_NOTIFY:
            self->notice(*reinterpret_cast<const NMHDR*>(l), l);
            return TRUE;
        case WM_COMMAND:
            self->command(LOWORD(static_cast<DWORD>(w)), HIWORD(static_cast<DWORD>(w)));
            return TRUE;
        default:
            return FALSE;
    }
}

void EditorDialog::fill(int id, const std::string& text) {
    // An edit field sends its change notice from inside SetDlgItemText, so command() runs while
    // the flag is up. The flag holds nothing back by itself: command() has to ask filling().
    filling_ = true;
    SetDlgItemText(dialog_, id, text.c_str());
    filling_ = false;
}

WaitCursor::WaitCursor() {
    static const HANDLE wait = LoadCursor(0, IDC_WAIT);
    previous_ = SetCursor(wait);
}

WaitCursor::~WaitCursor() {
    SetCursor(previous_);
}

HIMAGELIST make_pictures(std::initializer_list<int> bitmaps, int* added) {
    HIMAGELIST list =
        ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, static_cast<int>(bitmaps.size()), 0);
    int n = 0;
    for (int id : bitmaps) {
        HBITMAP b = LoadBitmap(module_instance(), MAKEINTRESOURCE(id));
        // A bitmap that fails takes no index, so the pictures after it move down: of three with
        // the second missing, the third gets index 1. The count in `added` is how a caller can
        // notice.
        if (b && ImageList_AddMasked(list, b, kTransparent) >= 0) ++n;
        // The image list keeps its own copy of the picture, so the bitmap can go.
        if (b) DeleteObject(b);
    }
    if (added) *added = n;
    return list;
}

HTREEITEM tree_insert(HWND tree, HTREEITEM parent, const std::string& text, int image, LPARAM param,
                      HTREEITEM after) {
    TVINSERTSTRUCT in{};
    in.hParent = parent;
    in.hInsertAfter = after;
    in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    in.item.pszText = const_cast<char*>(text.c_str());
    // Both indexes are set, or the item would change its picture when selected.
    in.item.iImage = in.item.iSelectedImage = image;
    in.item.lParam = param;
    return reinterpret_cast<HTREEITEM>(
        SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
}

void tree_set_text(HWND tree, HTREEITEM item, const std::string& text) {
    TVITEM t{};
    t.mask = TVIF_TEXT;
    t.hItem = item;
    t.pszText = const_cast<char*>(text.c_str());
    SendMessage(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&t));
}

LPARAM tree_param(HWND tree, HTREEITEM item) {
    TVITEM t{};
    t.mask = TVIF_PARAM;
    t.hItem = item;
    // A failed read gives 0, the same as an item stored with param 0.
    if (!SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&t))) return 0;
    return t.lParam;
}

HTREEITEM tree_selection(HWND tree) {
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

HTREEITEM tree_parent(HWND tree, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(
        SendMessage(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
}

int tree_depth(HWND tree, HTREEITEM item) {
    if (!item) return -1;
    int depth = 0;
    // Counts the parents above the item: a top item has none and gives 0, its grandchild gives 2.
    for (HTREEITEM p = tree_parent(tree, item); p; p = tree_parent(tree, p)) ++depth;
    return depth;
}

int tree_position(HWND tree, HTREEITEM item) {
    int n = 0;
    for (HTREEITEM p = reinterpret_cast<HTREEITEM>(
             SendMessage(tree, TVM_GETNEXTITEM, TVGN_PREVIOUS, reinterpret_cast<LPARAM>(item)));
         p; p = reinterpret_cast<HTREEITEM>(
                SendMessage(tree, TVM_GETNEXTITEM, TVGN_PREVIOUS, reinterpret_cast<LPARAM>(p))))
        ++n;
    return n;
}

TreePlace tree_place(HWND tree, HTREEITEM item) {
    TreePlace place;
    place.depth = tree_depth(tree, item);
    // Climbs from the item and stops below the top one, putting each position in front. The second
    // child of the first child of the top item gives depth 2 and positions {0, 1}; the top item
    // itself gives depth 0 and no positions.
    for (HTREEITEM at = item; at && tree_parent(tree, at); at = tree_parent(tree, at))
        place.positions.insert(place.positions.begin(), tree_position(tree, at));
    return place;
}

void tree_select(HWND tree, HTREEITEM item) {
    SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

void tree_delete(HWND tree, HTREEITEM item) {
    SendMessage(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
}

void list_add_column(HWND list, int index, const char* text, int width) {
    LVCOLUMN c{};
    c.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.fmt = LVCFMT_LEFT;
    c.pszText = const_cast<char*>(text);
    c.cx = width;
    c.iSubItem = index;
    SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&c));
}

void list_set_cell(HWND list, int row, int column, const std::string& text, int image) {
    LVITEM it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = row;
    it.iSubItem = column;
    it.pszText = const_cast<char*>(text.c_str());
    it.iImage = image;
    // A row past the end is inserted when its column 0 is set; other cells can be set just on rows
    // that exist. So fill rows in order, each from column 0.
    if (column == 0 && row >= static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0)))
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    else
        SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&it));
}

int list_cell_image(HWND list, int row, int column) {
    LVITEM it{};
    it.mask = LVIF_IMAGE;
    it.iItem = row;
    it.iSubItem = column;
    // Preset so that a read that fails answers "no picture" and not index 0, which is a real one.
    it.iImage = I_IMAGENONE;
    SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
    return it.iImage;
}

std::string list_cell_text(HWND list, int row, int column) {
    // Longer cell texts are cut to 63 characters and the terminator.
    char buf[64] = {};
    LVITEM it{};
    it.iSubItem = column;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    return buf;
}

std::string item_text(HWND dialog, int id) {
    char buf[256] = {};
    GetDlgItemText(dialog, id, buf, sizeof buf);
    return buf;
}

void enable(HWND dialog, int id, bool on) {
    // An id the dialog does not have is skipped, so one list of ids can serve where some are
    // absent.
    if (HWND c = GetDlgItem(dialog, id)) EnableWindow(c, on ? TRUE : FALSE);
}

void enable(HWND dialog, std::initializer_list<int> ids, bool on) {
    for (int id : ids) enable(dialog, id, on);
}

void warn(HWND owner, const char* text, const char* caption) {
    MessageBox(owner, text, caption, MB_OK | MB_ICONWARNING);
}

bool ask(HWND owner, const char* text, const char* caption) {
    // Anything but YES counts as no, including the 0 of a box that could not be shown.
    return MessageBox(owner, text, caption, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
}

}  // namespace mv::kdxusb
