// The list view in report view (common_controls.h): columns, rows of cells
// with texts and images, the row states, hit tests, the user's clicks and
// label editing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/common_controls.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

struct Cell {
    std::string text;
    // A negative index means no picture; hit_test and describe_list_view test for that rather than
    // for this one value.
    int image = I_IMAGENONE;
};

// A row starts with one cell (the 1 is a size), which begin_edit relies on when it reads cells[0]
// directly. Further cells are added by `cell` when first asked for.
struct Row {
    std::vector<Cell> cells{1};
    UINT state = 0;
    LPARAM param = 0;
};

struct Column {
    std::string text;
    int width = 0;
    int fmt = LVCFMT_LEFT;
};

// One per window, in its long slot 0. Notices run the parent's code, which may destroy the list or
// change its rows, so code that goes on after a notice fetches this state again instead of keeping
// the pointer. `edit` and `edit_row` are set and cleared together.
struct ListViewState {
    std::vector<Column> columns;
    std::vector<Row> rows;
    DWORD ex_style = 0;
    // The list does not own these: a replaced handle goes back to the caller, and destroying the
    // window frees none of them.
    HIMAGELIST normal = 0, small = 0, state_images = 0;
    HWND edit = 0;
    int edit_row = -1;
};

constexpr int kLabelEditId = 1;

DWORD style_of(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
}

bool valid_row(const ListViewState* s, int i) {
    return i >= 0 && i < static_cast<int>(s->rows.size());
}

// Gives null for a row that does not exist or a column outside 0 to 255. A missing cell is
// created, even for a reader: asking for column 3 of a one-cell row makes it four cells long. The
// column itself need not exist. Use the pointer at once, as adding cells or rows can move it.
Cell* cell(ListViewState* s, int row, int sub) {
    if (!valid_row(s, row) || sub < 0 || sub > 255) return nullptr;
    auto& cells = s->rows[static_cast<std::size_t>(row)].cells;
    if (static_cast<std::size_t>(sub) >= cells.size())
        cells.resize(static_cast<std::size_t>(sub) + 1);
    return &cells[static_cast<std::size_t>(sub)];
}

// Copies at most size - 1 bytes and then the terminator: "hello" into a buffer of 4 gives "hel".
// With no buffer or no room nothing is written.
void copy_out(const std::string& text, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return;
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

int header_height(HWND h) {
    return (style_of(h) & LVS_NOCOLUMNHEADER) ? 0 : kListHeaderHeight;
}

// Adds up the widths to the left: with 50, 80 and 30, column 2 starts at 130. A column past the
// end gets the right edge of the last one.
int column_left(const ListViewState* s, int col) {
    int x = 0;
    for (int c = 0; c < col && c < static_cast<int>(s->columns.size()); ++c)
        x += s->columns[static_cast<std::size_t>(c)].width;
    return x;
}

RECT cell_rect(HWND h, const ListViewState* s, int row, int col) {
    RECT r{};
    r.left = column_left(s, col);
    // A column that does not exist has no width, so column 0 of a list without columns gives an
    // empty rectangle.
    r.right = r.left + (col < static_cast<int>(s->columns.size())
                            ? s->columns[static_cast<std::size_t>(col)].width
                            : 0);
    r.top = header_height(h) + row * kListRowHeight;
    r.bottom = r.top + kListRowHeight;
    return r;
}

// Finds the row from the height below the header, then walks the column widths. Points on the
// header, below the last row or right of the last column give item -1 with LVHT_NOWHERE.
LVHITTESTINFO hit_test(HWND h, const ListViewState* s, POINT pt) {
    LVHITTESTINFO hit{};
    hit.pt = pt;
    hit.iItem = -1;
    hit.iSubItem = 0;
    hit.flags = LVHT_NOWHERE;
    int top = header_height(h);
    if (pt.y < top || pt.x < 0) return hit;
    int row = (pt.y - top) / kListRowHeight;
    if (row >= static_cast<int>(s->rows.size())) return hit;
    int x = 0;
    for (std::size_t c = 0; c < s->columns.size(); ++c) {
        int w = s->columns[c].width;
        // The right edge belongs to the next column: with widths 50 and 80, x 49 is in column 0
        // and x 50 in column 1. A column of width 0 cannot be hit.
        if (pt.x >= x && pt.x < x + w) {
            const auto& cells = s->rows[static_cast<std::size_t>(row)].cells;
            // A row may have fewer cells than the list has columns.
            int image = c < cells.size() ? cells[c].image : I_IMAGENONE;
            // Column 0 shows its image in any case, the others only with LVS_EX_SUBITEMIMAGES. A
            // shown image takes the first 16 pixels of the cell; the rest counts as label.
            bool shows_image = image >= 0 && (c == 0 || (s->ex_style & LVS_EX_SUBITEMIMAGES));
            hit.iItem = row;
            hit.iSubItem = static_cast<int>(c);
            hit.flags = shows_image && pt.x < x + 16 ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
            return hit;
        }
        x += w;
    }
    return hit;
}

NMHDR header(HWND h, UINT code) {
    return NMHDR{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), code};
}

// Without a parent the answer is 0, which lets a label edit begin but does not accept its text at
// the end.
LRESULT send_notice(HWND h, NMHDR* nm) {
    HWND parent = GetParent(h);
    return parent ? SendMessage(parent, WM_NOTIFY, nm->idFrom, reinterpret_cast<LPARAM>(nm)) : 0;
}

// Sets a row's state bits under `mask`, telling the parent of a change.
void set_state(HWND h, ListViewState* s, int row, UINT state, UINT mask) {
    Row& r = s->rows[static_cast<std::size_t>(row)];
    UINT old = r.state;
    // Bits outside the mask stay. With old 1 and state 2, mask 3 gives 2 and mask 2 gives 3. If
    // nothing differs, the parent hears nothing.
    UINT now = (old & ~mask) | (state & mask);
    if (now == old) return;
    // Stored before the notice, so a parent that asks for the state in its handler gets the new
    // one. Neither `r` nor `s` may be used after the notice.
    r.state = now;
    NMLISTVIEW nm{};
    nm.hdr = header(h, LVN_ITEMCHANGED);
    nm.iItem = row;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = r.param;
    send_notice(h, &nm.hdr);
}

// With LVS_SINGLESEL, selecting a row deselects the others first.
void change_state(HWND h, int row, UINT state, UINT mask) {
    ListViewState* s = control_state<ListViewState>(h);
    if (!s) return;
    bool single = (style_of(h) & LVS_SINGLESEL) != 0;
    for (int i = 0; i < static_cast<int>(s->rows.size()); ++i) {
        UINT clear = 0;
        if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && single) clear |= LVIS_SELECTED;
        // Giving one row the focus takes it from the others, whatever the style.
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) clear |= LVIS_FOCUSED;
        if (i != row && clear) set_state(h, s, i, 0, clear);
        // The notice just sent may have destroyed the list. The row count is read anew each round
        // too, since a handler may delete rows.
        s = control_state<ListViewState>(h);
        if (!s) return;
    }
    // A negative row means all rows, as LVM_SETITEMSTATE uses it with -1.
    if (row < 0) {
        for (int i = 0; i < static_cast<int>(s->rows.size()); ++i) {
            set_state(h, s, i, state, mask);
            s = control_state<ListViewState>(h);
            if (!s) return;
        }
    } else if (valid_row(s, row)) {
        // The row was checked after the loop above, whose notices may have removed it.
        set_state(h, s, row, state, mask);
    }
}

// Text and image go to the addressed cell; param and state belong to the row and are taken for
// column 0 alone. State is written here just for a new row, without a notice. LVM_SETITEM passes
// false and sends its state through change_state, so that the parent hears of it.
LRESULT set_item(ListViewState* s, const LVITEM* it, bool insert_defaults) {
    Cell* c = cell(s, it->iItem, it->iSubItem);
    if (!c) return FALSE;
    Row& r = s->rows[static_cast<std::size_t>(it->iItem)];
    if (it->mask & LVIF_TEXT) c->text = it->pszText ? it->pszText : "";
    if (it->mask & LVIF_IMAGE) c->image = it->iImage;
    if (it->iSubItem == 0) {
        if (it->mask & LVIF_PARAM) r.param = it->lParam;
        if ((it->mask & LVIF_STATE) && insert_defaults) r.state = it->state & it->stateMask;
    }
    return TRUE;
}

LRESULT insert_item(ListViewState* s, const LVITEM* it) {
    if (!it || it->iSubItem != 0 || it->iItem < 0) return -1;
    // A position past the end appends: item 100 in a list of three rows becomes row 3, which is
    // also the answer.
    int at = std::min(it->iItem, static_cast<int>(s->rows.size()));
    s->rows.insert(s->rows.begin() + at, Row{});
    // Keeps a running label edit on its row. With no edit, -1 is below any position and stays.
    if (s->edit_row >= at) ++s->edit_row;
    // The caller's structure may hold the position before it was limited, so set_item gets a copy
    // with the real one.
    LVITEM copy = *it;
    copy.iItem = at;
    set_item(s, &copy, true);
    return at;
}

// Fills in the fields the mask names and leaves the rest. State is cut down to the bits in
// stateMask. A column the row has no cell for reads as an empty one and still succeeds.
LRESULT get_item(ListViewState* s, LVITEM* it) {
    if (!it) return FALSE;
    Cell* c = cell(s, it->iItem, it->iSubItem);
    if (!c) return FALSE;
    const Row& r = s->rows[static_cast<std::size_t>(it->iItem)];
    if (it->mask & LVIF_TEXT) copy_out(c->text, it->pszText, it->cchTextMax);
    if (it->mask & LVIF_IMAGE) it->iImage = c->image;
    if (it->mask & LVIF_PARAM) it->lParam = r.param;
    if (it->mask & LVIF_STATE) it->state = r.state & it->stateMask;
    return TRUE;
}

LRESULT insert_column(ListViewState* s, WPARAM index, const LVCOLUMN* col) {
    if (!col) return -1;
    Column c;
    if (col->mask & LVCF_TEXT) c.text = col->pszText ? col->pszText : "";
    if (col->mask & LVCF_WIDTH) c.width = std::max(0, col->cx);
    if (col->mask & LVCF_FMT) c.fmt = col->fmt;
    // An index past the end appends, and the position really used is returned: 9 with two columns
    // gives 2.
    std::size_t at = std::min<std::size_t>(index, s->columns.size());
    s->columns.insert(s->columns.begin() + static_cast<long>(at), std::move(c));
    return static_cast<LRESULT>(at);
}

LRESULT next_item(const ListViewState* s, int start, UINT flags) {
    UINT want =
        (flags & LVNI_SELECTED ? LVIS_SELECTED : 0) | (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0);
    // The search begins after `start`, so passing back the last answer walks through the matches;
    // a negative start begins at row 0. With both flags a row needs both states, and with neither
    // the next row matches.
    for (int i = start < 0 ? 0 : start + 1; i < static_cast<int>(s->rows.size()); ++i)
        if ((s->rows[static_cast<std::size_t>(i)].state & want) == want) return i;
    return -1;
}

// Ends the label edit: the parent hears its text (null when cancelled) and
// a nonzero answer puts the text into the label.
void end_edit(HWND h, bool cancel) {
    ListViewState* s = control_state<ListViewState>(h);
    if (!s || !s->edit) return;
    HWND edit = s->edit;
    int row = s->edit_row;
    // Cleared before any message goes out, so that a handler that gets here again finds no edit
    // and returns at once. The handle and row live on in the local copies.
    s->edit = 0;
    s->edit_row = -1;
    int n = GetWindowTextLength(edit);
    // One byte more than the length for the terminator; the string is then cut back to its real
    // end.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    GetWindowText(edit, text.data(), n + 1);
    text.resize(std::strlen(text.c_str()));
    if (valid_row(s, row)) {
        NMLVDISPINFO nm{};
        nm.hdr = header(h, LVN_ENDLABELEDIT);
        nm.item.mask = LVIF_TEXT | LVIF_PARAM;
        nm.item.iItem = row;
        nm.item.lParam = s->rows[static_cast<std::size_t>(row)].param;
        nm.item.pszText = cancel ? nullptr : text.data();
        nm.item.cchTextMax = static_cast<int>(text.size() + 1);
        LRESULT accept = send_notice(h, &nm.hdr);
        // The handler may have destroyed the list or deleted the row: the state is fetched again,
        // and `cell` checks the row again before the text is stored.
        s = control_state<ListViewState>(h);
        if (s && accept && !cancel)
            if (Cell* c = cell(s, row, 0)) c->text = text;
    }
    // If the parent destroyed the list, its child edit went with it.
    if (IsWindow(edit)) DestroyWindow(edit);
}

LRESULT begin_edit(HWND h, ListViewState* s, int row) {
    // An edit still running is ended first and its text kept if the parent accepts. That notice
    // may change the rows, so the new row is checked only afterwards.
    if (s->edit) end_edit(h, false);
    s = control_state<ListViewState>(h);
    if (!s || row < 0) return 0;
    if (!(style_of(h) & LVS_EDITLABELS) || !valid_row(s, row)) return 0;
    RECT r = cell_rect(h, s, row, 0);
    const std::string text = s->rows[static_cast<std::size_t>(row)].cells[0].text;
    HWND edit = CreateWindowEx(0, WC_EDIT, text.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                               r.left, r.top, r.right - r.left, r.bottom - r.top, h,
                               static_cast<HMENU>(kLabelEditId), 0, nullptr);
    if (!edit) return 0;
    // Recorded before the parent is told, so that its handler can already get the edit with
    // LVM_GETEDITCONTROL.
    s->edit = edit;
    s->edit_row = row;
    std::string shown = text;
    NMLVDISPINFO nm{};
    nm.hdr = header(h, LVN_BEGINLABELEDIT);
    nm.item.mask = LVIF_TEXT | LVIF_PARAM;
    nm.item.iItem = row;
    nm.item.lParam = s->rows[static_cast<std::size_t>(row)].param;
    nm.item.pszText = shown.data();
    nm.item.cchTextMax = static_cast<int>(shown.size() + 1);
    // A nonzero answer forbids the edit. The handler may itself have ended this edit or begun
    // another, so the fields are cleared only if they still name this one.
    if (send_notice(h, &nm.hdr) != 0) {
        s = control_state<ListViewState>(h);
        if (s && s->edit == edit) {
            s->edit = 0;
            s->edit_row = -1;
        }
        if (IsWindow(edit)) DestroyWindow(edit);
        return 0;
    }
    s = control_state<ListViewState>(h);
    // 0 when the handler ended the edit or destroyed the list although it allowed the edit.
    return s && s->edit == edit ? static_cast<LRESULT>(edit) : 0;
}

void delete_row(HWND h, ListViewState* s, int row) {
    // The edit is cancelled while its row still exists, so the parent hears which row it was. The
    // handler may delete rows itself, hence the new check below.
    if (s->edit_row == row) end_edit(h, true);
    s = control_state<ListViewState>(h);
    if (!s || !valid_row(s, row)) return;
    s->rows.erase(s->rows.begin() + row);
    // An edit further down follows its row: with edit row 5, deleting row 2 makes it 4.
    if (s->edit_row > row) --s->edit_row;
}

// A user's press at a point: the row it hits is selected (and focused),
// then the parent hears NM_CLICK with the row and column.
void press(HWND h, POINT pt) {
    ListViewState* s = control_state<ListViewState>(h);
    if (!s) return;
    // A press anywhere in the list ends a label edit and keeps its text if the parent accepts.
    // This comes before the hit test, so that rows changed by the handler are counted.
    if (s->edit) end_edit(h, false);
    s = control_state<ListViewState>(h);
    if (!s) return;
    LVHITTESTINFO hit = hit_test(h, s, pt);
    // Columns other than the first select the row only with LVS_EX_FULLROWSELECT. A press on no
    // row leaves the selection as it is.
    bool selects = hit.iItem >= 0 && (hit.iSubItem == 0 || (s->ex_style & LVS_EX_FULLROWSELECT));
    if (selects)
        change_state(h, hit.iItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    NMITEMACTIVATE nm{};
    nm.hdr = header(h, NM_CLICK);
    // The notice goes out for a miss as well, with item -1.
    nm.iItem = hit.iItem;
    nm.iSubItem = hit.iSubItem;
    nm.ptAction = pt;
    send_notice(h, &nm.hdr);
}

// The words are read as signed, so a point left of or above the client area stays negative: 0xFFFF
// is -1, not 65535.
POINT point_of(LPARAM l) {
    return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))),
                 static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)))};
}

}  // namespace

LRESULT list_view_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            // The slot owns the state until WM_NCDESTROY; a message outside that span falls
            // through to DefWindowProc.
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new ListViewState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<ListViewState>(h);
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    ListViewState* s = control_state<ListViewState>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_LBUTTONDOWN:
            press(h, point_of(l));
            return 0;
        // The press has done all the work, so the release is swallowed.
        case WM_LBUTTONUP:
            return 0;
        case LVM_INSERTCOLUMN:
            return insert_column(s, w, reinterpret_cast<const LVCOLUMN*>(l));
        case LVM_DELETECOLUMN:
            // The index is unsigned, so a negative one sent by the caller is huge and fails here
            // too.
            if (w >= s->columns.size()) return FALSE;
            s->columns.erase(s->columns.begin() + static_cast<long>(w));
            return TRUE;
        case LVM_GETCOLUMN: {
            auto* col = reinterpret_cast<LVCOLUMN*>(l);
            if (!col || w >= s->columns.size()) return FALSE;
            const Column& c = s->columns[w];
            if (col->mask & LVCF_TEXT) copy_out(c.text, col->pszText, col->cchTextMax);
            if (col->mask & LVCF_WIDTH) col->cx = c.width;
            if (col->mask & LVCF_FMT) col->fmt = c.fmt;
            if (col->mask & LVCF_SUBITEM) col->iSubItem = static_cast<int>(w);
            return TRUE;
        }
        case LVM_SETCOLUMN: {
            auto* col = reinterpret_cast<const LVCOLUMN*>(l);
            if (!col || w >= s->columns.size()) return FALSE;
            Column& c = s->columns[w];
            if (col->mask & LVCF_TEXT) c.text = col->pszText ? col->pszText : "";
            if (col->mask & LVCF_WIDTH) c.width = std::max(0, col->cx);
            if (col->mask & LVCF_FMT) c.fmt = col->fmt;
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH:
            return w < s->columns.size() ? s->columns[w].width : 0;
        case LVM_SETCOLUMNWIDTH:
            if (w >= s->columns.size()) return FALSE;
            // Only the low word counts, read as signed; a negative width becomes 0.
            s->columns[w].width =
                std::max(0, static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)))));
            return TRUE;
        case LVM_INSERTITEM:
            return insert_item(s, reinterpret_cast<const LVITEM*>(l));
        case LVM_SETITEM: {
            auto* it = reinterpret_cast<const LVITEM*>(l);
            if (!it) return FALSE;
            if (!set_item(s, it, false)) return FALSE;
            // State goes last, through change_state, which notifies the parent and may deselect
            // other rows. The list may be gone afterwards, so `s` is not used again.
            if ((it->mask & LVIF_STATE) && it->iSubItem == 0)
                change_state(h, it->iItem, it->state, it->stateMask);
            return TRUE;
        }
        case LVM_GETITEM:
            return get_item(s, reinterpret_cast<LVITEM*>(l));
        case LVM_SETITEMTEXT: {
            auto* it = reinterpret_cast<const LVITEM*>(l);
            // The row comes from `w`; the structure's own iItem is not read.
            Cell* c = it ? cell(s, static_cast<int>(w), it->iSubItem) : nullptr;
            if (!c) return FALSE;
            c->text = it->pszText ? it->pszText : "";
            return TRUE;
        }
        case LVM_GETITEMTEXT: {
            auto* it = reinterpret_cast<LVITEM*>(l);
            Cell* c = it ? cell(s, static_cast<int>(w), it->iSubItem) : nullptr;
            if (!c) return 0;
            copy_out(c->text, it->pszText, it->cchTextMax);
            // The answer is the length copied, not that of the whole text: ten characters into a
            // buffer of 5 return 4.
            return it->pszText && it->cchTextMax > 0
                       ? static_cast<LRESULT>(std::strlen(it->pszText))
                       : 0;
        }
        case LVM_SETITEMSTATE: {
            auto* it = reinterpret_cast<const LVITEM*>(l);
            int row = static_cast<int>(static_cast<LONG_PTR>(w));
            if (!it || (row != -1 && !valid_row(s, row))) return FALSE;
            change_state(h, row, it->state, it->stateMask);
            return TRUE;
        }
        case LVM_GETITEMSTATE:
            return valid_row(s, static_cast<int>(w)) ? s->rows[w].state & static_cast<UINT>(l) : 0;
        case LVM_DELETEITEM:
            if (!valid_row(s, static_cast<int>(w))) return FALSE;
            delete_row(h, s, static_cast<int>(w));
            return TRUE;
        case LVM_DELETEALLITEMS:
            // Cancelled while the rows still exist, so the parent hears LVN_ENDLABELEDIT for a
            // valid row. Its handler may destroy the list, hence the new fetch before clearing.
            if (s->edit) end_edit(h, true);
            if ((s = control_state<ListViewState>(h))) s->rows.clear();
            return TRUE;
        case LVM_GETITEMCOUNT:
            return static_cast<LRESULT>(s->rows.size());
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(s->rows.begin(), s->rows.end(),
                                 [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
        case LVM_GETNEXTITEM:
            return next_item(s, static_cast<int>(static_cast<LONG_PTR>(w)), static_cast<UINT>(l));
        case LVM_SETIMAGELIST: {
            HIMAGELIST* slot = w == LVSIL_NORMAL  ? &s->normal
                               : w == LVSIL_SMALL ? &s->small
                               : w == LVSIL_STATE ? &s->state_images
                                                  : nullptr;
            // An unknown kind of list stores nothing and returns 0.
            if (!slot) return 0;
            HIMAGELIST old = *slot;
            *slot = static_cast<HIMAGELIST>(l);
            return static_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST:
            return w == LVSIL_NORMAL  ? s->normal
                   : w == LVSIL_SMALL ? s->small
                   : w == LVSIL_STATE ? s->state_images
                                      : 0;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = s->ex_style;
            // A mask of 0 means all bits. With old style 0x1 and value 0x20, mask 0 gives 0x20 and
            // mask 0x20 gives 0x21.
            DWORD mask = w ? static_cast<DWORD>(w) : 0xFFFFFFFFu;
            s->ex_style = (old & ~mask) | (static_cast<DWORD>(l) & mask);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return s->ex_style;
        case LVM_GETSUBITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(l);
            // On entry `top` carries the column, and the rectangle then overwrites it. Column 0 is
            // accepted even when the list has no columns.
            if (!r || !valid_row(s, static_cast<int>(w)) || r->top < 0 ||
                r->top >= static_cast<LONG>(std::max<std::size_t>(s->columns.size(), 1)))
                return FALSE;
            *r = cell_rect(h, s, static_cast<int>(w), r->top);
            return TRUE;
        }
        case LVM_SUBITEMHITTEST:
        case LVM_HITTEST: {
            auto* hit = reinterpret_cast<LVHITTESTINFO*>(l);
            if (!hit) return -1;
            LVHITTESTINFO got = hit_test(h, s, hit->pt);
            hit->flags = got.flags;
            hit->iItem = got.iItem;
            // LVM_HITTEST leaves the caller's iSubItem untouched.
            if (m == LVM_SUBITEMHITTEST) hit->iSubItem = got.iSubItem;
            return got.iItem;
        }
        case LVM_ENSUREVISIBLE:
            // Rows have no scroll offset here, so nothing moves and the answer just tells whether
            // the row exists.
            return valid_row(s, static_cast<int>(w)) ? TRUE : FALSE;
        case LVM_EDITLABEL: {
            int row = static_cast<int>(static_cast<LONG_PTR>(w));
            // A negative row cancels the running edit, if there is one.
            if (row < 0) {
                end_edit(h, true);
                return 0;
            }
            return begin_edit(h, s, row);
        }
        case LVM_GETEDITCONTROL:
            return static_cast<LRESULT>(s->edit);
        default:
            return DefWindowProc(h, m, w, l);
    }
}

// Builds a copy of what the list holds, so the caller can keep it after the list changes. A window
// without state gives an empty description.
automation::ListViewState describe_list_view(HWND h) {
    automation::ListViewState out;
    ListViewState* s = control_state<ListViewState>(h);
    if (!s) return out;
    for (const Column& c : s->columns) out.columns.push_back({c.text, c.width});
    for (std::size_t i = 0; i < s->rows.size(); ++i) {
        const Row& r = s->rows[i];
        automation::ListRowState row;
        row.selected = (r.state & LVIS_SELECTED) != 0;
        // Each row reports one cell per column, but at least one, so labels show even without
        // columns. A cell the row lacks is reported with its defaults.
        std::size_t n = std::max(s->columns.size(), std::size_t{1});
        for (std::size_t c = 0; c < n; ++c) {
            automation::ListCellState cs;
            if (c < r.cells.size()) {
                cs.text = r.cells[c].text;
                bool shown = c == 0 || (s->ex_style & LVS_EX_SUBITEMIMAGES);
                cs.image = shown && r.cells[c].image >= 0 ? r.cells[c].image : -1;
                // The resource is looked up in the small image list, and only for an image the
                // cell shows.
                cs.picture = cs.image >= 0 ? image_list_resource(s->small, cs.image) : -1;
            }
            row.cells.push_back(std::move(cs));
        }
        out.rows.push_back(std::move(row));
    }
    out.editing_row = s->edit ? s->edit_row : -1;
    return out;
}

bool click_list_cell(HWND h, int row, int column) {
    ListViewState* s = control_state<ListViewState>(h);
    if (!s || !IsWindowEnabled(h) || !valid_row(s, row) || column < 0 ||
        column >= static_cast<int>(s->columns.size()))
        return false;
    RECT r = cell_rect(h, s, row, column);
    if (r.right <= r.left) return false;  // a column of no width cannot be clicked
    // The click goes as mouse messages to the middle of the cell, so it takes the same way through
    // hit_test and `press` as a user's. True means the messages were sent, not that a row was
    // selected.
    LPARAM at = static_cast<LPARAM>(MAKELONG(static_cast<WORD>((r.left + r.right) / 2),
                                             static_cast<WORD>((r.top + r.bottom) / 2)));
    SendMessage(h, WM_LBUTTONDOWN, 0x0001 /* MK_LBUTTON */, at);
    SendMessage(h, WM_LBUTTONUP, 0, at);
    return true;
}

bool edit_list_label(HWND h, int row, const std::string& text) {
    ListViewState* s = control_state<ListViewState>(h);
    if (!s || !IsWindowEnabled(h) || !valid_row(s, row)) return false;
    HWND edit = static_cast<HWND>(SendMessage(h, LVM_EDITLABEL, static_cast<WPARAM>(row), 0));
    if (!edit) return false;
    type_into_edit(edit, text, true);
    // Ends the edit as accepted by the user. The parent can still refuse the text, and the answer
    // is true even then.
    end_edit(h, false);
    return true;
}

}  // namespace mv::ui
