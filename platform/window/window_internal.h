// What the user-interface facility (platform/ui) needs from the window
// facility beyond the Win32 functions: system classes, the modal loop, the
// private automation message and a few in-process lookups. Not for the
// system's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace mv::platform::win {

// Registers a class that every process has without registering it (the
// controls, the dialog class). A class the process registers itself with
// the same name takes precedence.
void register_system_class(const WNDCLASS& wc);

// Runs the thread's message loop (serve sent messages, dispatch posted ones,
// fire timers) until `done` answers true, which is asked after every message.
// A WM_QUIT met on the way ends the loop and is posted again, as modal loops
// do; the answer is then false. `filter`, when given, sees each posted
// message first and answers true when it has handled it (modeless dialog
// keyboard handling).
// When the loop is entered inside an automation request, that request is
// answered at once with kAutomationModalResult.
bool pump_until(const std::function<bool()>& done,
                const std::function<bool(const MSG&)>& filter = nullptr);

// Wakes the thread that owns `hwnd` out of its wait, so that a modal loop
// asks its `done` again.
void wake_window_thread(HWND hwnd);

// The private message by which the automation interface reaches a window's
// owner thread in any process. Its lParam, within a process, points at an
// AutomationCall; across processes the request and the reply are copied. It
// never reaches a window procedure: the handler below answers it.
inline constexpr UINT kAutomationMessage = 0xFE10;
inline constexpr LRESULT kAutomationModalResult = 2;

struct AutomationCall {
    const std::uint8_t* request;
    std::size_t request_len;
    std::string* reply;
};

using AutomationHandler = LRESULT (*)(HWND hwnd, const std::uint8_t* request, std::size_t len,
                                      std::string* reply);
void set_automation_handler(AutomationHandler handler);

// Sends an automation request to a window of any process and waits at most
// `timeout_ms`. False when the window has gone or did not answer in time
// (GetLastError tells which).
bool call_automation(HWND hwnd, const std::string& request, std::string* reply, UINT timeout_ms,
                     LRESULT* result);

// Told of each window of this process once it has been destroyed, so that
// what another facility keeps of it (its recorded drawing) goes with it and
// a later window given the same handle starts afresh.
using WindowGoneHandler = void (*)(HWND hwnd);
void set_window_gone_handler(WindowGoneHandler handler);
WindowGoneHandler window_gone_handler();

// The menu of a top-level window of this process (0 for none).
HMENU window_menu(HWND hwnd);
bool set_window_menu(HWND hwnd, HMENU menu);

// The child windows of a window of this process, in creation order.
std::vector<HWND> child_windows(HWND parent);

// True when `hwnd` is a live window of this process.
bool is_own_window(HWND hwnd);

}  // namespace mv::platform::win
