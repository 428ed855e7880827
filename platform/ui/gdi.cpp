/*
 * Implements the GDI calls over one process-wide table of objects, device contexts and window
 * drawings, guarded by a single mutex. A drawing call looks up its device context, finds the
 * drawing behind it (the window's, or that of the selected bitmap) and adds a record there;
 * without such a drawing it succeeds and leaves nothing. Device contexts refer to pens, brushes,
 * fonts and bitmaps by handle, and each object counts its selections so that it cannot be deleted
 * while in use. Window drawings are stored apart from device contexts and outlive them, until the
 * window goes. Invalidating an owner-drawn control draws it at once through its parent or the list
 * box code.
 */
#include "platform/ui/gdi.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_internal.h"
#include "platform/window/window_internal.h"

namespace mv::ui {
namespace {

constexpr Colour kWindowBackground = RGB(255, 255, 255);
constexpr Colour kBitmapBackground = RGB(0, 0, 0);
constexpr HGDIOBJ kFirstHandle = 0x00C00000;
constexpr int kStockCount = 18;

// One entry of the object table. `colour` matters for pens and brushes, `bitmap` is set for
// bitmaps alone; fonts need neither, as text is measured the same in each.
struct Object {
    enum class Type { Pen, Brush, Bitmap, Font } type = Type::Pen;
    bool stock = false;
    bool null = false;  // a null pen or brush draws nothing
    Colour colour = 0;
    std::shared_ptr<Drawing> bitmap;
    // Goes up in new_dc and SelectObject and down when the object is replaced or its device
    // context is deleted. DeleteObject refuses while it is above zero.
    int selected = 0;  // device contexts it is selected into
};

// The state of one device context. It holds handles, not pointers, so each use looks the object up
// again; a handle of 0, or that of a bitmap resource, is not in the object table and counts as no
// object.
struct Dc {
    enum class Kind { Screen, Window, Memory } kind = Kind::Screen;
    HWND hwnd = 0;
    HGDIOBJ pen = 0, brush = 0, bitmap = 0, font = 0;
    POINT position{0, 0};
    Colour text_colour = 0;
    Colour background_colour = RGB(255, 255, 255);
    int background_mode = OPAQUE;
    // The bitmap resource selected into a memory device context (-1: none);
    // `bitmap` then holds its handle.
    int bitmap_resource = -1;
};

// The shared tables. The methods do not lock: callers hold `mutex` during the call and for as long
// as they use a pointer it returned. The mutex is not recursive, so nothing run under it may call
// a public function that locks again.
struct Gdi {
    std::mutex mutex;
    std::unordered_map<HGDIOBJ, Object> objects;
    std::unordered_map<HDC, Dc> dcs;
    std::unordered_map<HWND, std::shared_ptr<Drawing>> windows;
    // Objects and device contexts draw their handles from this one counter, so a handle never
    // names both. The stock objects take the first 18 places in steps of 4, which makes the first
    // free handle 0x00C00048.
    HGDIOBJ next = kFirstHandle + 4 * kStockCount;
    HGDIOBJ stock[kStockCount] = {};

    Gdi() {
        const struct {
            int index;
            Object::Type type;
            bool null;
            Colour colour;
        } kStock[] = {
            {WHITE_BRUSH, Object::Type::Brush, false, RGB(255, 255, 255)},
            {LTGRAY_BRUSH, Object::Type::Brush, false, RGB(192, 192, 192)},
            {GRAY_BRUSH, Object::Type::Brush, false, RGB(128, 128, 128)},
            {DKGRAY_BRUSH, Object::Type::Brush, false, RGB(64, 64, 64)},
            {BLACK_BRUSH, Object::Type::Brush, false, RGB(0, 0, 0)},
            {NULL_BRUSH, Object::Type::Brush, true, 0},
            {WHITE_PEN, Object::Type::Pen, false, RGB(255, 255, 255)},
            {BLACK_PEN, Object::Type::Pen, false, RGB(0, 0, 0)},
            {NULL_PEN, Object::Type::Pen, true, 0},
            {OEM_FIXED_FONT, Object::Type::Font, false, 0},
            {ANSI_FIXED_FONT, Object::Type::Font, false, 0},
            {ANSI_VAR_FONT, Object::Type::Font, false, 0},
            {SYSTEM_FONT, Object::Type::Font, false, 0},
            {DEFAULT_GUI_FONT, Object::Type::Font, false, 0},
        };
        // The handle follows from the index: SYSTEM_FONT (13) gets 0x00C00000 + 52 = 0x00C00034.
        // Indexes without an entry in the table, such as 9, keep the handle 0.
        for (const auto& k : kStock) {
            const int i = k.index;
            Object o;
            o.type = k.type;
            o.stock = true;
            o.null = k.null;
            o.colour = k.colour;
            stock[i] = kFirstHandle + 4 * static_cast<HGDIOBJ>(i);
            objects[stock[i]] = o;
        }
    }

    HGDIOBJ add(Object o) {
        HGDIOBJ h = next;
        next += 4;
        objects[h] = std::move(o);
        return h;
    }

    // Null for an unknown handle. The pointer stays good while other objects are added, since the
    // map does not move its elements, but not once this object is erased.
    Object* object(HGDIOBJ h) {
        auto it = objects.find(h);
        return it == objects.end() ? nullptr : &it->second;
    }

    Dc* dc(HDC h) {
        auto it = dcs.find(h);
        return it == dcs.end() ? nullptr : &it->second;
    }

    // The drawing a device context draws into (null: nowhere).
    Drawing* target(const Dc& d) {
        // A memory device context without a bitmap, or with a bitmap resource selected, has no
        // drawing, and neither has the screen. The same holds for a window whose drawing has been
        // forgotten while the device context was still open.
        switch (d.kind) {
            case Dc::Kind::Memory: {
                Object* b = object(d.bitmap);
                return b && b->bitmap ? b->bitmap.get() : nullptr;
            }
            case Dc::Kind::Window: {
                auto it = windows.find(d.hwnd);
                return it == windows.end() ? nullptr : it->second.get();
            }
            default:
                return nullptr;
        }
    }

    // The windows that have gone take their drawings with them.
    void forget_gone_windows() {
        std::erase_if(windows,
                      [](const auto& w) { return !platform::win::is_own_window(w.first); });
    }

    // Fills in the default pen, brush and font over whatever the caller passed; kind and window
    // are the caller's to set. The defaults are counted as selected because DeleteDC takes one off
    // each object it finds, stock or not.
    HDC new_dc(Dc d) {
        d.pen = stock[BLACK_PEN];
        d.brush = stock[WHITE_BRUSH];
        d.font = stock[SYSTEM_FONT];
        objects[d.pen].selected++;
        objects[d.brush].selected++;
        objects[d.font].selected++;
        HDC h = next;
        next += 4;
        dcs[h] = d;
        return h;
    }
};

// The table and its stock objects are built on the first call, once even if several threads arrive
// together.
Gdi& gdi() {
    static Gdi* g = new Gdi;  // lives as long as the process
    return *g;
}

// Runs `draw` on the drawing of `dc` under the lock; FALSE for a device
// context that is none.
template <class F>
BOOL with_target(HDC dc, F&& draw) {
    // `draw` runs with the lock held and must not call back into functions that take it. The
    // drawing it gets may be null, so it has to test before drawing; the result is TRUE all the
    // same, as drawing on the screen or without a bitmap is no error.
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Dc* d = g.dc(dc);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    draw(g, *d, g.target(*d));
    return TRUE;
}

}  // namespace

// Hands out a full copy made under the lock, so the caller can read it at leisure while other
// threads go on drawing. When it answers false, `out` is left as it was.
bool window_drawing(HWND hwnd, Drawing* out) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    auto it = g.windows.find(hwnd);
    if (it == g.windows.end() || !platform::win::is_own_window(hwnd)) return false;
    *out = *it->second;
    return true;
}

// False for a loaded bitmap resource too, since its handle is not kept in the object table.
bool is_bitmap(HBITMAP bitmap) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Object* o = g.object(bitmap);
    return o && o->type == Object::Type::Bitmap;
}

}  // namespace mv::ui

using mv::ui::Dc;
using mv::ui::Drawing;
using mv::ui::Gdi;
using mv::ui::gdi;
using mv::ui::Object;

// A destroyed window's drawing goes with it.
static void forget_window(HWND hwnd) {
    // Takes the lock itself, so it must not be reached from code that already holds it. Device
    // contexts still open on the window stay valid, but find no drawing from here on.
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    g.windows.erase(hwnd);
}

// Makes a new device context at each call, while the window keeps one drawing across them all:
// what an earlier device context drew is still there for the next.
HDC GetDC(HWND hwnd) {
    Gdi& g = gdi();
    Dc d;
    if (hwnd) {
        // The handler is registered once, at the first request for a window's device context;
        // before that no window can have a drawing to forget.
        static const bool hooked = [] {
            mv::platform::win::set_window_gone_handler(forget_window);
            return true;
        }();
        (void)hooked;
        if (!mv::platform::win::is_own_window(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        RECT r{};
        GetClientRect(hwnd, &r);
        std::lock_guard lock(g.mutex);
        g.forget_gone_windows();
        // The lookup adds an empty entry for a window seen for the first time, which is then
        // filled with a white drawing of the client area's size. A known window has its drawing
        // fitted to the present size, with its records kept.
        auto& w = g.windows[hwnd];
        if (!w)
            w = std::make_shared<Drawing>(r.right - r.left, r.bottom - r.top,
                                          mv::ui::kWindowBackground);
        else
            w->resize(r.right - r.left, r.bottom - r.top);
        d.kind = Dc::Kind::Window;
        d.hwnd = hwnd;
        return g.new_dc(d);
    }
    std::lock_guard lock(g.mutex);
    return g.new_dc(d);
}

// Ends the device context but not what was selected into it: a bitmap keeps its drawing and can be
// selected elsewhere or deleted afterwards.
BOOL DeleteDC(HDC dc) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Dc* d = g.dc(dc);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Handles that are 0 or belong to a bitmap resource are not found and are passed over, just as
    // they were never counted when selected.
    for (HGDIOBJ h : {d->pen, d->brush, d->bitmap, d->font})
        if (Object* o = g.object(h)) o->selected--;
    g.dcs.erase(dc);
    return TRUE;
}

// The window is not needed, as the device context knows its own. Only the device context goes; the
// window's drawing stays for later reading.
int ReleaseDC(HWND, HDC dc) {
    return DeleteDC(dc) ? 1 : 0;
}

// No bitmap is selected yet, so until SelectObject gives it one, drawing into it succeeds without
// a trace.
HDC CreateCompatibleDC(HDC) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Dc d;
    d.kind = Dc::Kind::Memory;
    return g.new_dc(d);
}

HBITMAP CreateCompatibleBitmap(HDC, int cx, int cy) {
    // Both sides must lie in 1 to 16384; an empty bitmap is an error, not a bitmap of no pixels.
    if (cx <= 0 || cy <= 0 || cx > 16384 || cy > 16384) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Object o;
    o.type = Object::Type::Bitmap;
    o.bitmap = std::make_shared<Drawing>(cx, cy, mv::ui::kBitmapBackground);
    return g.add(std::move(o));
}

HPEN CreatePen(int style, int, COLORREF colour) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Object o;
    o.type = Object::Type::Pen;
    // Any style other than PS_NULL gives a solid pen.
    o.null = style == PS_NULL;
    // Keeps the three colour bytes and drops the top one: 0x02AABBCC becomes 0xAABBCC. A stored
    // colour can therefore never equal CLR_INVALID, which SetPixel, SetTextColor and their like
    // return on failure.
    o.colour = colour & 0xFFFFFF;
    return g.add(std::move(o));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Object o;
    o.type = Object::Type::Brush;
    o.colour = colour & 0xFFFFFF;
    return g.add(std::move(o));
}

HGDIOBJ GetStockObject(int object) {
    if (object < 0 || object >= mv::ui::kStockCount) return 0;
    // Read without the lock: the array is written only while the table is being built. Gaps in the
    // numbering answer 0.
    return gdi().stock[object];
}

// The object's own type decides which of the four places it takes. Handles outside the object
// table are tried as bitmap resources first, and only then refused.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Dc* d = g.dc(dc);
    Object* o = g.object(object);
    if (d && !o) {
        // A bitmap resource goes into a memory device context only.
        const int resource = mv::ui::bitmap_resource(static_cast<HANDLE>(object));
        if (resource >= 0 && d->kind == Dc::Kind::Memory) {
            HGDIOBJ previous = d->bitmap;
            // The bitmap that is replaced loses its selection, but the resource gains none: it has
            // no entry to count in, which also means a later replacement finds nothing to take
            // off.
            if (Object* p = g.object(previous)) p->selected--;
            d->bitmap = object;
            d->bitmap_resource = resource;
            return previous;
        }
    }
    if (!d || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    HGDIOBJ* slot = nullptr;
    switch (o->type) {
        case Object::Type::Pen:
            slot = &d->pen;
            break;
        case Object::Type::Brush:
            slot = &d->brush;
            break;
        case Object::Type::Font:
            slot = &d->font;
            break;
        case Object::Type::Bitmap:
            // Only a memory device context takes a bitmap, and a bitmap sits
            // in one device context at a time.
            if (d->kind != Dc::Kind::Memory || (o->selected > 0 && d->bitmap != object)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            slot = &d->bitmap;
            // Forgets a resource selected earlier; otherwise BitBlt would go on drawing that
            // resource's picture instead of this bitmap's content.
            d->bitmap_resource = -1;
            break;
    }
    HGDIOBJ previous = *slot;
    // Selecting what is already selected changes no count.
    if (previous == object) return previous;
    if (Object* p = g.object(previous)) p->selected--;
    o->selected++;
    *slot = object;
    // A memory device context starts with a 1 x 1 bitmap of its own; it is
    // answered as 0 here, which callers only select back.
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Object* o = g.object(object);
    if (!o) {
        // A handle not in the table may still be a loaded bitmap resource, which is released by
        // the resource code.
        if (mv::ui::release_bitmap(static_cast<HANDLE>(object))) return TRUE;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Refused without setting a last error. Callers must select the old object back, or delete the
    // device context, before this can succeed.
    if (o->stock || o->selected > 0) return FALSE;
    g.objects.erase(object);
    return TRUE;
}

// Uses the brush passed in, not the one selected into the device context. A null brush or a handle
// that is no brush draws nothing, yet the result is nonzero for any valid device context.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!rect) return 0;
    return mv::ui::with_target(dc, [&](Gdi& g, Dc&, Drawing* target) {
        Object* b = g.object(brush);
        if (!target || !b || b->type != Object::Type::Brush || b->null) return;
        target->fill(rect->left, rect->top, rect->right, rect->bottom, b->colour);
    });
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    return mv::ui::with_target(dc, [&](Gdi&, Dc& d, Drawing*) {
        if (previous) *previous = d.position;
        d.position = POINT{x, y};
    });
}

BOOL LineTo(HDC dc, int x, int y) {
    return mv::ui::with_target(dc, [&](Gdi& g, Dc& d, Drawing* target) {
        Object* pen = g.object(d.pen);
        if (target && pen && !pen->null)
            target->line(d.position.x, d.position.y, x, y, pen->colour);
        // Moves even when nothing was drawn, so a chain of lines stays in step. From (0, 0), a
        // line to (5, 0) draws x = 0 to 4, and the next one starts at 5, so the joint is drawn
        // once.
        d.position = POINT{x, y};
    });
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    COLORREF result = CLR_INVALID;
    mv::ui::with_target(dc, [&](Gdi&, Dc&, Drawing* target) {
        // Outside the drawing the result stays CLR_INVALID, and no record is made.
        if (!target || x < 0 || y < 0 || x >= target->width() || y >= target->height()) return;
        target->pixel(x, y, colour & 0xFFFFFF);
        result = colour & 0xFFFFFF;
    });
    return result;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    COLORREF result = CLR_INVALID;
    mv::ui::with_target(dc, [&](Gdi&, Dc&, Drawing* target) {
        // The bounds are tested here because pixel_at answers the background colour for a point
        // outside, which could not be told from a real pixel.
        if (!target || x < 0 || y < 0 || x >= target->width() || y >= target->height()) return;
        result = target->pixel_at(x, y);
    });
    return result;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    COLORREF previous = CLR_INVALID;
    mv::ui::with_target(dc, [&](Gdi&, Dc& d, Drawing*) {
        previous = d.text_colour;
        d.text_colour = colour & 0xFFFFFF;
    });
    return previous;
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length) {
    if (!text || length < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Stops at a zero byte before `length`: "abc" with a length of 10 is recorded as 3 characters.
    // The copy is made before the lock is taken.
    const std::string s(text, strnlen(text, static_cast<std::size_t>(length)));
    return mv::ui::with_target(dc, [&](Gdi&, Dc& d, Drawing* target) {
        if (target) target->text(x, y, d.text_colour, s);
    });
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    // Sizes of 0 stand for the natural size, 32 x 32.
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, 0, DI_NORMAL);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
    // Answers below zero for a handle that is no icon; that error takes precedence over a negative
    // size.
    const int resource = mv::ui::icon_resource(icon);
    if (resource < 0 || cx < 0 || cy < 0) {
        SetLastError(resource < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return mv::ui::with_target(dc, [&](Gdi&, Dc&, Drawing* target) {
        if (target) target->icon(x, y, resource, cx ? cx : 32, cy ? cy : 32);
    });
}

BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC source, int sx, int sy, DWORD rop) {
    if (rop != SRCCOPY || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Locks by hand rather than through with_target, because two device contexts must be looked up
    // under the same lock.
    Gdi& g = gdi();
    std::lock_guard lock(g.mutex);
    Dc* d = g.dc(dest);
    Dc* s = g.dc(source);
    if (!d || !s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Drawing* to = g.target(*d);
    // Must come before the source's drawing is looked up: a bitmap resource has none, and the copy
    // would end below with nothing recorded.
    if (to && s->kind == Dc::Kind::Memory && s->bitmap_resource >= 0) {
        to->bitmap(x, y, s->bitmap_resource, cx, cy);
        return TRUE;
    }
    Drawing* from = g.target(*s);
    if (!to || !from) return TRUE;  // the screen, or no bitmap selected
    if (to == from) {
        // Copying within one drawing reads from a snapshot, since the copy adds records to the
        // list it would be reading and may drop those it covers.
        const Drawing copy = *from;
        to->copy(x, y, cx, cy, copy, sx, sy);
    } else {
        to->copy(x, y, cx, cy, *from, sx, sy);
    }
    return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return mv::ui::with_target(dc, [&](Gdi&, Dc&, Drawing* target) {
        if (target) target->focus(rect->left, rect->top, rect->right, rect->bottom);
    });
}

BOOL InflateRect(RECT* rect, int dx, int dy) {
    if (!rect) return FALSE;
    // Grows each side by the amount, so {10, 10, 20, 20} by (2, 3) becomes {8, 7, 22, 23}.
    // Negative amounts shrink it, and nothing stops the edges from crossing.
    rect->left -= dx;
    rect->top -= dy;
    rect->right += dx;
    rect->bottom += dy;
    return TRUE;
}

int SetBkMode(HDC dc, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Stays 0 for an unknown device context; neither valid mode is 0, so the caller can tell.
    int previous = 0;
    mv::ui::with_target(dc, [&](Gdi&, Dc& d, Drawing*) {
        previous = d.background_mode;
        d.background_mode = mode;
    });
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    COLORREF previous = CLR_INVALID;
    mv::ui::with_target(dc, [&](Gdi&, Dc& d, Drawing*) {
        previous = d.background_colour;
        d.background_colour = colour & 0xFFFFFF;
    });
    return previous;
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, SIZE* size) {
    if ((!text && length > 0) || length < 0 || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null text is allowed with length 0 and measures 0 x 13; "Hello" measures 30 x 13. The
    // device context only has to exist, as its font makes no difference.
    const std::size_t n = text ? strnlen(text, static_cast<std::size_t>(length)) : 0;
    return mv::ui::with_target(dc, [&](Gdi&, Dc&, Drawing*) {
        size->cx = static_cast<LONG>(n) * kFontCharWidth;
        size->cy = kFontCharHeight;
    });
}

namespace mv::ui {

bool is_owner_drawn(HWND hwnd) {
    char cls[32] = {};
    if (!platform::win::is_own_window(hwnd) || GetClassName(hwnd, cls, sizeof cls) <= 0)
        return false;
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    // Button and static types are numbers held in the low style bits, so these are masked out and
    // compared whole; testing single bits would match other types as well. For list boxes the
    // owner-drawn style is a flag of its own.
    if (equals_nocase(cls, WC_BUTTON)) return (style & BS_TYPEMASK) == BS_OWNERDRAW;
    if (equals_nocase(cls, WC_STATIC)) return (style & 0x1F) == SS_OWNERDRAW;
    if (equals_nocase(cls, WC_LISTBOX)) return (style & LBS_OWNERDRAWFIXED) != 0;
    return false;
}

void draw_owner_drawn_children(HWND parent) {
    // Walks the direct children only, looking up the next one from the handle of the child just
    // drawn.
    for (HWND child = FindWindowEx(parent, 0, nullptr, nullptr); child;
         child = FindWindowEx(parent, child, nullptr, nullptr))
        if (is_owner_drawn(child)) InvalidateRect(child, nullptr, TRUE);
}

}  // namespace mv::ui

// The rectangle and the erase flag are not used: an owner-drawn control is redrawn whole, before
// the call returns.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    if (!mv::platform::win::is_own_window(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!mv::ui::is_owner_drawn(hwnd)) return TRUE;
    char cls[32] = {};
    GetClassName(hwnd, cls, sizeof cls);
    if (mv::ui::equals_nocase(cls, WC_LISTBOX)) {
        mv::ui::draw_list_box(hwnd);
        return TRUE;
    }
    DRAWITEMSTRUCT dis{};
    dis.CtlType = mv::ui::equals_nocase(cls, WC_BUTTON) ? ODT_BUTTON : ODT_STATIC;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED;
    dis.hwndItem = hwnd;
    // GetDC has given up the lock by the time the message is sent, so the parent can call the
    // drawing functions while it handles WM_DRAWITEM.
    dis.hDC = GetDC(hwnd);
    GetClientRect(hwnd, &dis.rcItem);
    const HWND parent = GetParent(hwnd);
    if (parent) SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    // Ends the device context even when there was no parent to draw, and releases whatever the
    // parent left selected in it.
    ReleaseDC(hwnd, dis.hDC);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    // There is no pending paint to carry out, since InvalidateRect draws at once; only the window
    // is checked.
    return mv::platform::win::is_own_window(hwnd) ? TRUE : FALSE;
}
