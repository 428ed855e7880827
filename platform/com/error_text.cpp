// The calling thread's error text.
#include "platform/com/error_text.h"

namespace mv::com {
namespace {

thread_local std::string t_text;

}  // namespace

void set_error_text(const std::string& text) {
    t_text = text;
}

std::string error_text() {
    return t_text;
}

void clear_error_text() {
    t_text.clear();
}

}  // namespace mv::com
