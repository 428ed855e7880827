// The wizard's log text for a caller-ID long event: the number and name of a
// parameter stream (single- or multiple-message format), or the visual
// message-waiting state when the stream carries nothing else.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/win_types.h"

namespace mv::vetwiz {

// Fields longer than this are cut.
inline constexpr std::size_t kCallerIdFieldMax = 39;

// Reads `length` bytes of `data` (never written; a null `data` reads as no
// bytes) and answers "Caller-ID: Name=[..] Phone=[..]", or the message-waiting
// text alone when name and number are empty and the stream set it.
std::string caller_id_text(const BYTE* data, std::size_t length);

}  // namespace mv::vetwiz
