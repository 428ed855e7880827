// Menus and popup menus, headless: menus are lists of items (text, command
// id, enabled / grayed, checked, separator, submenu) with a default item;
// they are loaded from templates a program registers, built and changed with
// the Win32 functions, and tracked with TrackPopupMenu.
//
// TrackPopupMenu is modal: it sends WM_INITMENUPOPUP to the owner window and
// runs a message loop (serving sent messages, dispatching posted ones) until
// the menu is picked or cancelled through the automation interface. The pick
// is returned with TPM_RETURNCMD, else posted to the owner as WM_COMMAND.
// Menu handles belong to the process that made them.
#pragma once

#include <string>
#include <vector>

#include "platform/window/window.h"

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_DEFAULT = 0x1000;
inline constexpr UINT MFS_DEFAULT = MF_DEFAULT;
inline constexpr UINT GMDI_USEDISABLED = 0x0001;

inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr DWORD ERROR_POPUP_ALREADY_ACTIVE = 1446;

// A menu template: top-level items of a menu bar (usually popups), as a
// resource script would list them.
struct MenuItemTemplate {
    const char* text;  // null for a separator
    UINT id = 0;
    UINT flags = 0;                            // MF_GRAYED, MF_CHECKED, MF_DEFAULT ...
    std::vector<MenuItemTemplate> popup = {};  // the submenu's items, if any
};
using MenuTemplate = std::vector<MenuItemTemplate>;

void RegisterMenuTemplate(HINSTANCE instance, LPCSTR name, const MenuTemplate& tmpl);
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// `item` is the command id, or the submenu handle with MF_POPUP.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text);
// Before the item at `position` (MF_BYPOSITION; -1 or past the end: at the
// end) or before the item with command id `position` (MF_BYCOMMAND, in
// submenus too).
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCSTR text);
// DeleteMenu destroys a removed submenu; RemoveMenu does not.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuString(HMENU menu, UINT item, LPSTR text, int max_chars, UINT flags);
// The previous state (MF_ENABLED / MF_GRAYED / MF_DISABLED), or -1 when the
// item does not exist.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
// The previous state (MF_CHECKED / MF_UNCHECKED), or -1.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// `item` -1 clears the default.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position);
UINT GetMenuDefaultItem(HMENU menu, UINT by_position, UINT flags);

HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);
BOOL DrawMenuBar(HWND hwnd);

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void* params);

namespace mv::ui {

// What the automation interface reads of a menu.
struct MenuItemState {
    UINT id = 0;
    std::string text;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    bool is_default = false;
    std::vector<MenuItemState> items;  // a submenu's items
};
std::vector<MenuItemState> describe_menu(HMENU menu);

// The popup menu the calling thread tracks now, if any.
struct OpenPopup {
    HMENU menu = 0;
    HWND owner = 0;
};
bool open_popup_of_thread(DWORD tid, OpenPopup* out);

// Ends the tracking of the thread's open popup with `id` (0: cancelled).
// False when there is none, or the id is not an enabled item of it.
bool end_popup(DWORD tid, UINT id);

// Finds an enabled command item of a menu (submenus too). Fills the chain
// of submenus leading to it, outermost first.
bool find_command(HMENU menu, UINT id, std::vector<HMENU>* chain);

}  // namespace mv::ui
