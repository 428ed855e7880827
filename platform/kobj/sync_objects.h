// The kernel objects behind event, mutex and semaphore handles. Each keeps
// its state record either in process memory (unnamed) or in the named
// object's shared page (named_object_store.h); the methods are called with
// the session wait lock held.
#pragma once

#include <memory>
#include <string>

#include "platform/core/waitable.h"
#include "platform/kobj/named_object_store.h"
#include "platform/kobj/object_states.h"

namespace mv::platform {

// Where an object's state lives and what keeps it there.
template <class State>
class StateStorage {
  public:
    explicit StateStorage(const State& initial)
        : local_(std::make_unique<State>(initial)), state_(local_.get()) {}
    StateStorage(State* shared, std::shared_ptr<NamedNode> node)
        : node_(std::move(node)), state_(shared) {}
    State& state() const { return *state_; }
    bool named() const { return node_ != nullptr; }

  private:
    std::unique_ptr<State> local_;
    std::shared_ptr<NamedNode> node_;
    State* state_;
};

class EventObject : public WaitableObject {
  public:
    explicit EventObject(StateStorage<EventState> storage) : storage_(std::move(storage)) {}
    const char* kind() const override { return "event"; }
    bool is_signalled(DWORD tid) override;
    DWORD acquire(DWORD tid) override;

    // PulseEvent support for the wait functions: the generation a waiter
    // sees when it starts, whether a pulse since then is its to take, and
    // taking it.
    std::uint32_t pulse_generation() const { return storage_.state().pulse_generation; }
    bool pulse_available(std::uint32_t seen) const;
    void take_pulse();

    void set();
    void reset();
    void pulse();

  private:
    StateStorage<EventState> storage_;
};

class MutexObject : public WaitableObject, public std::enable_shared_from_this<MutexObject> {
  public:
    explicit MutexObject(StateStorage<MutexState> storage) : storage_(std::move(storage)) {}
    const char* kind() const override { return "mutex"; }
    bool is_signalled(DWORD tid) override;
    DWORD acquire(DWORD tid) override;
    // Makes the calling thread the owner of a mutex created owned.
    void adopt_initial_ownership();
    // FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
    bool release();
    // The owning thread ended without releasing it.
    void abandon(DWORD pid, DWORD tid);
    // The session-wide name it was made or opened by (none for unnamed).
    void set_name(LPCSTR name);

  private:
    bool owner_gone(const MutexState& s) const;
    StateStorage<MutexState> storage_;
    std::string name_;
};

class SemaphoreObject : public WaitableObject {
  public:
    explicit SemaphoreObject(StateStorage<SemaphoreState> storage) : storage_(std::move(storage)) {}
    const char* kind() const override { return "semaphore"; }
    bool is_signalled(DWORD tid) override { return storage_.state().count > 0; }
    DWORD acquire(DWORD tid) override;
    // Raises the count; ERROR_TOO_MANY_POSTS (count unchanged) past the
    // maximum.
    DWORD release(LONG amount, LONG* previous);

  private:
    StateStorage<SemaphoreState> storage_;
};

// Called when a thread ends (thread.cpp): every mutex it owns is left
// abandoned.
void abandon_mutexes_of_current_thread();

}  // namespace mv::platform
