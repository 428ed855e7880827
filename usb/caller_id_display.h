// The caller-ID display text of window-mode delivery: one line built from a
// caller-ID message (the parameter stream the device received from the line),
// "name ; number ; DD/MM hh:mm ; VM On".
//
// A name or number that is an absence reason shows as "Out Of Area" or
// "Private", the name in brackets; a message with nothing to show and no
// message-waiting parameter gives " ; Unknown".
//
// The display reads the message by its own rules, which are not those of the
// translation export (devapi/caller_id_walker.h): a parameter whose length
// runs past the end of the message is cut to the end and keeps what it has;
// a date parameter shows its part (" ; " and the date) whenever it occurs,
// even when its value is not the eight characters of a date; texts are not
// cut below the display's 255 characters. It never reads past the message
// and never writes into it.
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
