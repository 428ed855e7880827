// The command block: the 540-byte request that a client copies to the hidden
// window with WM_COPYDATA and whose answer is the message result.
//
// Layout (little-endian, 32-bit fields):
//   0 size (540)        4 class (bit 0x8000: pending)   8 default result (signed)
//  12 command          16 parameter                     20 data (512 bytes)
// 532 data length     536 client index of the sender
//
// Every request block a client sends has the pending bit in its class,
// registration and unregistration included; a block without it is taken as
// long-event data. A data length above 512, or above the bytes present, is cut
// before the data is used, and text taken from the data is always terminated.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace mv {

static_assert(std::endian::native == std::endian::little,
              "the wire records are little-endian and mapped as structs");

inline constexpr std::size_t kCommandBlockSize = 540;
inline constexpr std::size_t kCommandDataSize = 512;

// Request classes (the class field without the pending bit).
namespace request_class {
inline constexpr DWORD kPending = 0x8000;
inline constexpr DWORD kRegister = 1;
inline constexpr DWORD kUnregister = 2;
inline constexpr DWORD kCommand = 3;
inline constexpr DWORD kOpenPlug = 4;   // OPEN_PLUG
inline constexpr DWORD kClosePlug = 5;  // CLOSE_PLUG
}  // namespace request_class

struct CommandBlock {
    std::uint32_t size;
    std::uint32_t request_class;
    std::int32_t default_result;
    std::uint32_t command;
    std::uint32_t parameter;
    std::uint8_t data[kCommandDataSize];
    std::uint32_t data_length;
    std::uint32_t client_index;
};

static_assert(sizeof(CommandBlock) == kCommandBlockSize);
static_assert(offsetof(CommandBlock, size) == 0);
static_assert(offsetof(CommandBlock, request_class) == 4);
static_assert(offsetof(CommandBlock, default_result) == 8);
static_assert(offsetof(CommandBlock, command) == 12);
static_assert(offsetof(CommandBlock, parameter) == 16);
static_assert(offsetof(CommandBlock, data) == 20);
static_assert(offsetof(CommandBlock, data_length) == 532);
static_assert(offsetof(CommandBlock, client_index) == 536);

// A request block with the pending bit set in its class; the data is cut to
// 512 bytes.
CommandBlock make_command_block(DWORD request_class, DWORD command, DWORD parameter,
                                const void* data = nullptr, std::size_t data_bytes = 0,
                                LONG default_result = 0, DWORD client_index = 0);

// A request whose data is a text and its terminating zero (cut to 511
// characters and a zero).
CommandBlock make_text_block(DWORD request_class, DWORD command, DWORD parameter,
                             std::string_view text, LONG default_result = 0);

// Reads a block from the bytes of a WM_COPYDATA. Fails when fewer than 540
// bytes are present. The data length of the copy is cut to 512.
bool read_command_block(const void* bytes, std::size_t byte_count, CommandBlock& out);

// The class without the pending bit, and whether the pending bit is set.
constexpr DWORD plain_class(const CommandBlock& b) {
    return b.request_class & ~request_class::kPending;
}
constexpr bool is_pending(const CommandBlock& b) {
    return (b.request_class & request_class::kPending) != 0;
}

// The data length cut to the data field.
constexpr std::size_t bounded_data_length(const CommandBlock& b) {
    return b.data_length > kCommandDataSize ? kCommandDataSize : b.data_length;
}

// The data as text: the data-length bytes up to the first zero.
std::string block_text(const CommandBlock& b);

}  // namespace mv
