/*
 * Asks another running program, through its hidden window, whether it is using the device. The
 * window handle is found once and shared through a file-level variable, and each query is a single
 * WM_COPYDATA message whose result is the answer.
 */
#include "install/uninst/device_in_use.h"

#include <sys/stat.h>

#include <string>

#include "common/command_block.h"
#include "common/hidden_channel.h"
#include "common/interactive_desktop.h"
#include "common/system_commands.h"
#include "platform/core/peer_check.h"
#include "platform/core/win_errors.h"
#include "platform/window/window.h"

namespace mv::uninst {
namespace {

HWND g_hidden = 0;

// The window's process runs as the session's user (or root).
bool owned_by_session_user(HWND window) {
    // The pid stays 0 when the window has vanished in the meantime, which counts as not owned.
    // Otherwise the owner of the process's /proc entry decides.
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    struct stat st {};
    const std::string proc = "/proc/" + std::to_string(pid);
    return pid != 0 && stat(proc.c_str(), &st) == 0 && mv::platform::peer_uid_allowed(st.st_uid);
}

}  // namespace

HWND hidden_window() {
    if (!g_hidden || !IsWindow(g_hidden)) {
        g_hidden = win32::find_interactive_window(hidden_channel::kWindowClass, nullptr);
        // A window of a foreign process is dropped again, so the next call repeats the search.
        if (g_hidden && !owned_by_session_user(g_hidden)) g_hidden = 0;
    }
    return g_hidden;
}

bool is_device_in_use() {
    const HWND window = hidden_window();
    if (!window) return false;
    CommandBlock block =
        make_command_block(request_class::kCommand, client_command::kDeviceInUse, 0);
    COPYDATASTRUCT data{hidden_channel::kKindPstnRequest, static_cast<DWORD>(sizeof block), &block};
    // SendMessage returns only after the receiver has handled the message, so the block may live
    // on this stack frame.
    const LRESULT answer = SendMessage(window, WM_COPYDATA, static_cast<WPARAM>(window),
                                       reinterpret_cast<LPARAM>(&data));
    return answer != 0;
}

}  // namespace mv::uninst
