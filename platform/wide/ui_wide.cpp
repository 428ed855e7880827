/*
 * Passes UTF-16 dialog and message box texts to the narrow functions as UTF-8. The converted
 * strings are locals, so they last exactly as long as the narrow call. Null texts are passed on as
 * null, because the conversion alone would turn them into empty ones.
 */
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/wide/wide.h"
#include "platform/wide/wide_internal.h"

using mv::platform::wide::to_utf8;

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    const std::string narrow = to_utf8(text);
    return SetDlgItemText(dialog, id, text ? narrow.c_str() : nullptr);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc,
                        LPARAM init_param) {
    const auto name = reinterpret_cast<LPCSTR>(template_name);
    // A resource number travels in the pointer itself and points to no text, so it must be
    // recognised before to_utf8 would read through it.
    if (IS_INTRESOURCE(name)) return DialogBoxParam(instance, name, owner, proc, init_param);
    const std::string narrow = to_utf8(template_name);
    return DialogBoxParam(instance, narrow.c_str(), owner, proc, init_param);
}

// Text and caption are tested for null separately, so either can be missing without affecting the
// other.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::string narrow_text = to_utf8(text);
    const std::string narrow_caption = to_utf8(caption);
    return MessageBox(owner, text ? narrow_text.c_str() : nullptr,
                      caption ? narrow_caption.c_str() : nullptr, type);
}
