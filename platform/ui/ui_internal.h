// Shared by the files of the user-interface facility; not for the system's
// code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/automation.h"
#include "platform/window/window.h"

namespace mv::ui {

// Registers the control and dialog classes and the automation handler of
// this process (done when the program starts; calling it again is harmless).
void ensure_system_classes();

// Registers the tree view and list view classes named by ICC_ bits.
void register_common_controls(DWORD classes);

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
LRESULT tree_view_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT list_view_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT up_down_proc(HWND, UINT, WPARAM, LPARAM);

// What a user does to a control, on its owner thread. False when the
// control cannot take it (disabled, read-only, out of range ...).
bool type_into_edit(HWND edit, const std::string& text, bool replace);
bool pick_list_item(HWND list, int index, bool double_click);
bool pick_combo_item(HWND combo, int index);
bool type_into_combo(HWND combo, const std::string& text, bool replace);
bool slide_trackbar(HWND trackbar, int pos);
// A tree item by its path: texts (or "#<index>") from the top, joined by
// "/"; selected by mouse, then NM_CLICK.
bool pick_tree_item(HWND tree, const std::string& path);
// A press at the middle of a list view's cell.
bool click_list_cell(HWND list, int row, int column);
// A press on an up-down control's up or down arrow.
bool spin_up_down(HWND up_down, bool up);
void up_down_range(HWND up_down, int* lower, int* upper, int* pos);
// Edits a row's label: the edit opens, the text is typed, the edit ends.
bool edit_list_label(HWND list, int row, const std::string& text);

// What the tree and the list view show.
std::vector<automation::TreeItemState> describe_tree(HWND tree);
automation::ListViewState describe_list_view(HWND list);

// Case-insensitive comparison used by the list searches.
bool starts_with_nocase(const std::string& s, const char* prefix);
bool equals_nocase(const std::string& s, const char* other);

// An owner-drawn list box drawn whole by its parent (list_box.cpp).
void draw_list_box(HWND list);

// The automation handler (automation_server.cpp).
LRESULT automation_handler(HWND hwnd, const std::uint8_t* request, std::size_t len,
                           std::string* reply);

}  // namespace mv::ui
