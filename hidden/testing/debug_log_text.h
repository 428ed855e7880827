// For tests: the session's debug log file as it stands once every line
// logged so far has reached it. Lines handed to the debug window are written
// by the window's own thread, after the caller has gone on; a message sent to
// the window, which waits for its answer, is served after every line handed
// over before it, so the file is read after that answer.
#pragma once

#include <string>

#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/ui/debug_window.h"
#include "platform/window/window.h"

namespace mv::hidden::testing {

inline std::string debug_log_text() {
    if (const HWND window = FindWindow(nullptr, ui::kDebugWindowTitle)) {
        DWORD_PTR ignored = 0;
        SendMessageTimeout(window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &ignored);
    }
    std::string text;
    platform::read_file(hide_log_path(), text);
    return text;
}

}  // namespace mv::hidden::testing
