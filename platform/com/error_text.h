// The error information of a failed call: the text an object gives with a
// failure result, kept for the calling thread until the next failure that
// gives one, where a host reads it.
#pragma once

#include <string>

namespace mv::com {

void set_error_text(const std::string& text);
// The text of the thread's last failure; empty when none gave one.
std::string error_text();
void clear_error_text();

}  // namespace mv::com
