#include "common/interactive_desktop.h"

#include <atomic>

#include "common/os_class.h"
#include "platform/window/window.h"

namespace mv::win32 {
namespace {

std::atomic<bool> g_refused{false};

}  // namespace

int switch_to_interactive_desktop(DesktopSwitch& saved) {
    saved.switched = false;
    // The session's single station and desktop are the interactive ones; a
    // refused desktop leaves the caller where it was.
    if (g_refused.load(std::memory_order_acquire)) return 0;
    saved.switched = true;
    return 1;
}

void switch_back_desktop(DesktopSwitch& saved) {
    saved.switched = false;
}

HWND find_interactive_window(const char* window_class, const char* title) {
    if (!os_is_nt_family()) return FindWindow(window_class, title);
    DesktopSwitch saved;
    const int switched = switch_to_interactive_desktop(saved);
    const HWND found = FindWindow(window_class, title);
    if (switched) switch_back_desktop(saved);
    return found;
}

void set_interactive_desktop_refused(bool refused) {
    g_refused.store(refused, std::memory_order_release);
}

}  // namespace mv::win32
