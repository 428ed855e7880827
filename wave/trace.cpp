/*
 * Builds the driver's trace lines and carries them and its notices to windows that may belong to
 * another process. Both trace() and tell_hidden() read their target window from the shared record
 * at call time, so a newly registered window counts from the next call. tell_window() reports a
 * failed delivery through trace(), which ignores the outcome of its own send, so the two cannot
 * call each other in a loop.
 */
#include "wave/trace.h"

#include <cstdarg>
#include <cstdio>

#include "platform/core/last_error.h"
#include "platform/window/list_messages.h"
#include "platform/window/window.h"
#include "wave/driver_state.h"

namespace mv::wave {

std::string trace_line(const char* text) {
    std::string line = "Wave";
    std::string body(text);
    if (body.size() > kTraceTextMax) body.resize(kTraceTextMax);
    return line + body;
}

void trace(const char* format, ...) {
    if (!driver_attached()) return;
    const HWND list = shared_load(record().trace_list_box);
    if (!list) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::string line = trace_line(text);
    DWORD_PTR result = 0;
    // Sent rather than posted, because the receiver reads line through its address and line ends
    // with this function.
    SendMessageTimeout(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()), 0,
                       kMessageTimeoutMs, &result);
}

LRESULT tell_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool send) {
    if (!window || !IsWindow(window)) return 0;
    if (send) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeout(window, message, wparam, lparam, 0, kMessageTimeoutMs, &result)) {
            trace("!SendMessage(%.08lx) returned %.08lx", static_cast<unsigned long>(wparam),
                  static_cast<unsigned long>(GetLastError()));
            return 0;
        }
        return static_cast<LRESULT>(result);
    }
    if (!PostMessage(window, message, wparam, lparam)) {
        trace("!PostMessage(%.08lx) returned %.08lx", static_cast<unsigned long>(wparam),
              static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    return 0;
}

LRESULT tell_hidden(WPARAM code, LPARAM parameter, bool send) {
    return tell_window(shared_load(record().hidden_window), kHiddenMessage, code, parameter, send);
}

}  // namespace mv::wave
