// Drawing, headless: a small set of GDI functions whose device contexts
// record what is drawn (drawing.h) instead of lighting pixels. A window's
// device context draws into the window's recorded drawing, which the
// automation interface reads (automation::read_drawing); a memory device
// context draws into the bitmap selected into it, and BitBlt copies a part of
// one drawing into another.
//
// Pens are solid or null and one pixel wide whatever width is asked; brushes
// are solid or null. Lines leave out their end point and fills their right
// and bottom edges, as GDI draws them. Texts and icons are kept as records
// (no fonts, no icon pixels).
//
// Handles are process-local. A device context is used by one thread at a
// time; drawings may be drawn from any thread and read meanwhile.
#pragma once

#include <cstdint>

#include "platform/core/win_types.h"
#include "platform/ui/drawing.h"
#include "platform/window/window.h"

using HDC = std::uint32_t;
using HGDIOBJ = std::uint32_t;
using HPEN = std::uint32_t;
using HBRUSH = std::uint32_t;
using HBITMAP = std::uint32_t;
using HFONT = std::uint32_t;
using COLORREF = DWORD;

struct SIZE {
    LONG cx;
    LONG cy;
};

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
inline constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
inline constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Background modes of text.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// The fixed font model: every font draws each character in a cell of
// kFontCharWidth x kFontCharHeight pixels, so that texts are measured the
// same way everywhere.
inline constexpr int kFontCharWidth = 6;
inline constexpr int kFontCharHeight = 13;

// Owner drawing: a control of style BS_OWNERDRAW or SS_OWNERDRAW is drawn by
// its parent, which gets WM_DRAWITEM (wParam the control's id, lParam the
// DRAWITEMSTRUCT) whenever the control must be drawn: when its dialog has
// been made and at every InvalidateRect of it.
//
// A list box of style LBS_OWNERDRAWFIXED asks its parent for the height of
// its items once, when it is made (WM_MEASUREITEM, itemHeight preset to the
// font's height), and has its items drawn by the parent (ODT_LISTBOX): all
// of them (ODA_DRAWENTIRE) when it is drawn whole (its dialog made, an
// InvalidateRect, a change of its items once it has been drawn); the item
// that loses and the one that gains the selection (ODA_SELECT); the current
// item when the list gains or loses the focus (ODA_FOCUS, ODS_FOCUS while it
// has it). An empty list that has the focus draws item -1 (ODA_FOCUS). Its
// background is the brush the parent answers to WM_CTLCOLORLISTBOX, else
// white.
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_STATIC = 5;
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODA_SELECT = 0x0002;
inline constexpr UINT ODA_FOCUS = 0x0004;
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_FOCUS = 0x0010;
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};

// Raster operation of BitBlt (only the plain copy is offered).
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// The client area of a window of this process (0: the screen, which keeps
// nothing of what is drawn on it). 0 with ERROR_INVALID_WINDOW_HANDLE for a
// window of another process or none.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// A memory device context; it draws into the bitmap selected into it and
// nowhere before.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// A bitmap of cx x cy pixels, black.
HBITMAP CreateCompatibleBitmap(HDC dc, int cx, int cy);
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HGDIOBJ GetStockObject(int object);
// Selects a pen, brush or bitmap; answers the one it replaces (0 on error).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects and objects still selected are not deleted (FALSE). A
// loaded bitmap resource (LoadBitmap) is released.
BOOL DeleteObject(HGDIOBJ object);

int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetTextColor(HDC dc, COLORREF colour);
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// An icon drawn to cx x cy pixels (0: its natural size); the step, brush
// and flags (DI_NORMAL) are taken and change nothing here.
inline constexpr UINT DI_NORMAL = 0x0003;
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH brush,
                UINT flags);
// A bitmap resource (LoadBitmap) selected into a memory device context has
// no pixels here: copying from that device context draws the resource's
// picture as one record (its number and the rectangle it fills).
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC source, int sx, int sy, DWORD rop);
// The dotted rectangle that marks the focus, as one record. It is drawn by
// inverting, as GDI does: drawn again in the same place it is gone.
BOOL DrawFocusRect(HDC dc, const RECT* rect);

BOOL InflateRect(RECT* rect, int dx, int dy);

// Fonts are the stock ones; selecting one answers the font it replaces.
int SetBkMode(HDC dc, int mode);
// The background colour of texts is kept and answered; texts are records
// without a cell of their own, so it shows nowhere.
COLORREF SetBkColor(HDC dc, COLORREF colour);
// The size of the text in the fixed font model.
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, SIZE* size);

// An owner-drawn control is drawn again at once (WM_DRAWITEM to its parent);
// other windows keep what was drawn into them. FALSE for no window of this
// process.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);

namespace mv::ui {

// The recorded drawing of a window of this process; false when nothing was
// drawn into it (or it is no window of this process).
bool window_drawing(HWND hwnd, Drawing* out);
// Whether the handle is a bitmap made here (CreateCompatibleBitmap).
bool is_bitmap(HBITMAP bitmap);
// Whether the window is a control its parent draws (owner-drawn buttons,
// statics and list boxes).
bool is_owner_drawn(HWND hwnd);
// Draws every owner-drawn child of `parent` (a dialog once it is made).
void draw_owner_drawn_children(HWND parent);

}  // namespace mv::ui
