// Libraries loaded by name: the system's shared libraries, device drivers,
// multimedia and telephony providers and controls.
//
// The system's libraries are ELF shared objects built as "PvDrv.so" and the
// like and placed in the simulated drive by the install layout under the
// names the system uses ("PvDrv.dll", "PvWave32.dll", "PvTsp32.tsp" ...).
// LoadLibrary takes such a name or a Windows path:
//  - a name without an extension gets ".dll" (a trailing "." means none);
//  - a bare name is first matched (ignoring case) against the libraries the
//    process has loaded already, then searched in the running program's
//    folder, the system folder and the Windows folder, in that order;
//  - a name with a folder is taken as that Windows path only.
// A library is loaded once per process however it is named (the same file
// under two names is one library) and reference counted: its optional export
// `extern "C" BOOL DllMain(HINSTANCE, DWORD reason, LPVOID)` is called with
// DLL_PROCESS_ATTACH at the first load and DLL_PROCESS_DETACH at the last
// FreeLibrary (and at ExitProcess, with a non-null third argument). An attach
// that answers FALSE is followed by the detach call, the library is unloaded
// and LoadLibrary fails with ERROR_DLL_INIT_FAILED.
//
// GetProcAddress finds only what the library itself defines, never a
// function of another library it happens to use.
//
// The calls hold the process's loader lock (recursive, so DllMain may load
// other libraries), as on Windows.
#pragma once

#include "platform/core/win_types.h"

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

// An entry point as GetProcAddress gives it; the caller casts it to the
// entry point's own type.
using FARPROC = void (*)();  // the generic function pointer type: casts to the real one are clean
using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// The module handle of the running program (GetModuleHandle(nullptr)).
inline constexpr HMODULE kProgramModule = 0x00400000u;

// Null with ERROR_MOD_NOT_FOUND when no such library exists,
// ERROR_BAD_EXE_FORMAT when the file is not a library, ERROR_DLL_INIT_FAILED
// when its DllMain refused.
HMODULE LoadLibrary(LPCSTR name);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not a loaded library.
BOOL FreeLibrary(HMODULE module);
// Null with ERROR_PROC_NOT_FOUND when the library defines no such name (or
// no such ordinal: export_ordinals.h), ERROR_MOD_NOT_FOUND for an unknown
// module.
// Module 0 is the running program.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// A loaded library by name or Windows path, without counting a reference;
// null: the running program. Null with ERROR_MOD_NOT_FOUND when not loaded.
HMODULE GetModuleHandle(LPCSTR name);
// The Windows path the library was loaded from; for 0 or kProgramModule the
// running program's (a program started by CreateProcess is told it; another
// one is named after its link in the install layout, else as if it were in
// the system folder). Returns the length copied; a short buffer receives
// the path cut to size - 1 characters and its terminator, the result is
// `size` and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size);
