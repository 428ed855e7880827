/*
 * Keeps the keyed characters and the two flags that control a redial, all under one mutex. Keys
 * fill the text, arm() readies it, and begin_replay() hands out a copy and blocks collecting. Each
 * replay that was started needs end_replay(), or no later key is kept.
 */
#include "hidden/binding/redial_buffer.h"

namespace mv::hidden {

char RedialBuffer::digit_char(DWORD digit) {
    if (digit == 14) return '*';
    if (digit == 15) return '#';
    return static_cast<char>('0' + (digit & 0x0F));
}

DWORD RedialBuffer::digit_value(char c) {
    if (c == '#') return 15;
    if (c == '*') return 14;
    // The inverse of digit_char for 0 to 15; kSendKey gives 35, which is no digit.
    return static_cast<DWORD>(static_cast<unsigned char>(c) - '0') & 0xFF;
}

// The caller must already hold the mutex, which cannot be locked twice by one thread.
void RedialBuffer::append(char c) {
    if (!replaying_ && text_.size() < kMaxCharacters) text_.push_back(c);
}

void RedialBuffer::key_digit(DWORD digit) {
    std::lock_guard lock(mutex_);
    if (replaying_) return;
    armed_ = false;
    append(digit_char(digit));
}

void RedialBuffer::key_send() {
    std::lock_guard lock(mutex_);
    append(kSendKey);
}

void RedialBuffer::arm() {
    std::lock_guard lock(mutex_);
    if (!text_.empty()) armed_ = true;
}

void RedialBuffer::disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
}

void RedialBuffer::clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
}

bool RedialBuffer::armed() const {
    std::lock_guard lock(mutex_);
    return armed_;
}

std::string RedialBuffer::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

std::string RedialBuffer::begin_replay() {
    std::lock_guard lock(mutex_);
    if (!armed_ || replaying_) return {};
    armed_ = false;
    replaying_ = true;
    return text_;
}

void RedialBuffer::end_replay() {
    std::lock_guard lock(mutex_);
    replaying_ = false;
    armed_ = false;
}

}  // namespace mv::hidden
