// The debug window the system's deliverables log into: a top-level window
// titled "PvHide32 debug window" with a list box. Every deliverable finds it
// by title and inserts its lines with LB_INSERTSTRING (at index 0) or
// LB_ADDSTRING, sent to the window or to its list box; each line is also
// appended to the session's log file ("log/debug.log" under the session
// root), with the time, so a person can read it.
//
// The list box keeps the newest kDebugMaxLines lines (adding one and letting
// the oldest go take the same short time however full it is); the file
// keeps all.
#pragma once

#include <cstddef>
#include <string>

#include "platform/window/window.h"

namespace mv::ui {

inline constexpr char kDebugWindowTitle[] = "PvHide32 debug window";
inline constexpr char kDebugWindowClass[] = "PvHide32DebugWindow";
inline constexpr int kDebugListId = 1000;
inline constexpr std::size_t kDebugMaxLines = 10000;
inline constexpr char kDebugLogFile[] = "log/debug.log";  // below the session root

// Makes the debug window on the calling thread, which must run a message
// loop for other processes' lines to arrive. Returns its handle, or 0.
HWND create_debug_window();
HWND debug_list_box(HWND debug_window);
std::string debug_log_path();
// Makes the window and runs a message loop until it is closed (the session
// tool's "ui debug-window"). Returns the exit code.
int run_debug_window();

}  // namespace mv::ui
