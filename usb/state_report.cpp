/*
 * Each public method locks mutex_ once and works on state_ inside it; those that send share
 * send_locked(), which expects the lock to be held.
 */
#include "usb/state_report.h"

namespace mv::kdxusb {

void StateReport::set_defaults() {
    std::lock_guard lock(mutex_);
    set_state_defaults(state_);
}

Report StateReport::snapshot() {
    std::lock_guard lock(mutex_);
    return state_;
}

// after_state_sent() runs even when the write fails, so the copy is in its after-send form either
// way.
bool StateReport::send_locked() {
    bool ok = device_.write_report(state_);
    after_state_sent(state_);
    return ok;
}

StateReport::CommandResult StateReport::command(DWORD command, DWORD data) {
    std::lock_guard lock(mutex_);
    // Only the state kind sends the kept copy; the other kind writes its own report under the same
    // lock, and none leaves written false.
    Encoded e = encode_command(state_, command, data);
    CommandResult result;
    result.kind = e.kind;
    result.reset_input = e.reset_input;
    if (e.kind == Encoded::Kind::state)
        result.written = send_locked();
    else if (e.kind == Encoded::Kind::other)
        result.written = device_.write_report(e.report);
    return result;
}

bool StateReport::change_and_send(const std::function<void(Report&)>& change) {
    std::lock_guard lock(mutex_);
    change(state_);
    return send_locked();
}

void StateReport::change(const std::function<void(Report&)>& change) {
    std::lock_guard lock(mutex_);
    change(state_);
}

bool StateReport::send() {
    std::lock_guard lock(mutex_);
    return send_locked();
}

}  // namespace mv::kdxusb
