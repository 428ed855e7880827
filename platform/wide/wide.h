// The wide-character forms ("W" functions) of the Win32 calls that the system
// makes with UTF-16 text, and the conversions between UTF-16 and the ANSI code
// page.
//
// The platform's own functions take their text in the session's ANSI code
// page, which is UTF-8 here (CP_ACP and CP_UTF8 are the same page), so no
// text is lost between the two forms. Each W function converts its text
// arguments to that page, calls the narrow function and converts what comes
// back; results, last errors and sizes are those of the W function on
// Windows (sizes of text in WCHARs, of registry data in bytes).
#pragma once

#include "platform/core/win_types.h"
#include "platform/ui/dialog.h"

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

// UTF-8 to UTF-16. `bytes` -1: the text and its terminator. With `out_chars`
// 0 the size needed is answered; a buffer too small gives 0 with
// ERROR_INSUFFICIENT_BUFFER. Bytes that are not UTF-8 become U+FFFD.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int bytes, LPWSTR out,
                        int out_chars);
// UTF-16 to UTF-8, the same way; an unpaired surrogate becomes U+FFFD. The
// default character and its flag are not used by this code page (null).
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int chars, LPSTR out,
                        int out_bytes, LPCSTR default_char, BOOL* used_default);

// Registry (platform/registry/registry.h). String data (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) is UTF-16 in these calls.
LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, DWORD sam, HKEY* result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR key_class, DWORD options,
                     DWORD sam, LPSECURITY_ATTRIBUTES sa, HKEY* result, LPDWORD disposition);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD data_bytes);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD data_bytes);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
LONG RegDeleteKeyW(HKEY key, LPCWSTR sub_key);
// `name_chars` is the buffer's size in WCHARs with the terminator.
LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD name_chars);

// Messages (platform/window/window.h). The messages that carry a text in
// lParam (WM_SETTEXT, the list and combo box strings) take it in UTF-16;
// those that fill a text (WM_GETTEXT, LB_GETTEXT, CB_GETLBTEXT) fill UTF-16,
// and the text lengths are counted in WCHARs. Every other message goes as
// it is.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Dialogs and message boxes (platform/ui).
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// A template name made by MAKEINTRESOURCE goes as it is.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc,
                        LPARAM init_param);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Files and devices (platform/devio/devio.h).
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES sa,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
