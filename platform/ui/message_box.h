// Message boxes, headless. A box is a modal dialog (class "#32770") with its
// text (control 0xFFFF), an icon (control 20) when asked for, and the buttons
// of its type; it runs its own message loop like any modal dialog, so the
// thread still serves what is sent to its windows while the box is open.
//
// How it is answered: a scripted answer waiting in the session is taken
// first (and the box is not shown); else the session's policy decides: wait
// for an answer through the automation interface (the default), or answer at
// once with the default button or a fixed id (so unattended runs never
// hang). Every box is recorded in the session with its caption, text, flags
// and answer (automation.h, message_boxes()).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/window/window.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// The control ids of a box's text and icon.
inline constexpr int kMessageBoxTextId = 0xFFFF;
inline constexpr int kMessageBoxIconId = 20;

// The button id chosen, or 0 when the box could not be made (an unknown
// type: ERROR_INVALID_PARAMETER).
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace mv::ui {
// For a process that has no desktop to show boxes on (a service): from now
// on every box of the process is handed to `sink` (caption, text), recorded
// and answered at once with its default button; nothing is shown.
void set_boxes_logged_only(std::function<void(const std::string&, const std::string&)> sink);

// The flags of an open message box window, or false when it is not one.
bool message_box_flags(HWND hwnd, UINT* flags);
}  // namespace mv::ui
