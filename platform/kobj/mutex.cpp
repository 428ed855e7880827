#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/apc_queue.h"
#include "platform/core/session_root.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/make_object.h"
#include "platform/kobj/process_identity.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {
namespace {

// The mutexes the calling thread owns. When the thread ends they are left
// abandoned, so that the next waiter is told (WAIT_ABANDONED). Ownership
// does not keep a mutex alive: it goes with its last handle, as on Windows.
// A named one whose handles here were all closed while others elsewhere
// still hold it is found again by name.
struct OwnedMutex {
    std::weak_ptr<MutexObject> object;
    const MutexObject* identity;
    std::string name;  // empty for an unnamed mutex
};
struct OwnedMutexes {
    std::vector<OwnedMutex> list;
    ~OwnedMutexes() { abandon_mutexes_of_current_thread(); }
};
thread_local OwnedMutexes t_owned;

DWORD own_pid() {
    return static_cast<DWORD>(getpid());
}

MutexState& mutex_field(NamedRecord& rec) {
    return rec.object.mutex;
}

bool owned_by(const MutexState& s, DWORD pid, DWORD tid) {
    return s.owner_tid != 0 && s.owner_tid == tid && s.owner_pid == pid;
}

// Drops the entries of a mutex released for good, through whichever handle.
void forget_owned(const MutexObject* m, const std::string& name) {
    auto& list = t_owned.list;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const OwnedMutex& o) {
                                  return o.identity == m || (!name.empty() && o.name == name);
                              }),
               list.end());
}

void abandon_state(MutexState& s, DWORD pid, DWORD tid) {
    // A child made by fork() inherits the list but owns none of them.
    if (!owned_by(s, pid, tid)) return;
    s.owner_tid = 0;
    s.owner_pid = 0;
    s.owner_start_time = 0;
    s.recursion = 0;
    s.abandoned = 1;
}

// Records the name on the object behind a fresh handle (last error kept).
void name_mutex(const std::shared_ptr<MutexObject>& m, LPCSTR name) {
    DWORD error = GetLastError();
    m->set_name(name);
    SetLastError(error);
}

}  // namespace

void MutexObject::set_name(LPCSTR name) {
    DWORD error = 0;
    if (name && *name) normalise_object_name(name, name_, error);
}

bool MutexObject::owner_gone(const MutexState& s) const {
    if (s.owner_tid == 0) return false;
    // A thread of this process that ends abandons its mutexes itself; a
    // process that died (killed, or ended without releasing) cannot, so its
    // liveness is checked.
    if (s.owner_pid == own_pid()) return false;
    return !process_alive(s.owner_pid, s.owner_start_time);
}

DWORD MutexObject::foreign_holder(std::uint64_t* start_time) {
    const MutexState& s = storage_.state();
    if (s.owner_tid == 0 || s.owner_pid == own_pid()) return 0;
    *start_time = s.owner_start_time;
    return s.owner_pid;
}

bool MutexObject::is_signalled(DWORD tid) {
    const MutexState& s = storage_.state();
    return s.owner_tid == 0 || owned_by(s, own_pid(), tid) || owner_gone(s);
}

DWORD MutexObject::acquire(DWORD tid) {
    MutexState& s = storage_.state();
    DWORD pid = own_pid();
    if (owned_by(s, pid, tid)) {
        ++s.recursion;
        return WAIT_OBJECT_0;
    }
    bool abandoned = s.abandoned != 0 || owner_gone(s);
    s.owner_tid = tid;
    s.owner_pid = pid;
    s.owner_start_time = own_start_time();
    s.recursion = 1;
    s.abandoned = 0;
    adopt_initial_ownership();
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

void MutexObject::adopt_initial_ownership() {
    t_owned.list.push_back(OwnedMutex{weak_from_this(), this, name_});
}

bool MutexObject::release() {
    MutexState& s = storage_.state();
    if (!owned_by(s, own_pid(), GetCurrentThreadId())) return false;
    if (--s.recursion == 0) {
        s.owner_tid = 0;
        s.owner_pid = 0;
        s.owner_start_time = 0;
        forget_owned(this, name_);
    }
    return true;
}

void MutexObject::abandon(DWORD pid, DWORD tid) {
    abandon_state(storage_.state(), pid, tid);
}

void abandon_mutexes_of_current_thread() {
    std::vector<OwnedMutex> list = std::move(t_owned.list);
    t_owned.list.clear();
    // A process that let its session go (a test's root at exit) has nobody
    // left to tell; looking the names up would make a session.
    if (list.empty() || !session_root_in_use()) return;
    DWORD pid = own_pid();
    DWORD tid = GetCurrentThreadId();
    // What is woken is kept alive until it has been.
    std::vector<std::shared_ptr<MutexObject>> objects;
    std::vector<std::shared_ptr<NamedNode>> nodes;
    {
        WaitLockGuard lock;
        for (OwnedMutex& o : list) {
            if (auto m = o.object.lock()) {
                m->abandon(pid, tid);
                objects.push_back(std::move(m));
            } else if (!o.name.empty()) {
                NamedOpenResult r =
                    open_named_object(o.name.c_str(), ObjectKind::mutex, false, 0, {});
                if (r.node) {
                    abandon_state(r.node->record()->object.mutex, pid, tid);
                    nodes.push_back(std::move(r.node));
                }
            }
        }
    }
    for (auto& m : objects) wake_word(m->wake_word());
    for (auto& n : nodes) wake_word(shared_wake_word(&n->record()->wake));
}

}  // namespace mv::platform

using namespace mv::platform;

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
    MutexState initial{};
    if (initial_owner) {
        // Taken only when the mutex is made new: the owner of an existing
        // one keeps it.
        initial.owner_tid = GetCurrentThreadId();
        initial.owner_pid = static_cast<DWORD>(getpid());
        initial.owner_start_time = own_start_time();
        initial.recursion = 1;
    }
    std::shared_ptr<MutexObject> made;
    bool made_new = false;
    HANDLE h = make_object_handle<MutexObject>(name, ObjectKind::mutex, true, initial, mutex_field,
                                               &made, &made_new);
    if (h != 0) {
        name_mutex(made, name);
        if (made_new && initial_owner) made->adopt_initial_ownership();
    }
    return h;
}

HANDLE OpenMutex(DWORD, BOOL, LPCSTR name) {
    std::shared_ptr<MutexObject> made;
    HANDLE h = make_object_handle<MutexObject>(name, ObjectKind::mutex, false, MutexState{},
                                               mutex_field, &made);
    if (h != 0) name_mutex(made, name);
    return h;
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = handle_lookup_as<MutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    bool released;
    {
        WaitLockGuard lock;
        released = object->release();
    }
    if (!released) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    wake_word(object->wake_word());
    return TRUE;
}
