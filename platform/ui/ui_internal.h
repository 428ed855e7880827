// Shared by the files of the user-interface facility; not for the system's
// code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace mv::ui {

// Registers the control and dialog classes and the automation handler of
// this process (done when the program starts; calling it again is harmless).
void ensure_system_classes();

// Sends WM_COMMAND (MAKEWPARAM(id, code), control) to the control's parent.
void notify_parent(HWND control, WORD code);

// The state every control keeps behind its window: created at WM_NCCREATE,
// deleted at WM_NCDESTROY, found through the first word of the window's
// extra bytes.
template <class T>
T* control_state(HWND hwnd) {
    return reinterpret_cast<T*>(GetWindowLongPtr(hwnd, 0));
}
inline constexpr int kControlExtraBytes = sizeof(LONG_PTR);

// The class procedures.
LRESULT static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT list_box_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT combo_box_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT trackbar_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT progress_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT dialog_class_proc(HWND, UINT, WPARAM, LPARAM);

// What a user does to a control, on its owner thread. False when the
// control cannot take it (disabled, read-only, out of range ...).
bool type_into_edit(HWND edit, const std::string& text, bool replace);
bool pick_list_item(HWND list, int index, bool double_click);
bool pick_combo_item(HWND combo, int index);
bool type_into_combo(HWND combo, const std::string& text, bool replace);
bool slide_trackbar(HWND trackbar, int pos);

// Case-insensitive comparison used by the list searches.
bool starts_with_nocase(const std::string& s, const char* prefix);
bool equals_nocase(const std::string& s, const char* other);

// The automation handler (automation_server.cpp).
LRESULT automation_handler(HWND hwnd, const std::uint8_t* request, std::size_t len,
                           std::string* reply);

}  // namespace mv::ui
