// The caller-ID display text of window-mode delivery: one line built from a
// caller-ID message (the parameter stream the device received from the line),
// "name ; number ; DD/MM hh:mm ; VM On".
//
// A name or number that is an absence reason shows as "Out Of Area" or
// "Private", the name in brackets; a message with nothing to show and no
// message-waiting parameter gives " ; Unknown". The walk is the system's
// caller-ID walker (devapi/caller_id_walker.h), which never reads past the
// message.
//
// Pure and thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

// The display buffer of window mode holds 255 characters; the text is cut to
// them.
inline constexpr std::size_t kDisplayTextMax = 255;

std::string caller_id_display_text(const BYTE* message, std::size_t length);

}  // namespace mv::kdxusb
