#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/core/apc_queue.h"
#include "platform/core/session_wake.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/make_object.h"
#include "platform/kobj/process_identity.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {
namespace {

// The mutexes the calling thread owns. When the thread ends they are left
// abandoned, so that the next waiter is told (WAIT_ABANDONED).
struct OwnedMutexes {
    std::vector<std::shared_ptr<MutexObject>> list;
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

void forget_owned(MutexObject* m) {
    auto& list = t_owned.list;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [m](const std::shared_ptr<MutexObject>& p) { return p.get() == m; }),
               list.end());
}

}  // namespace

bool MutexObject::owner_gone(const MutexState& s) const {
    if (s.owner_tid == 0) return false;
    // A thread of this process that ends abandons its mutexes itself; a
    // process that died (killed, or ended without releasing) cannot, so its
    // liveness is checked.
    if (s.owner_pid == own_pid()) return false;
    return !process_alive(s.owner_pid, s.owner_start_time);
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
    t_owned.list.push_back(shared_from_this());
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

void MutexObject::adopt_initial_ownership() {
    t_owned.list.push_back(shared_from_this());
}

bool MutexObject::release() {
    MutexState& s = storage_.state();
    if (!owned_by(s, own_pid(), GetCurrentThreadId())) return false;
    if (--s.recursion == 0) {
        s.owner_tid = 0;
        s.owner_pid = 0;
        s.owner_start_time = 0;
        forget_owned(this);
    }
    return true;
}

void MutexObject::abandon(DWORD pid, DWORD tid) {
    MutexState& s = storage_.state();
    // A child made by fork() inherits the list but owns none of them.
    if (!owned_by(s, pid, tid)) return;
    s.owner_tid = 0;
    s.owner_pid = 0;
    s.owner_start_time = 0;
    s.recursion = 0;
    s.abandoned = 1;
}

void abandon_mutexes_of_current_thread() {
    std::vector<std::shared_ptr<MutexObject>> list = std::move(t_owned.list);
    t_owned.list.clear();
    if (list.empty()) return;
    DWORD pid = own_pid();
    DWORD tid = GetCurrentThreadId();
    {
        WaitLockGuard lock;
        for (auto& m : list) m->abandon(pid, tid);
    }
    wake_all();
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
    if (h != 0 && made_new && initial_owner) {
        DWORD error = GetLastError();
        made->adopt_initial_ownership();
        SetLastError(error);
    }
    return h;
}

HANDLE OpenMutex(DWORD, BOOL, LPCSTR name) {
    return make_object_handle<MutexObject>(name, ObjectKind::mutex, false, MutexState{},
                                           mutex_field);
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
    wake_all();
    return TRUE;
}
