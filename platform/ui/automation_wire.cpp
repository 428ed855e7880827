/*
 * Turns window descriptions and drawings into a flat run of numbers and texts, and rebuilds them
 * from it. Each put function has a get function that walks the same fields in the same order, with
 * no tags between them, so a field added to one must be added at the same place in the other. A
 * list is its count followed by its entries, and nested data follows in place. The readers test
 * r.ok() in their loops and at the end instead of after each value, so a filled structure counts
 * only when the function returned true.
 */
#include "platform/ui/automation_wire.h"

namespace mv::ui::automation::wire {
namespace {

// Writes the tree in preorder: each item is followed at once by the count and items of its
// submenu. An item without a submenu ends with a count of 0.
void put_menu(Writer& w, const std::vector<MenuItemState>& items, int depth) {
    if (depth > kMaxMenuDepth) {
        w.u32(0);
        return;
    }
    w.u32(static_cast<std::uint32_t>(items.size()));
    for (const MenuItemState& m : items) {
        w.u32(m.id);
        w.text(m.text);
        // One bit per state, taken apart by the same masks in get_menu. A checked default item is
        // 4 + 8 = 12.
        w.u32((m.separator ? 1u : 0u) | (m.grayed ? 2u : 0u) | (m.checked ? 4u : 0u) |
              (m.is_default ? 8u : 0u));
        put_menu(w, m.items, depth + 1);
    }
}

bool get_menu(Reader& r, std::vector<MenuItemState>* items, int depth) {
    if (depth > kMaxMenuDepth) return false;
    // The argument matches the smallest entry: id, text length, flags and submenu count, four
    // values of 4 bytes, make 16 when the text is empty and there is no submenu.
    std::uint32_t n = r.count(16);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        MenuItemState m;
        m.id = r.u32();
        m.text = r.text();
        std::uint32_t f = r.u32();
        m.separator = f & 1u;
        m.grayed = f & 2u;
        m.checked = f & 4u;
        m.is_default = f & 8u;
        // The submenu has to be read before the next item, since put_menu writes it directly after
        // the flags. A failure inside it ends the whole read.
        if (!get_menu(r, &m.items, depth + 1)) return false;
        items->push_back(std::move(m));
    }
    return r.ok();
}

void put_place(Writer& w, const Placement& p) {
    w.i32(p.x);
    w.i32(p.y);
    w.i32(p.width);
    w.i32(p.height);
}

void get_place(Reader& r, Placement* p) {
    p->x = r.i32();
    p->y = r.i32();
    p->width = r.i32();
    p->height = r.i32();
}

// Writes every field whatever the control's kind, so the layout has no branches; a button simply
// has zero counts for its items, tree, columns and rows.
void put_control(Writer& w, const ControlState& c) {
    w.u32(c.hwnd);
    w.u32(c.parent);
    put_place(w, c.place);
    w.i32(c.id);
    w.u32(static_cast<std::uint32_t>(c.kind));
    w.text(c.cls);
    w.text(c.text);
    w.u32(c.style);
    // A visible, enabled default button is 1 + 2 + 4 = 7.
    w.u32((c.visible ? 1u : 0u) | (c.enabled ? 2u : 0u) | (c.is_default ? 4u : 0u) |
          (c.read_only ? 8u : 0u));
    w.i32(c.check);
    w.u32(static_cast<std::uint32_t>(c.items.size()));
    for (const std::string& s : c.items) w.text(s);
    w.i32(c.selection);
    w.i32(c.min);
    w.i32(c.max);
    w.i32(c.pos);
    w.u32(c.limit);
    w.u32(static_cast<std::uint32_t>(c.tree.size()));
    for (const TreeItemState& t : c.tree) {
        w.i32(t.depth);
        w.text(t.text);
        w.i32(t.image);
        w.i32(t.selected_image);
        w.i32(t.picture);
        w.u32((t.selected ? 1u : 0u) | (t.expanded ? 2u : 0u));
    }
    w.u32(static_cast<std::uint32_t>(c.list.columns.size()));
    for (const ListColumnState& col : c.list.columns) {
        w.text(col.text);
        w.i32(col.width);
    }
    w.u32(static_cast<std::uint32_t>(c.list.rows.size()));
    for (const ListRowState& row : c.list.rows) {
        w.flag(row.selected);
        w.u32(static_cast<std::uint32_t>(row.cells.size()));
        for (const ListCellState& cell : row.cells) {
            w.text(cell.text);
            w.i32(cell.image);
            w.i32(cell.picture);
        }
    }
    w.i32(c.list.editing_row);
}

bool get_control(Reader& r, ControlState* c) {
    c->hwnd = r.u32();
    c->parent = r.u32();
    get_place(r, &c->place);
    c->id = r.i32();
    std::uint32_t kind = r.u32();
    // A number above the last enumerator becomes Other, so the cast does not produce a value
    // outside the enumeration. The bound has to follow when a kind is added at the end.
    c->kind = kind <= static_cast<std::uint32_t>(ControlKind::UpDown)
                  ? static_cast<ControlKind>(kind)
                  : ControlKind::Other;
    c->cls = r.text();
    c->text = r.text();
    c->style = r.u32();
    std::uint32_t f = r.u32();
    c->visible = f & 1u;
    c->enabled = f & 2u;
    c->is_default = f & 4u;
    c->read_only = f & 8u;
    c->check = r.i32();
    std::uint32_t n = r.count(4);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) c->items.push_back(r.text());
    c->selection = r.i32();
    c->min = r.i32();
    c->max = r.i32();
    c->pos = r.i32();
    c->limit = r.u32();
    // Six values of 4 bytes for an item with empty text: depth, text length, image, selected
    // image, picture and flags.
    n = r.count(24);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        TreeItemState t;
        t.depth = r.i32();
        t.text = r.text();
        t.image = r.i32();
        t.selected_image = r.i32();
        t.picture = r.i32();
        std::uint32_t tf = r.u32();
        t.selected = tf & 1u;
        t.expanded = tf & 2u;
        c->tree.push_back(std::move(t));
    }
    n = r.count(8);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        ListColumnState col;
        col.text = r.text();
        col.width = r.i32();
        c->list.columns.push_back(std::move(col));
    }
    n = r.count(8);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        ListRowState row;
        row.selected = r.flag();
        // Each row carries its own cell count, so rows may differ in length and need not match the
        // columns. A cell with empty text takes 12 bytes: text length, image and picture.
        std::uint32_t cells = r.count(12);
        for (std::uint32_t k = 0; k < cells && r.ok(); ++k) {
            ListCellState cell;
            cell.text = r.text();
            cell.image = r.i32();
            cell.picture = r.i32();
            row.cells.push_back(std::move(cell));
        }
        c->list.rows.push_back(std::move(row));
    }
    c->list.editing_row = r.i32();
    // Covers all the reads above, including a list loop that stopped early.
    return r.ok();
}

}  // namespace

void put(Writer& w, const WindowState& s) {
    w.u32(s.hwnd);
    put_place(w, s.place);
    w.u32(s.pid);
    w.u32(s.tid);
    w.u32(s.owner);
    w.text(s.cls);
    w.text(s.title);
    w.u32(s.style);
    w.u32(s.ex_style);
    // An enabled, visible modal dialog is 1 + 2 + 4 + 8 = 15. The responding field is not among
    // the bits.
    w.u32((s.visible ? 1u : 0u) | (s.enabled ? 2u : 0u) | (s.dialog ? 4u : 0u) |
          (s.modal ? 8u : 0u) | (s.message_box ? 16u : 0u) | (s.popup_open ? 32u : 0u) |
          (s.message_only ? 64u : 0u));
    w.u32(s.box_flags);
    w.u32(static_cast<std::uint32_t>(s.controls.size()));
    for (const ControlState& c : s.controls) put_control(w, c);
    put_menu(w, s.menu_bar, 0);
    put_menu(w, s.popup, 0);
}

// Fills the structure as it reads, so after a false return it may hold part of a window.
bool get(Reader& r, WindowState* s) {
    s->hwnd = r.u32();
    get_place(r, &s->place);
    s->pid = r.u32();
    s->tid = r.u32();
    s->owner = r.u32();
    s->cls = r.text();
    s->title = r.text();
    s->style = r.u32();
    s->ex_style = r.u32();
    std::uint32_t f = r.u32();
    s->visible = f & 1u;
    s->enabled = f & 2u;
    s->dialog = f & 4u;
    s->modal = f & 8u;
    s->message_box = f & 16u;
    s->popup_open = f & 32u;
    s->message_only = f & 64u;
    s->box_flags = r.u32();
    std::uint32_t n = r.count(40);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        ControlState c;
        if (!get_control(r, &c)) return false;
        s->controls.push_back(std::move(c));
    }
    // The && also fixes the order: the menu bar is read first, as it was written, and the popup is
    // not tried if that failed.
    return get_menu(r, &s->menu_bar, 0) && get_menu(r, &s->popup, 0);
}

void put(Writer& w, const Drawing& d) {
    w.i32(d.width());
    w.i32(d.height());
    w.u32(d.background());
    w.u32(static_cast<std::uint32_t>(d.ops().size()));
    for (const DrawOp& op : d.ops()) {
        w.u32(static_cast<std::uint32_t>(op.kind));
        w.i32(op.x0);
        w.i32(op.y0);
        w.i32(op.x1);
        w.i32(op.y1);
        w.u32(op.colour);
        w.i32(op.icon);
        w.text(op.text);
    }
}

bool get(Reader& r, Drawing* d) {
    const int width = r.i32(), height = r.i32();
    const Colour background = r.u32();
    // The size is checked before any operation is read, so a negative width or height never
    // reaches the Drawing constructor.
    if (!r.ok() || width < 0 || height < 0) return false;
    // Operations are gathered here and the target is assigned after the last check, so a false
    // return leaves the caller's drawing as it was.
    std::vector<DrawOp> ops;
    const std::uint32_t n = r.count(32);
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        DrawOp op;
        const std::uint32_t kind = r.u32();
        // Valid kinds start at 1. One unknown kind rejects the whole drawing, unlike an unknown
        // control kind, which is kept as Other.
        if (kind < 1 || kind > DrawOp::kLastKind) return false;
        op.kind = static_cast<DrawOp::Kind>(kind);
        op.x0 = r.i32();
        op.y0 = r.i32();
        op.x1 = r.i32();
        op.y1 = r.i32();
        op.colour = r.u32();
        op.icon = r.i32();
        op.text = r.text();
        ops.push_back(std::move(op));
    }
    if (!r.ok()) return false;
    *d = Drawing(width, height, background);
    d->set_ops(std::move(ops));
    return true;
}

}  // namespace mv::ui::automation::wire
