// The kernel's memory pool: allocations carry the allocating driver's tag,
// and the pool counts what each tag holds, so that a driver's unload can be
// checked to leave nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mv::dk {

// A tag from its four characters as written ("LmNt").
constexpr std::uint32_t pool_tag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// Null when the memory cannot be had (or a test made the next allocations of
// the tag fail). The memory is not zeroed.
void* pool_allocate(std::size_t bytes, std::uint32_t tag);
void pool_free(void* memory);

// Blocks (and bytes) the tag holds now.
std::size_t pool_blocks(std::uint32_t tag);
std::size_t pool_bytes(std::uint32_t tag);

// Tests: the next `count` allocations of the tag fail.
void pool_fail_next(std::uint32_t tag, int count);

}  // namespace mv::dk
