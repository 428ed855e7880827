// Process memory as the system's libraries ask for it: private heaps, movable
// global blocks and the pointer probes.
//
// Heaps (HeapCreate) belong to the calling process; HeapDestroy frees every
// block still allocated from the heap. Their handles are values of their own,
// not kernel-object handles (CloseHandle does not take them).
//
// Global blocks (GlobalAlloc) never move here: GMEM_MOVEABLE and GMEM_FIXED
// both give a 32-bit handle (handles are 32-bit, addresses are not), and
// GlobalLock gives the block's address, counting the locks. GlobalFree frees
// a block whatever its lock count, as on Windows.
//
// IsBadReadPtr and IsBadWritePtr tell from the process's memory map whether
// every byte of a range may be read (written); they never touch the range. A
// range of 0 bytes is never bad; a null address with a nonzero size always is.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

using HGLOBAL = HANDLE;

inline constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001u;
inline constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004u;  // accepted, no exceptions here
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008u;

inline constexpr UINT GMEM_FIXED = 0x0000u;
inline constexpr UINT GMEM_MOVEABLE = 0x0002u;
inline constexpr UINT GMEM_ZEROINIT = 0x0040u;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// `initial_size` and `maximum_size` are accepted; a heap grows as needed
// (a maximum of 0), or refuses what would take it past a nonzero maximum.
// Null with ERROR_NOT_ENOUGH_MEMORY when no heap can be made.
HANDLE HeapCreate(DWORD options, size_t initial_size, size_t maximum_size);
BOOL HeapDestroy(HANDLE heap);
// Null (last error ERROR_NOT_ENOUGH_MEMORY) when the block cannot be had,
// ERROR_INVALID_HANDLE for a heap that is not one.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
// FALSE with ERROR_INVALID_PARAMETER for a block that is not one of the heap's.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

// 0 with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had,
// ERROR_INVALID_PARAMETER for flags other than those above.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// Null with ERROR_INVALID_HANDLE for a handle that is no block.
LPVOID GlobalLock(HGLOBAL block);
// TRUE while the block stays locked; FALSE with last error 0 when this was
// its last lock, with ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL block);
// 0 when freed; the handle itself (ERROR_INVALID_HANDLE) when it is no block.
HGLOBAL GlobalFree(HGLOBAL block);
// The bytes asked for; 0 for a handle that is no block.
size_t GlobalSize(HGLOBAL block);

BOOL IsBadReadPtr(LPCVOID address, UINT_PTR bytes);
BOOL IsBadWritePtr(LPVOID address, UINT_PTR bytes);

namespace mv::platform {

// For tests of what a caller does without memory: the next `count` calls of
// GlobalAlloc (HeapAlloc) in this process fail as if there were none.
void fail_next_global_allocs(unsigned count);
void fail_next_heap_allocs(unsigned count);

}  // namespace mv::platform
