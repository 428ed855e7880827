// Named file mappings backed by the page file: shared memory that another
// process of the session opens by name. A mapping created new is zeroed; it
// lives until its last handle and view are gone. Names follow the rules of
// kernel_objects.h.
//
// CreateFileMapping takes PAGE_READONLY or PAGE_READWRITE and a nonzero size;
// an existing name keeps its size. Views start at multiples of 64 KiB (else
// ERROR_INVALID_PARAMETER); a size of 0 maps to the end; a view past the end
// fails with ERROR_ACCESS_DENIED, as does a writable view of a read-only
// mapping or handle. UnmapViewOfFile takes the address MapViewOfFile gave.
#pragma once

#include "platform/kobj/kernel_objects.h"

inline constexpr DWORD PAGE_READONLY = 0x02u;
inline constexpr DWORD PAGE_READWRITE = 0x04u;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002u;
inline constexpr DWORD FILE_MAP_READ = 0x0004u;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001Fu;

// `file` is INVALID_HANDLE_VALUE (page-file backed); any other fails with
// ERROR_NOT_SUPPORTED.
HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD size_high,
                         DWORD size_low, LPCSTR name);
HANDLE OpenFileMapping(DWORD access, BOOL inherit, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                     size_t bytes);
BOOL UnmapViewOfFile(LPCVOID view);
