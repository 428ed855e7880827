// The shell's way of opening a file, as far as the system uses it: "open"
// (or no verb) of a program, which is started with its parameters as the
// rest of its command line, found as CreateProcess finds a program. Nothing
// else is associated with anything: documents and other verbs answer
// SE_ERR_NOASSOC.
#pragma once

#include "platform/core/win_types.h"

inline constexpr DWORD SE_ERR_FNF = 2;
inline constexpr DWORD SE_ERR_PNF = 3;
inline constexpr DWORD SE_ERR_ACCESSDENIED = 5;
inline constexpr DWORD SE_ERR_OOM = 8;
inline constexpr DWORD SE_ERR_NOASSOC = 31;
inline constexpr DWORD ERROR_BAD_FORMAT_CODE = 11;

// Above 32 when the program was started, else one of the codes above (the
// program path is quoted; the parameters are passed as given, for the
// program to split).
HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                       INT show);
