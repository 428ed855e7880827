// The session's window table: one record per window of every process of the
// session, in a file under the session root that each process maps.
//
// A window handle is (generation << 12) | slot: slot is the record's index,
// and the generation grows each time a slot is reused, so a handle that was
// written into shared memory by one process names the same window in
// another, and a handle of a window that has gone never names a newer one.
// Each record keeps the owning process (pid and start time), thread, parent,
// control id, styles, class and title; FindWindow, IsWindow, the process and
// thread of a window and the automation listing read it.
//
// Records of processes that have died are dropped by whoever meets them (the
// table is pruned on every listing and allocation), so a killed process's
// windows are gone for everyone.
//
// Threading: every call takes the table's process-shared robust lock; a
// holder that dies leaves the lock to the next caller.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::platform::wintable {

inline constexpr std::uint32_t kSlots = 4096;
inline constexpr std::size_t kClassChars = 80;   // with the terminating zero
inline constexpr std::size_t kTitleChars = 384;  // with the terminating zero

// Record flags.
inline constexpr std::uint32_t kMessageOnly =
    0x1;                                       // child of HWND_MESSAGE: not found by FindWindow
inline constexpr std::uint32_t kDialog = 0x2;  // made by the dialog manager

struct WindowInfo {
    HWND hwnd = 0;
    DWORD pid = 0;
    DWORD tid = 0;
    HWND parent = 0;
    UINT id = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    std::uint32_t flags = 0;
    std::uint64_t seq = 0;  // creation order in the session
    std::string cls;
    std::string title;
};

// Adds a window of the calling process (info.pid and info.tid are taken as
// given). Returns its new handle, or 0 when the table is full or cannot be
// had; in the second case `error` (if given) gets the reason
// (ERROR_DISK_FULL when the disk has no room for the table).
HWND add(const WindowInfo& info, DWORD* error = nullptr);

// Removes a window's record.
void remove(HWND hwnd);

// Removes every record of process `pid` (the process is ending) from the
// table of session `root`, when this process has that table open; it opens
// and creates nothing, so an ending process leaves no session behind.
void remove_process(DWORD pid, const std::string& root);

// The record of a live window. False when the handle names no window or the
// owner has died (the record is then dropped).
bool get(HWND hwnd, WindowInfo* out);

void set_title(HWND hwnd, const char* title);
void set_style(HWND hwnd, DWORD style, DWORD ex_style);
void set_parent(HWND hwnd, HWND parent);

// Every live window, in creation order.
std::vector<WindowInfo> list();

}  // namespace mv::platform::wintable
