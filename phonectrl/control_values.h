// The values the control's members send, worked out apart from sending them:
// the string arguments, the caller-ID text, the 0-32 level scale and the
// recording parameter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"

namespace mv::phonectrl {

// String arguments are taken as text of the session's code page, of at most
// 259 characters.
inline constexpr std::size_t kStringArgumentMax = 259;
std::string string_argument(BSTR s);

// The caller-ID text: the number; when the date or the name is not empty a
// bar, then the date when it is exactly 8 characters, then, when the name
// is not empty, a bar and the name. Each part at most 259 characters.
std::string caller_id_text(std::string_view number, std::string_view date, std::string_view name);

// A level of 0 to 32 for the device: 32 is 0xFFFF, anything else level *
// 2048. Nothing for a level outside 0-32.
std::optional<DWORD> device_level(LONG level);

// The recording command's parameter: format * 65536 + seconds. Nothing when
// the format is outside 0-4095 or the time outside 0-65535.
std::optional<DWORD> record_parameter(LONG format, LONG max_seconds);

}  // namespace mv::phonectrl
