/*
 * Builds the text an XPvError reports and gives each copy its own buffer, so that every object
 * frees just its own.
 */
#include "devapi/port_errors.h"

#include "devapi/memory_helpers.h"

namespace mv::pvdrv {

XPvError::XPvError(const char* class_name, const char* text, LONG code) : code_(code) {
    std::size_t size = str_length(class_name) + 2 + str_length(text) + 1;
    message_ = static_cast<char*>(mem_alloc(size));
    // A failed allocation leaves message_ null, which message() shows as an empty text; the code
    // is kept.
    if (!message_) return;
    str_copy(message_, size, class_name);
    str_append(message_, size, ": ");
    str_append(message_, size, text);
}

XPvError::XPvError(const XPvError& other)
    : message_(str_duplicate(other.message_)), code_(other.code_) {}

XPvError& XPvError::operator=(const XPvError& other) {
    if (this != &other) {
        mem_free(message_);
        message_ = str_duplicate(other.message_);
        code_ = other.code_;
    }
    return *this;
}

XPvError::~XPvError() {
    mem_free(message_);
}

}  // namespace mv::pvdrv
