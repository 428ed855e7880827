// The kernel objects behind event, mutex and semaphore handles. Each keeps
// its state record and its wake word either in process memory (unnamed) or
// in the named object's shared page (named_object_store.h); the methods are
// called with the session wait lock held, and whoever changes a state moves
// the object's word after letting the lock go.
#pragma once

#include <memory>
#include <string>

#include "platform/core/waitable.h"
#include "platform/kobj/named_object_store.h"
#include "platform/kobj/object_states.h"

namespace mv::platform {

// Where an object's state and its wake word live, and what keeps them there:
// process memory, or the named object's page.
template <class State>
class StateStorage {
  public:
    explicit StateStorage(const State& initial)
        : local_(std::make_unique<Local>(initial)),
          state_(&local_->state),
          word_(local_->word.ref()) {}
    StateStorage(State* shared, std::shared_ptr<NamedNode> node)
        : node_(std::move(node)), state_(shared), word_(shared_wake_word(&node_->record()->wake)) {}
    State& state() const { return *state_; }
    WakeWord word() const { return word_; }
    bool named() const { return node_ != nullptr; }

  private:
    struct Local {
        explicit Local(const State& s) : state(s) {}
        State state;
        LocalWakeWord word;
    };
    std::unique_ptr<Local> local_;
    std::shared_ptr<NamedNode> node_;
    State* state_;
    WakeWord word_;
};

class EventObject : public WaitableObject {
  public:
    explicit EventObject(StateStorage<EventState> storage) : storage_(std::move(storage)) {}
    const char* kind() const override { return "event"; }
    bool is_signalled(DWORD tid) override;
    DWORD acquire(DWORD tid) override;
    WakeWord wake_word() override { return storage_.word(); }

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
    WakeWord wake_word() override { return storage_.word(); }
    DWORD foreign_holder(std::uint64_t* start_time) override;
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
    WakeWord wake_word() override { return storage_.word(); }
    // Raises the count; ERROR_TOO_MANY_POSTS (count unchanged) past the
    // maximum.
    DWORD release(LONG amount, LONG* previous);

  private:
    StateStorage<SemaphoreState> storage_;
};

// Called when a thread ends (thread.cpp): every mutex it owns is left
// abandoned, and its waiters are woken.
void abandon_mutexes_of_current_thread();

}  // namespace mv::platform
