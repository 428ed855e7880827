// Resources without pixels: icons and cursors are handles that remember
// which resource they came from (the tray and the automation interface show
// the resource number), and the named resources a program registers
// (dialog templates, menus) are found by instance and name.
#pragma once

#include <string>

#include "platform/window/window.h"

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_SHARED = 0x8000;
// A window's icons (WM_SETICON: wParam the kind, lParam the icon); kept by
// the window as any message it does not handle.
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

inline const LPCSTR IDI_APPLICATION = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);

// Any resource number of the instance is taken as present (there are no
// resource files); a name given as text is refused
// (ERROR_RESOURCE_NAME_NOT_FOUND).
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
HANDLE LoadCursor(HINSTANCE instance, LPCSTR name);
HANDLE LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
BOOL DestroyIcon(HICON icon);

namespace mv::ui {

// The resource number an icon handle was loaded from, or -1.
int icon_resource(HICON icon);
// The resource number of a loaded bitmap (LoadBitmap, LoadImage with
// IMAGE_BITMAP), or -1 for any other handle.
int bitmap_resource(HANDLE bitmap);
// Lets go of a loaded bitmap (DeleteObject); false for any other handle.
bool release_bitmap(HANDLE bitmap);

// The key of a resource name: "#<number>" or the name in lower case.
std::string resource_key(LPCSTR name);

}  // namespace mv::ui
