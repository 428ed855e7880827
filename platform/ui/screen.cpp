/*
 * Answers fixed screen metrics, work area and double-click time, and keeps the cursor position and
 * shape in atomics that the process's threads share. Nothing is drawn and no display is asked. A
 * position is stored as given, also when it lies outside the screen.
 */
#include "platform/ui/screen.h"

#include <atomic>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"

namespace {
constexpr LONG kScreenWidth = 1024;
constexpr LONG kScreenHeight = 768;
constexpr LONG kTaskbarHeight = 30;
// Starts at (984, 753), which is over the taskbar: that strip covers rows 738 to 767.
std::atomic<LONG> g_cursor_x{kScreenWidth - 40};
std::atomic<LONG> g_cursor_y{kScreenHeight - 15};
std::atomic<HANDLE> g_cursor{0};
}  // namespace

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return kScreenWidth;
        case SM_CYSCREEN:
            return kScreenHeight;
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

BOOL SystemParametersInfo(UINT action, UINT, void* param, UINT) {
    if (action != SPI_GETWORKAREA || !param) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<RECT*>(param) = RECT{0, 0, kScreenWidth, kScreenHeight - kTaskbarHeight};
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = POINT{g_cursor_x, g_cursor_y};
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    g_cursor_x = x;
    g_cursor_y = y;
    return TRUE;
}

UINT GetDoubleClickTime() {
    return 500;
}

HANDLE SetCursor(HANDLE cursor) {
    // One exchange stores the new shape and yields the old, so a concurrent caller cannot slip in
    // between.
    return g_cursor.exchange(cursor);
}

HANDLE GetCursor() {
    return g_cursor.load();
}
