/*
 * Builds command blocks for the sender and unpacks them for the receiver. make_text_block builds
 * on make_command_block, read_command_block copies a block out of raw bytes, and block_text takes
 * the text from it. The data length is bounded on both sides, so a length claimed by a sender
 * never leads beyond the data field.
 */
#include "common/command_block.h"

#include <algorithm>
#include <cstring>

namespace mv {

CommandBlock make_command_block(DWORD cls, DWORD command, DWORD parameter, const void* data,
                                std::size_t data_bytes, LONG default_result, DWORD client_index) {
    // Zeroes the whole block, so the bytes behind the data carry no leftover memory to the
    // receiver.
    CommandBlock b{};
    b.size = kCommandBlockSize;
    b.request_class = cls | request_class::kPending;
    b.default_result = default_result;
    b.command = command;
    b.parameter = parameter;
    const std::size_t n = data ? std::min(data_bytes, kCommandDataSize) : 0;
    if (n) std::memcpy(b.data, data, n);
    b.data_length = static_cast<std::uint32_t>(n);
    b.client_index = client_index;
    return b;
}

CommandBlock make_text_block(DWORD cls, DWORD command, DWORD parameter, std::string_view text,
                             LONG default_result) {
    // Keeps one byte for the zero: 700 characters are cut to 511, with a data length of 512.
    const std::size_t n = std::min(text.size(), kCommandDataSize - 1);
    CommandBlock b = make_command_block(cls, command, parameter, text.data(), n, default_result);
    b.data[n] = 0;
    b.data_length = static_cast<std::uint32_t>(n + 1);
    return b;
}

bool read_command_block(const void* bytes, std::size_t byte_count, CommandBlock& out) {
    if (!bytes || byte_count < kCommandBlockSize) return false;
    // Copying puts no demand on the alignment of the incoming bytes; those beyond 540 are ignored.
    std::memcpy(&out, bytes, kCommandBlockSize);
    out.data_length = static_cast<std::uint32_t>(bounded_data_length(out));
    return true;
}

std::string block_text(const CommandBlock& b) {
    const std::size_t n = bounded_data_length(b);
    const auto* first = reinterpret_cast<const char*>(b.data);
    // The search stops at the data length, so a text without a zero ends there.
    const auto* zero = static_cast<const char*>(std::memchr(first, 0, n));
    return std::string(first, zero ? static_cast<std::size_t>(zero - first) : n);
}

}  // namespace mv
