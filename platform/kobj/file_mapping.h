// Named file mappings backed by the page file: shared memory that another
// process of the session opens by name. A mapping created new is zeroed; it
// lives until its last handle and view are gone.
#pragma once

#include "platform/kobj/kernel_objects.h"

inline constexpr DWORD PAGE_READONLY = 0x02u;
inline constexpr DWORD PAGE_READWRITE = 0x04u;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002u;
inline constexpr DWORD FILE_MAP_READ = 0x0004u;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001Fu;

// `file` is INVALID_HANDLE_VALUE (page-file backed).
HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD size_high,
                         DWORD size_low, LPCSTR name);
HANDLE OpenFileMapping(DWORD access, BOOL inherit, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                     size_t bytes);
BOOL UnmapViewOfFile(LPCVOID view);
