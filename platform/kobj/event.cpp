/*
 * Implements auto-reset and manual-reset events on an EventState reached through storage_.
 * SetEvent, ResetEvent and PulseEvent go through change_event, which alters the state under the
 * wait lock and then wakes waiters where needed. The waiting side asks is_signalled or
 * pulse_available, and takes what it found with acquire or take_pulse.
 */
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/make_object.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {

bool EventObject::is_signalled(DWORD) {
    return storage_.state().signalled != 0;
}

// An auto-reset event gives its signal to one waiter by clearing it here; a manual-reset event
// stays signalled until reset.
DWORD EventObject::acquire(DWORD) {
    EventState& s = storage_.state();
    if (!s.manual_reset) s.signalled = 0;
    return WAIT_OBJECT_0;
}

// With seen 4, a pulse raises the generation to 5 and the caller may pass. On an auto-reset event
// the first take_pulse clears pulse_left, so a second caller with seen 4 gets false.
bool EventObject::pulse_available(std::uint32_t seen) const {
    const EventState& s = storage_.state();
    return s.pulse_generation != seen && (s.manual_reset || s.pulse_left);
}

void EventObject::take_pulse() {
    EventState& s = storage_.state();
    if (!s.manual_reset) s.pulse_left = 0;
}

void EventObject::set() {
    storage_.state().signalled = 1;
}
void EventObject::reset() {
    storage_.state().signalled = 0;
}

void EventObject::pulse() {
    // Releases the threads waiting now (one of them for an auto-reset event)
    // and leaves the event reset; with nobody waiting it only resets.
    EventState& s = storage_.state();
    ++s.pulse_generation;
    s.pulse_left = 1;
    s.signalled = 0;
}

namespace {

EventState& event_field(NamedRecord& rec) {
    return rec.object.event;
}

template <class Op>
BOOL change_event(HANDLE handle, Op op, bool wakes) {
    auto event = handle_lookup_as<EventObject>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        WaitLockGuard lock;
        op(*event);
    }
    // The wake comes after the lock is released, so woken threads do not run straight into it.
    if (wakes) wake_word(event->wake_word());
    return TRUE;
}

}  // namespace
}  // namespace mv::platform

using namespace mv::platform;

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    EventState initial{manual_reset ? 1u : 0u, initial_state ? 1u : 0u, 0, 0};
    return make_object_handle<EventObject>(name, ObjectKind::event, true, initial, event_field);
}

HANDLE OpenEvent(DWORD, BOOL, LPCSTR name) {
    return make_object_handle<EventObject>(name, ObjectKind::event, false, EventState{},
                                           event_field);
}

BOOL SetEvent(HANDLE event) {
    return change_event(
        event, [](EventObject& e) { e.set(); }, true);
}

BOOL ResetEvent(HANDLE event) {
    return change_event(
        event, [](EventObject& e) { e.reset(); }, false);
}

BOOL PulseEvent(HANDLE event) {
    return change_event(
        event, [](EventObject& e) { e.pulse(); }, true);
}
