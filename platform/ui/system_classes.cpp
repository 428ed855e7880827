// The classes every process of the facility has (controls and dialogs), and
// the automation handler that answers for its windows. Both are installed
// when the program starts.
#include <strings.h>

#include <cstring>
#include <mutex>

#include "platform/ui/common_controls.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui_internal.h"
#include "platform/window/window_internal.h"

namespace mv::ui {
namespace {

// Fields not set here stay zero through the `WNDCLASS{}` initialisation.
void register_class(const char* name, WNDPROC proc, int extra, UINT style = 0) {
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.lpszClassName = name;
    platform::win::register_system_class(wc);
}

// The controls reserve kControlExtraBytes for their state pointer; the dialog class reserves
// DLGWINDOWEXTRA instead.
void install() {
    register_class(WC_STATIC, static_proc, kControlExtraBytes);
    register_class(WC_BUTTON, button_proc, kControlExtraBytes, CS_DBLCLKS);
    register_class(WC_EDIT, edit_proc, kControlExtraBytes, CS_DBLCLKS);
    register_class(WC_LISTBOX, list_box_proc, kControlExtraBytes, CS_DBLCLKS);
    register_class(WC_COMBOBOX, combo_box_proc, kControlExtraBytes, CS_DBLCLKS);
    register_class(TRACKBAR_CLASS, trackbar_proc, kControlExtraBytes);
    register_class(PROGRESS_CLASS, progress_proc, kControlExtraBytes);
    register_class(WC_DIALOG, dialog_class_proc, DLGWINDOWEXTRA, CS_DBLCLKS);
    platform::win::set_automation_handler(automation_handler);
}

// The comma expression runs install() during static initialisation and then yields true, so the
// flag is set only after the classes are registered.
[[maybe_unused]] const bool g_installed = (install(), true);

}  // namespace

void ensure_system_classes() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Before this file's initialisers have run the flag still reads false, as static storage
        // starts zeroed. A caller from another file's initialiser therefore gets the classes
        // installed here.
        if (!g_installed) install();
    });
}

void register_common_controls(DWORD classes) {
    // Each class has its own flag, so calls add up: one with only the tree bit and a later one
    // with both bits registers the tree view once and then the list view.
    static std::once_flag tree, list;
    if (classes & ICC_TREEVIEW_CLASSES)
        std::call_once(tree, [] {
            register_class(WC_TREEVIEW, tree_view_proc, kControlExtraBytes, CS_DBLCLKS);
        });
    if (classes & ICC_LISTVIEW_CLASSES)
        std::call_once(list, [] {
            register_class(WC_LISTVIEW, list_view_proc, kControlExtraBytes, CS_DBLCLKS);
        });
}

void notify_parent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    WORD id = static_cast<WORD>(GetDlgCtrlID(control));
    // The id goes in the low word and the code in the high word: id 1100 with code 1 gives
    // 0x1044C. The send returns only when the parent has handled it, and the parent may have
    // destroyed the control by then.
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, code), static_cast<LPARAM>(control));
}

bool starts_with_nocase(const std::string& s, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    // The length test comes first, so a string shorter than the prefix fails at once; an empty
    // prefix matches any string.
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

bool equals_nocase(const std::string& s, const char* other) {
    return strcasecmp(s.c_str(), other) == 0;
}

}  // namespace mv::ui

void InitCommonControls() {
    mv::ui::ensure_system_classes();
    mv::ui::register_common_controls(ICC_WIN95_CLASSES);
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    mv::ui::ensure_system_classes();
    mv::ui::register_common_controls(icc->dwICC);
    return TRUE;
}
