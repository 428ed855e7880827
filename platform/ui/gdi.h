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
using COLORREF = DWORD;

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
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC source, int sx, int sy, DWORD rop);

BOOL InflateRect(RECT* rect, int dx, int dy);

namespace mv::ui {

// The recorded drawing of a window of this process; false when nothing was
// drawn into it (or it is no window of this process).
bool window_drawing(HWND hwnd, Drawing* out);
// Whether the handle is a bitmap made here (CreateCompatibleBitmap).
bool is_bitmap(HBITMAP bitmap);

}  // namespace mv::ui
