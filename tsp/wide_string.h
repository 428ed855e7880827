// The provider's text and memory helpers. The provider keeps its text in
// wide characters (UTF-16); every helper accepts null pointers: a null text
// reads as missing, a null destination receives nothing. Copies are given
// the capacity of their destination in characters and always terminate it.
#pragma once

#include <cstddef>

#include "platform/wide/wide.h"

namespace mv::tsp {

// Zero-filled memory of `bytes` bytes; null for 0 bytes or when none is left.
void* LocalAllocZ(std::size_t bytes);
// Frees memory of LocalAllocZ; null is ignored.
void LocalFreeSafe(void* memory);
// Nothing happens for a null pointer or a zero count; MemCopy also copies
// nothing when the two ranges overlap.
void MemSet(void* memory, int value, std::size_t count);
void MemCopy(void* destination, const void* source, std::size_t count);

// The copy of `source` into `destination` (cut to `capacity` - 1 characters);
// null when either is null or the capacity is 0.
WCHAR* StrCopy(WCHAR* destination, std::size_t capacity, const WCHAR* source);
// The same with at most `count` characters of the source; nothing for null
// or a count of 0.
WCHAR* StrCopyN(WCHAR* destination, std::size_t capacity, const WCHAR* source, std::size_t count);
// Characters before the terminator; 0 for null.
std::size_t StrLen(const WCHAR* text);
// The same in bytes.
std::size_t StrByteLen(const WCHAR* text);
// Appends `source` behind the text in `destination`, cut to the capacity.
WCHAR* StrAppend(WCHAR* destination, std::size_t capacity, const WCHAR* source);
// A copy in LocalAllocZ memory (byte length + 2); null for a null text.
WCHAR* StrDup(const WCHAR* text);
// The first occurrence of `c`, or null.
const WCHAR* StrFindChar(const WCHAR* text, WCHAR c);
// The upper case of one character (letters of the Latin-1 range).
WCHAR CharToUpper(WCHAR c);
// Replaces every `from` in the text by `to`.
void StrReplaceChar(WCHAR* text, WCHAR from, WCHAR to);

// Comparisons: 0 when both are null, 1 when only the first is null, -1 when
// only the second is; else negative, 0 or positive as the first text sorts
// before, with or after the second.
int StrCompare(const WCHAR* a, const WCHAR* b);
int StrCompareNoCase(const WCHAR* a, const WCHAR* b);
int StrCompareNoCaseN(const WCHAR* a, const WCHAR* b, std::size_t count);

}  // namespace mv::tsp
