// Status values that only the kernel side uses (the common ones are in
// platform/core/win_errors.h).
#pragma once

#include "platform/core/win_types.h"

// Bits 31 and 30 are both set in these values, which is the error severity, so NT_SUCCESS fails
// for each. The literals are unsigned and do not fit a signed 32-bit NTSTATUS, hence the explicit
// casts.
inline constexpr NTSTATUS STATUS_CONFLICTING_ADDRESSES = static_cast<NTSTATUS>(0xC0000018u);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = static_cast<NTSTATUS>(0xC0000024u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = static_cast<NTSTATUS>(0xC0000033u);
inline constexpr NTSTATUS STATUS_INVALID_IMAGE_FORMAT = static_cast<NTSTATUS>(0xC000007Bu);
inline constexpr NTSTATUS STATUS_IMAGE_ALREADY_LOADED = static_cast<NTSTATUS>(0xC000010Eu);
inline constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = static_cast<NTSTATUS>(0xC0000182u);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = static_cast<NTSTATUS>(0xC0000184u);
