// The tray icon (the notification area), headless. The session keeps the
// icons every process has added, with their tips and callback messages, as
// the shell would; the automation interface lists them and clicks them,
// which posts the icon's callback message to its window (wParam the icon
// id, lParam the mouse message) as the shell does.
#pragma once

#include <cstddef>

#include "platform/window/window.h"

inline constexpr DWORD NIM_ADD = 0x00000000;
inline constexpr DWORD NIM_MODIFY = 0x00000001;
inline constexpr DWORD NIM_DELETE = 0x00000002;
inline constexpr UINT NIF_MESSAGE = 0x00000001;
inline constexpr UINT NIF_ICON = 0x00000002;
inline constexpr UINT NIF_TIP = 0x00000004;

struct NOTIFYICONDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[128];
};
// The first layout, whose tip holds 64 characters.
inline constexpr DWORD NOTIFYICONDATA_V1_SIZE = offsetof(NOTIFYICONDATA, szTip) + 64;

// NIM_ADD fails for an icon (window and id) that exists or when the tray is
// not there; NIM_MODIFY and NIM_DELETE fail for an icon that does not exist.
// The window must exist. Tips are cut to the structure's tip size.
BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data);
