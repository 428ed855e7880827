// The tree view (common_controls.h). Items are kept in the control's state;
// their handles are numbers the control hands out and looks up, so a stale
// or foreign handle is refused, never followed.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/common_controls.h"
#include "platform/ui/ui_internal.h"

namespace mv::ui {
namespace {

// Links between nodes do not own: the map in TreeState owns the items, and `parent` and `children`
// only point into it. An item's entry in its parent's list must go before the item is freed.
struct Node {
    std::uintptr_t id = 0;  // 0: the hidden root
    std::string text;
    int image = 0, selected_image = 0;
    UINT state = 0;
    LPARAM param = 0;
    Node* parent = nullptr;
    std::vector<Node*> children;
};

// The root is a member and not in `nodes`, so the map's size is the number of real items. `next`
// only grows, also across a clear, so the handle of a deleted item does not come to name a newer
// one.
struct TreeState {
    Node root;
    std::map<std::uintptr_t, std::unique_ptr<Node>> nodes;
    std::uintptr_t next = 1;
    // Not owned, and null when nothing is selected. It has to be dropped before the item it points
    // at is erased.
    Node* caret = nullptr;
    HIMAGELIST images = 0;

    Node* find(HTREEITEM h) {
        // The handle is only compared as a number and never dereferenced, so any value may be
        // passed in.
        auto it = nodes.find(reinterpret_cast<std::uintptr_t>(h));
        return it == nodes.end() ? nullptr : it->second.get();
    }
    // TVI_ROOT and null name the hidden root where a parent is meant.
    Node* parent_of(HTREEITEM h) {
        if (!h || h == TVI_ROOT) return &root;
        return find(h);
    }
};

HTREEITEM handle(const Node* n) {
    // The root has id 0 and so turns into a null handle, which is how the parent of a top-level
    // item comes out as "none".
    return n && n->id ? reinterpret_cast<HTREEITEM>(n->id) : nullptr;
}

// Null and the root give a zeroed item. The text is not carried, and the mask says so by leaving
// out TVIF_TEXT.
TVITEM item_of(const Node* n) {
    TVITEM t{};
    if (!n || !n->id) return t;
    t.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    t.hItem = handle(n);
    t.state = n->state;
    t.lParam = n->param;
    t.iImage = n->image;
    t.iSelectedImage = n->selected_image;
    return t;
}

// Sent synchronously, so the parent may delete items or destroy the control before this returns.
// Callers must fetch the state again and look items up by id before using them. Without a parent
// the answer is 0, which select() reads as consent.
LRESULT notify(HWND h, UINT code, UINT action, const Node* old_item, const Node* new_item) {
    NMTREEVIEW nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    nm.hdr.code = code;
    nm.action = action;
    nm.itemOld = item_of(old_item);
    nm.itemNew = item_of(new_item);
    HWND parent = GetParent(h);
    return parent ? SendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm))
                  : 0;
}

// Climbs the parent links from `n`, so an item counts as holding itself.
bool holds(const Node* outer, const Node* n) {
    for (; n; n = n->parent)
        if (n == outer) return true;
    return false;
}

// Moves the caret, with the notices. False when the parent refused (or
// changed the tree under the move).
bool select(HWND h, TreeState* s, Node* to, UINT action) {
    if (to == s->caret) return true;
    Node* from = s->caret;
    // The ids are saved before the notice because the two pointers may be dangling after it; they
    // are turned back into nodes by lookup.
    const std::uintptr_t to_id = to ? to->id : 0, from_id = from ? from->id : 0;
    if (notify(h, TVN_SELCHANGING, action, from, to) != 0) return false;
    s = control_state<TreeState>(h);
    if (!s) return false;
    from = from_id ? s->find(reinterpret_cast<HTREEITEM>(from_id)) : nullptr;
    to = to_id ? s->find(reinterpret_cast<HTREEITEM>(to_id)) : nullptr;
    // Gives up when the target was deleted, or when the selection is no longer where it was, for
    // instance because the parent selected another item while handling the notice. Going on would
    // overwrite the parent's choice.
    if ((to_id && !to) || s->caret != from) return false;
    if (from) from->state &= ~TVIS_SELECTED;
    s->caret = to;
    if (to) {
        to->state |= TVIS_SELECTED;
        // Opens the ancestors so that the selected item is among the visible ones; the walk stops
        // at the root, whose id is 0.
        for (Node* p = to->parent; p && p->id; p = p->parent) p->state |= TVIS_EXPANDED;
    }
    notify(h, TVN_SELCHANGED, action, from, to);
    return true;
}

// Frees the whole subtree, children before their parent. `n` is gone on return, so the caller must
// already have taken it out of its parent's list.
void forget(TreeState* s, Node* n) {
    for (Node* c : n->children) forget(s, c);
    n->children.clear();
    s->nodes.erase(n->id);
}

// The items below and at `n`, deepest first, as their notices carry them.
void collect_deleted(const Node* n, std::vector<TVITEM>* out) {
    // For an item A with children B and C the order is B, C, A.
    for (const Node* c : n->children) collect_deleted(c, out);
    out->push_back(item_of(n));
}

// Tells the parent of each item going; the items are described before the
// first notice, so nothing the parent does meanwhile is followed.
void notify_deleted(HWND h, const std::vector<const Node*>& going) {
    std::vector<TVITEM> items;
    for (const Node* n : going) collect_deleted(n, &items);
    UINT_PTR id = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    for (const TVITEM& t : items) {
        NMTREEVIEW nm{};
        nm.hdr = NMHDR{h, id, TVN_DELETEITEM};
        nm.itemOld = t;
        // The parent is asked for again at each item, since an earlier notice may have changed or
        // destroyed it.
        if (HWND parent = GetParent(h))
            SendMessage(parent, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&nm));
    }
}

// The item that takes the selection when `n` goes.
Node* successor(Node* n) {
    // Prefers the next sibling, then the previous one, then the parent. Among A, B, C, removing B
    // gives C and removing C gives B; an only child gives its parent, and a sole top-level item
    // gives null. `n` must not be the root, which has no parent.
    auto& sib = n->parent->children;
    auto it = std::find(sib.begin(), sib.end(), n);
    if (it + 1 != sib.end()) return *(it + 1);
    if (it != sib.begin()) return *(it - 1);
    return n->parent->id ? n->parent : nullptr;
}

// Every item: the selection is cleared without notices.
void clear(HWND h, TreeState* s, bool tell) {
    // The mark is removed while the item still exists, and before the parent hears of the
    // deletions.
    if (s->caret) s->caret->state &= ~TVIS_SELECTED;
    s->caret = nullptr;
    if (tell) {
        notify_deleted(h, {s->root.children.begin(), s->root.children.end()});
        // The control itself may have been destroyed by a notice, and its state with it.
        s = control_state<TreeState>(h);
        if (!s) return;
    }
    // Cleared a second time because the parent may have selected something during the notices; the
    // pointer would dangle once the map is emptied. Items inserted meanwhile go as well.
    s->caret = nullptr;
    s->root.children.clear();
    s->nodes.clear();
}

// Works in three steps: move the selection out of the subtree, tell the parent, then unlink and
// free. Each of the first two can run the parent's code, so state and item are looked up again
// after it, and FALSE results if either has gone.
LRESULT delete_item(HWND h, TreeState* s, HTREEITEM which) {
    if (!which || which == TVI_ROOT) {
        clear(h, s, true);
        return TRUE;
    }
    Node* n = s->find(which);
    if (!n) return FALSE;
    if (s->caret && holds(n, s->caret)) {
        // The successor lies outside the subtree of `n`, so a successful move leaves no selection
        // inside what is about to go.
        select(h, s, successor(n), TVC_UNKNOWN);
        s = control_state<TreeState>(h);
        if (!s || !(n = s->find(which))) return FALSE;
        if (s->caret && holds(n, s->caret)) {
            // The parent refused to move it: the selection goes with the item.
            s->caret->state &= ~TVIS_SELECTED;
            s->caret = nullptr;
        }
    }
    notify_deleted(h, {n});
    s = control_state<TreeState>(h);
    if (!s || !(n = s->find(which))) return FALSE;
    auto& sib = n->parent->children;
    // Unlinked first, while `n` can still be compared; forget() then frees it.
    sib.erase(std::find(sib.begin(), sib.end(), n));
    forget(s, n);
    return TRUE;
}

void apply(Node* n, const TVITEM& t) {
    // The text is copied, so the caller's buffer need not outlive the call; a null pointer with
    // TVIF_TEXT empties it.
    if (t.mask & TVIF_TEXT) n->text = t.pszText ? t.pszText : "";
    if (t.mask & TVIF_IMAGE) n->image = t.iImage;
    if (t.mask & TVIF_SELECTEDIMAGE) n->selected_image = t.iSelectedImage;
    if (t.mask & TVIF_PARAM) n->param = t.lParam;
    if (t.mask & TVIF_STATE) {
        // The selection moves only by selecting.
        UINT mask = t.stateMask & ~TVIS_SELECTED;
        // Bits outside the mask keep their value: state 0x50 with mask 0x30 and new bits 0x20
        // becomes 0x60.
        n->state = (n->state & ~mask) | (t.state & mask);
    }
}

// Compares without regard to case. Texts that differ only in case count as equal, so the sorts
// below keep their existing order.
bool text_before(const Node* a, const Node* b) {
    return strcasecmp(a->text.c_str(), b->text.c_str()) < 0;
}

// Returns the new handle, or 0 for a null structure or an unknown parent.
LRESULT insert_item(TreeState* s, const TVINSERTSTRUCT* in) {
    if (!in) return 0;
    Node* parent = s->parent_of(in->hParent);
    if (!parent) return 0;
    auto node = std::make_unique<Node>();
    node->id = s->next++;
    node->parent = parent;
    // A copy, so that dropping the state bit from the mask leaves the caller's structure as it
    // was.
    TVITEM t = in->item;
    t.mask &= ~TVIF_STATE;  // an item is inserted unselected ...
    apply(node.get(), t);
    if (in->item.mask & TVIF_STATE)
        node->state = in->item.state & in->item.stateMask & ~TVIS_SELECTED;
    auto& sib = parent->children;
    auto at = sib.end();
    if (in->hInsertAfter == TVI_FIRST) {
        at = sib.begin();
    } else if (in->hInsertAfter == TVI_SORT) {
        // The binary search relies on the siblings already being in this order. An item with an
        // equal text goes after those present.
        at = std::upper_bound(sib.begin(), sib.end(), node.get(), text_before);
    } else if (in->hInsertAfter && in->hInsertAfter != TVI_LAST) {
        Node* after = s->find(in->hInsertAfter);
        // A handle that is unknown or belongs under another parent is not found among these
        // siblings, and the item is then appended at the end.
        auto it = std::find(sib.begin(), sib.end(), after);
        if (it != sib.end()) at = it + 1;
    }
    // Kept because moving `node` into the map empties the smart pointer, while the node's address
    // stays the same.
    Node* raw = node.get();
    sib.insert(at, raw);
    s->nodes[raw->id] = std::move(node);
    return reinterpret_cast<LRESULT>(handle(raw));
}

LRESULT get_item(TreeState* s, TVITEM* t) {
    if (!t) return FALSE;
    Node* n = s->find(t->hItem);
    if (!n) return FALSE;
    if ((t->mask & TVIF_TEXT) && t->pszText && t->cchTextMax > 0) {
        // cchTextMax counts the terminator: with 5, "Wavelength" comes back as "Wave" plus the
        // zero. A longer text is cut without any sign in the result.
        std::size_t len = std::min(n->text.size(), static_cast<std::size_t>(t->cchTextMax - 1));
        std::memcpy(t->pszText, n->text.data(), len);
        t->pszText[len] = '\0';
    }
    if (t->mask & TVIF_IMAGE) t->iImage = n->image;
    if (t->mask & TVIF_SELECTEDIMAGE) t->iSelectedImage = n->selected_image;
    if (t->mask & TVIF_PARAM) t->lParam = n->param;
    // Only the bits asked for in stateMask are returned, the selected bit included.
    if (t->mask & TVIF_STATE) t->state = n->state & t->stateMask;
    if (t->mask & TVIF_CHILDREN) t->cChildren = n->children.empty() ? 0 : 1;
    return TRUE;
}

Node* first_child(Node* n) {
    return n && !n->children.empty() ? n->children.front() : nullptr;
}

Node* sibling(Node* n, int step) {
    if (!n || !n->parent) return nullptr;
    auto& sib = n->parent->children;
    auto it = std::find(sib.begin(), sib.end(), n);
    // Computed as a signed number, so stepping back from the first sibling gives -1 and is caught
    // by the test below instead of wrapping round.
    long at = (it - sib.begin()) + step;
    if (at < 0 || at >= static_cast<long>(sib.size())) return nullptr;
    return sib[static_cast<std::size_t>(at)];
}

// The items a user sees, top to bottom (the children of expanded items).
void visible(Node* n, std::vector<Node*>* out) {
    for (Node* c : n->children) {
        out->push_back(c);
        // A collapsed item is itself listed; only what lies below it is left out.
        if (c->state & TVIS_EXPANDED) visible(c, out);
    }
}

// An unknown `from` leaves `n` null, and the cases that start from an item then answer 0. The
// root, first-visible and caret requests do not use `from`.
LRESULT next_item(TreeState* s, WPARAM how, HTREEITEM from) {
    Node* n = s->find(from);
    switch (how) {
        case TVGN_ROOT:
        // No scroll position is kept, so the first visible item is simply the first top-level one.
        case TVGN_FIRSTVISIBLE:
            return reinterpret_cast<LRESULT>(handle(first_child(&s->root)));
        case TVGN_NEXT:
            return reinterpret_cast<LRESULT>(handle(sibling(n, 1)));
        case TVGN_PREVIOUS:
            return reinterpret_cast<LRESULT>(handle(sibling(n, -1)));
        case TVGN_PARENT:
            return reinterpret_cast<LRESULT>(n ? handle(n->parent) : nullptr);
        case TVGN_CHILD:
            return reinterpret_cast<LRESULT>(
                handle(first_child(from == nullptr || from == TVI_ROOT ? &s->root : n)));
        case TVGN_CARET:
            return reinterpret_cast<LRESULT>(handle(s->caret));
        case TVGN_NEXTVISIBLE:
        case TVGN_PREVIOUSVISIBLE: {
            std::vector<Node*> all;
            // The list is built anew for each request, so the cost grows with the number of
            // visible items. An item under a collapsed parent is not in it and has no visible
            // neighbours.
            visible(&s->root, &all);
            auto it = std::find(all.begin(), all.end(), n);
            if (!n || it == all.end()) return 0;
            if (how == TVGN_NEXTVISIBLE)
                return reinterpret_cast<LRESULT>(it + 1 == all.end() ? nullptr : handle(*(it + 1)));
            return reinterpret_cast<LRESULT>(it == all.begin() ? nullptr : handle(*(it - 1)));
        }
        default:
            return 0;
    }
}

void sort_children(Node* n, bool recurse) {
    // Only pointers are reordered, so handles and the caret stay valid. The stable sort keeps
    // equal texts in their former order.
    std::stable_sort(n->children.begin(), n->children.end(), text_before);
    if (recurse)
        for (Node* c : n->children) sort_children(c, true);
}

void expand(Node* n, WPARAM how) {
    // The low two bits hold the action; flags above them are ignored. No notice is sent to the
    // parent.
    switch (how & 0x3) {
        case TVE_COLLAPSE:
            n->state &= ~TVIS_EXPANDED;
            break;
        case TVE_EXPAND:
            n->state |= TVIS_EXPANDED;
            break;
        case TVE_TOGGLE:
            n->state ^= TVIS_EXPANDED;
            break;
        default:
            break;
    }
}

// Lists parents before their children, with depth 0 for the top level. Collapsed items are
// described with their children too, so the result is the whole tree and not just what is visible.
void describe(const TreeState* s, const Node* n, int depth,
              std::vector<automation::TreeItemState>* out) {
    for (const Node* c : n->children) {
        automation::TreeItemState t;
        t.depth = depth;
        t.text = c->text;
        t.image = c->image;
        t.selected_image = c->selected_image;
        // The selected item shows its selected image and the others their normal one, and the
        // picture is the resource that index leads to in the image list.
        t.picture = image_list_resource(s->images, c == s->caret ? c->selected_image : c->image);
        t.selected = c == s->caret;
        t.expanded = (c->state & TVIS_EXPANDED) != 0;
        out->push_back(std::move(t));
        describe(s, c, depth + 1, out);
    }
}

}  // namespace

LRESULT tree_view_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_NCCREATE:
            SetWindowLongPtr(h, 0, reinterpret_cast<LONG_PTR>(new TreeState));
            return DefWindowProc(h, m, w, l);
        case WM_NCDESTROY:
            delete control_state<TreeState>(h);
            SetWindowLongPtr(h, 0, 0);
            return 0;
        default:
            break;
    }
    TreeState* s = control_state<TreeState>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
        case WM_DESTROY:
            clear(h, s, false);  // the parent is going too
            return 0;
        case TVM_INSERTITEM:
            return insert_item(s, reinterpret_cast<const TVINSERTSTRUCT*>(l));
        case TVM_DELETEITEM:
            return delete_item(h, s, reinterpret_cast<HTREEITEM>(l));
        case TVM_GETITEM:
            return get_item(s, reinterpret_cast<TVITEM*>(l));
        case TVM_SETITEM: {
            auto* t = reinterpret_cast<const TVITEM*>(l);
            Node* n = t ? s->find(t->hItem) : nullptr;
            if (!n) return FALSE;
            apply(n, *t);
            return TRUE;
        }
        case TVM_GETCOUNT:
            return static_cast<LRESULT>(s->nodes.size());
        case TVM_GETNEXTITEM:
            return next_item(s, w, reinterpret_cast<HTREEITEM>(l));
        case TVM_SELECTITEM: {
            HTREEITEM which = reinterpret_cast<HTREEITEM>(l);
            // For requests other than the caret nothing is moved; the answer only tells whether
            // the handle is null or known.
            if (w != TVGN_CARET) return (which == nullptr || s->find(which)) ? TRUE : FALSE;
            // A null handle is a valid request here and clears the selection, with the usual
            // notices.
            Node* n = which ? s->find(which) : nullptr;
            if (which && !n) return FALSE;
            return select(h, s, n, TVC_UNKNOWN) ? TRUE : FALSE;
        }
        case TVM_EXPAND: {
            Node* n = s->find(reinterpret_cast<HTREEITEM>(l));
            if (!n) return FALSE;
            expand(n, w);
            return TRUE;
        }
        case TVM_ENSUREVISIBLE: {
            Node* n = s->find(reinterpret_cast<HTREEITEM>(l));
            if (!n) return FALSE;
            // Only the ancestors are opened; the item's own expansion is left alone.
            for (Node* p = n->parent; p && p->id; p = p->parent) p->state |= TVIS_EXPANDED;
            return TRUE;
        }
        case TVM_SORTCHILDREN: {
            // Null or TVI_ROOT sorts the top level. A nonzero wParam sorts the levels below as
            // well.
            Node* n = s->parent_of(reinterpret_cast<HTREEITEM>(l));
            if (!n) return FALSE;
            sort_children(n, w != 0);
            return TRUE;
        }
        case TVM_SETIMAGELIST: {
            if (w != TVSIL_NORMAL) return 0;
            HIMAGELIST old = s->images;
            s->images = static_cast<HIMAGELIST>(l);
            // The former list is returned and not freed, so it stays the sender's to destroy.
            return static_cast<LRESULT>(old);
        }
        case TVM_GETIMAGELIST:
            return w == TVSIL_NORMAL ? static_cast<LRESULT>(s->images) : 0;
        default:
            return DefWindowProc(h, m, w, l);
    }
}

std::vector<automation::TreeItemState> describe_tree(HWND h) {
    std::vector<automation::TreeItemState> out;
    if (TreeState* s = control_state<TreeState>(h)) describe(s, &s->root, 0, &out);
    return out;
}

// Walks down one part of the path per level, by text or by "#" and a zero-based position:
// "Devices/#1" is the second child of the item "Devices". Among equal texts the first wins. An
// item whose text contains a slash can be reached only by position.
bool pick_tree_item(HWND h, const std::string& path) {
    TreeState* s = control_state<TreeState>(h);
    if (!s || !IsWindowEnabled(h)) return false;
    Node* at = &s->root;
    std::size_t pos = 0;
    // The `<=` lets an empty last part be looked up too: "a/" asks for a child of "a" with an
    // empty text, and fails if there is none.
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        std::string part =
            path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        Node* found = nullptr;
        // A lone "#" is taken as a text.
        if (part.size() > 1 && part[0] == '#') {
            char* end = nullptr;
            unsigned long i = std::strtoul(part.c_str() + 1, &end, 10);
            // The digits must fill the rest of the part, so "#2x" finds nothing, and neither does
            // a position past the last child.
            if (*end == '\0' && i < at->children.size()) found = at->children[i];
        } else {
            for (Node* c : at->children)
                if (c->text == part) {
                    found = c;
                    break;
                }
        }
        if (!found) return false;
        at = found;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    if (at == &s->root) return false;
    // Taken before the selection moves, because the parent may free the item during the notices.
    HTREEITEM target = handle(at);
    if (!select(h, s, at, TVC_BYMOUSE)) return false;
    s = control_state<TreeState>(h);
    if (!s || !s->find(target)) return true;  // the parent rebuilt the tree
    // Sent also when the item was already selected and select() had nothing to report, as a click
    // on it is still a click.
    NMHDR nm{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), NM_CLICK};
    if (HWND parent = GetParent(h))
        SendMessage(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
    return true;
}

}  // namespace mv::ui
