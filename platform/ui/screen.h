// The screen, headless: a fixed 1024 x 768 desktop with a taskbar at the
// bottom (work area 1024 x 738), a cursor position and shape and the
// double-click time, for the code that places windows and times clicks. The
// shape is a cursor handle (resources.h: LoadCursor(0, IDC_WAIT) is the wait
// cursor); each process has its own, none at first.
#pragma once

#include "platform/window/window.h"

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr UINT SPI_GETWORKAREA = 0x0030;

int GetSystemMetrics(int index);
// SPI_GETWORKAREA fills the RECT that `param` points at; other actions fail.
BOOL SystemParametersInfo(UINT action, UINT uparam, void* param, UINT win_ini);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// Shows a cursor; answers the one shown before.
HANDLE SetCursor(HANDLE cursor);
HANDLE GetCursor();
UINT GetDoubleClickTime();
