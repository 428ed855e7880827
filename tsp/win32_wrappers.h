// The Win32 calls the provider makes with its wide text: on the NT family the
// wide function, elsewhere (Windows 95 and 98, where most wide functions are
// missing) the ANSI function with the text converted through a 256-byte
// buffer (a longer text is cut at a character boundary). Calls that reach
// the user's windows from TAPI's service process run inside the switch to
// the interactive station on the NT family (tsp/interactive_station.h).
// Every wrapper answers what the system function answered.
#pragma once

#include <cstddef>

#include "platform/ui/dialog.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

// The size of the buffer the ANSI forms convert through.
inline constexpr std::size_t kAnsiTextBuffer = 256;

// The sub-key name at `index` into `name` (`size` characters).
LONG RegEnumKeyT(HKEY key, DWORD index, WCHAR* name, DWORD size);
// A message whose parameters carry no text (the ANSI form gets them as they
// are).
LRESULT SendMessageT(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// A message whose lParam is a text (WM_SETTEXT, the list-box strings).
LRESULT SendMessageTextT(HWND window, UINT message, WPARAM wparam, const WCHAR* text);
// A message that fills a text (WM_GETTEXT, LB_GETTEXT): into `buffer` of
// `capacity` characters, which the caller's message must fit (WM_GETTEXT
// gets the smaller of its wParam and the capacity).
LRESULT SendMessageGetTextT(HWND window, UINT message, WPARAM wparam, WCHAR* buffer,
                            std::size_t capacity);
BOOL SetDlgItemTextT(HWND dialog, int item, const WCHAR* text);
// A modal dialog from the template, with the init parameter 0.
INT_PTR PvDialogBox(HINSTANCE instance, const WCHAR* template_name, HWND parent, DLGPROC procedure);
// Opens an existing file or device for reading and writing, unshared and
// overlapped.
HANDLE CreateFileT(const WCHAR* name);
// NT family: inside the station switch, 0 without showing anything when the
// switch fails. Elsewhere the box is shown where the caller is.
int MessageBoxT(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
// A message to the hidden window: NT family inside the station switch (sent
// also when the switch fails), elsewhere the ANSI form.
LRESULT SendHiddenMessageT(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace mv::tsp
