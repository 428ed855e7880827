/*
 * Null-tolerant helpers for zero-terminated WCHAR strings and raw memory. The public comparisons
 * share one loop and differ only in length limit and case folding. Copying and appending end in
 * StrCopyN, which truncates to the capacity and terminates. StrDup allocates through LocalAllocZ,
 * so its result is released with LocalFreeSafe.
 */
#include "tsp/wide_string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mv::tsp {
namespace {

// The null rule of the comparisons; true when it decided.
bool null_order(const WCHAR* a, const WCHAR* b, int& result) {
    if (a && b) return false;
    // A null sorts after every string: null against u"a" gives 1, the reverse gives -1, and two
    // nulls are equal.
    result = !a && !b ? 0 : (!a ? 1 : -1);
    return true;
}

int compare(const WCHAR* a, const WCHAR* b, std::size_t count, bool fold) {
    int result = 0;
    if (null_order(a, b, result)) return result;
    for (std::size_t i = 0; i < count; ++i) {
        const WCHAR x = fold ? CharToUpper(a[i]) : a[i];
        const WCHAR y = fold ? CharToUpper(b[i]) : b[i];
        if (x != y) return x < y ? -1 : 1;
        // The characters are equal here, so a zero ends both strings; this stops the loop when
        // count is the maximum size_t.
        if (x == 0) return 0;
    }
    return 0;
}

}  // namespace

void* LocalAllocZ(std::size_t bytes) {
    return bytes ? std::calloc(1, bytes) : nullptr;
}

void LocalFreeSafe(void* memory) {
    if (memory) std::free(memory);
}

void MemSet(void* memory, int value, std::size_t count) {
    if (memory && count) std::memset(memory, value, count);
}

void MemCopy(void* destination, const void* source, std::size_t count) {
    if (!destination || !source || !count) return;
    const auto d = reinterpret_cast<std::uintptr_t>(destination);
    const auto s = reinterpret_cast<std::uintptr_t>(source);
    // Ranges overlap when each starts before the other ends: 8 bytes from 100 to 104 meet both
    // tests, so nothing is copied.
    if (d < s + count && s < d + count) return;  // overlapping ranges
    std::memcpy(destination, source, count);
}

WCHAR* StrCopy(WCHAR* destination, std::size_t capacity, const WCHAR* source) {
    if (!destination || !source || capacity == 0) return nullptr;
    return StrCopyN(destination, capacity, source, capacity - 1);
}

WCHAR* StrCopyN(WCHAR* destination, std::size_t capacity, const WCHAR* source, std::size_t count) {
    if (!destination || !source || capacity == 0 || count == 0) return nullptr;
    std::size_t n = 0;
    // One slot is kept for the terminator: capacity 4 with source u"abcdef" and count 6 stores
    // u"abc".
    while (n < count && n + 1 < capacity && source[n]) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
    return destination;
}

std::size_t StrLen(const WCHAR* text) {
    return text ? std::char_traits<WCHAR>::length(text) : 0;
}

std::size_t StrByteLen(const WCHAR* text) {
    return StrLen(text) * sizeof(WCHAR);
}

WCHAR* StrAppend(WCHAR* destination, std::size_t capacity, const WCHAR* source) {
    if (!destination || capacity == 0) return nullptr;
    const std::size_t used = StrLen(destination);
    // Past this check at least two slots remain, so StrCopy has room for a character and the
    // terminator.
    if (used + 1 >= capacity || !source) return destination;
    StrCopy(destination + used, capacity - used, source);
    return destination;
}

WCHAR* StrDup(const WCHAR* text) {
    if (!text) return nullptr;
    const std::size_t bytes = StrByteLen(text) + sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(LocalAllocZ(bytes));
    // The terminator comes from the zeroed allocation.
    if (copy) std::memcpy(copy, text, bytes - sizeof(WCHAR));
    return copy;
}

const WCHAR* StrFindChar(const WCHAR* text, WCHAR c) {
    if (!text) return nullptr;
    for (; *text; ++text)
        if (*text == c) return text;
    // Searching for zero finds the terminator itself.
    return c == 0 ? text : nullptr;
}

WCHAR CharToUpper(WCHAR c) {
    if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 32);
    // Latin-1 small letters sit 32 above their capitals, so 0xE9 becomes 0xC9; 0xF7 is the
    // division sign and stays.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 32);
    return c;
}

void StrReplaceChar(WCHAR* text, WCHAR from, WCHAR to) {
    if (!text || from == 0) return;
    for (; *text; ++text)
        if (*text == from) *text = to;
}

int StrCompare(const WCHAR* a, const WCHAR* b) {
    return compare(a, b, static_cast<std::size_t>(-1), false);
}

int StrCompareNoCase(const WCHAR* a, const WCHAR* b) {
    return compare(a, b, static_cast<std::size_t>(-1), true);
}

int StrCompareNoCaseN(const WCHAR* a, const WCHAR* b, std::size_t count) {
    return compare(a, b, count, true);
}

}  // namespace mv::tsp
