/*
 * Wraps the C allocation and string calls with null checks; str_append relies on str_copy to cut
 * and terminate, and str_duplicate takes its block from mem_alloc.
 */
#include "devapi/memory_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mv::pvdrv {

void* mem_alloc(std::size_t size) {
    return size ? std::calloc(1, size) : nullptr;
}

void mem_free(void* block) {
    std::free(block);
}

bool mem_copy(void* destination, const void* source, std::size_t size) {
    if (!destination || !source) return false;
    auto d = reinterpret_cast<std::uintptr_t>(destination);
    auto s = reinterpret_cast<std::uintptr_t>(source);
    // Blocks that merely touch are copied; a size of 0 skips the check.
    if (size && d < s + size && s < d + size) return false;
    std::memcpy(destination, source, size);
    return true;
}

std::size_t str_length(const char* text) {
    return text ? std::strlen(text) : 0;
}

char* str_copy(char* destination, std::size_t size, const char* source) {
    if (!destination || !source || size == 0) return nullptr;
    // One byte is kept for the terminator: "hello" into 4 bytes becomes "hel".
    std::size_t n = std::min(std::strlen(source), size - 1);
    std::memmove(destination, source, n);
    destination[n] = 0;
    return destination;
}

char* str_append(char* destination, std::size_t size, const char* source) {
    if (!destination || !source || size == 0) return nullptr;
    std::size_t used = strnlen(destination, size);
    // No terminator within size bytes means no room, so the destination stays unchanged.
    if (used >= size) return destination;
    str_copy(destination + used, size - used, source);
    return destination;
}

char* str_duplicate(const char* text) {
    if (!text) return nullptr;
    std::size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(mem_alloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

}  // namespace mv::pvdrv
