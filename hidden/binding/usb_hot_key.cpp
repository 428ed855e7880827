#include "hidden/binding/usb_hot_key.h"

#include <string>
#include <vector>

#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "platform/core/handle_table.h"
#include "platform/loader/process.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

// The tray icon's callback message.
constexpr UINT kTrayCallback = WM_USER + 96;

}  // namespace

void run_usb_hot_key(HWND hidden_window) {
    const std::string line = read_setting_text(Setting::HotKeyCommandLine);
    if (line.empty()) {
        if (hidden_window) PostMessage(hidden_window, kTrayCallback, 0, WM_LBUTTONDBLCLK);
        return;
    }
    if (line.size() > kHotKeyCommandLineMax) {
        hide_log("!*** USB HotKey command line longer than %u characters, not started ***",
                 static_cast<unsigned>(kHotKeyCommandLineMax));
        return;
    }
    // The program is the command line's first word, started directly with
    // the rest as its arguments: nothing in the line goes through a shell.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    char desktop[] = "WinSta0\\Default";
    STARTUPINFO si{};
    si.cb = sizeof si;
    si.lpDesktop = desktop;
    PROCESS_INFORMATION pi{};
    if (!CreateProcess(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
        hide_log("!*** Could not start the USB HotKey program (%s) ***", line.c_str());
        return;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

}  // namespace mv::hidden
