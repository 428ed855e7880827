// Small memory and string helpers of PvDrv. Each does nothing and answers
// nothing (null, or 0) for a null argument.
#pragma once

#include <cstddef>

namespace mv::pvdrv {

// Zero-filled memory of `size` bytes; 0 bytes (or no memory) gives null.
void* mem_alloc(std::size_t size);
void mem_free(void* block);
// Copies `size` bytes only when the two blocks do not overlap; false
// otherwise (nothing is copied then).
bool mem_copy(void* destination, const void* source, std::size_t size);

// The text's length.
std::size_t str_length(const char* text);
// Copies the text and its terminator into `destination` (`size` bytes), cut
// to fit and always terminated; answers `destination`.
char* str_copy(char* destination, std::size_t size, const char* source);
// Appends the text to the one in `destination` (`size` bytes), cut to fit.
char* str_append(char* destination, std::size_t size, const char* source);
// A copy of the text in memory of mem_alloc (release with mem_free).
char* str_duplicate(const char* text);

}  // namespace mv::pvdrv
