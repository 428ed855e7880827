#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/apc_queue.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/sync_objects.h"
#include "platform/kobj/thread_object.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {
namespace {

// Threads get at least this much stack whatever they ask for: the system
// asks for as little as 4 KiB, which no Linux thread could run in.
constexpr size_t kMinStackBytes = 1u << 20;

// The calling thread's control block. For a thread not made by
// CreateThread it is made on first use and marked ended when the thread
// goes. After fork() the surviving thread has a new id and gets a new block.
struct CurrentThread {
    std::shared_ptr<ThreadControl> control;
    ~CurrentThread();
};
thread_local CurrentThread t_current;

void mark_ended(ThreadControl& control, DWORD exit_code) {
    abandon_mutexes_of_current_thread();
    if (!session_root_in_use()) {
        // The process let its session go (a test's root at exit): nobody
        // waits here any more, and taking the lock would make a session.
        control.ended = true;
        control.exit_code = exit_code;
        return;
    }
    WaitLockGuard lock;
    control.ended = true;
    control.exit_code = exit_code;
    // Woken under the lock: a waiter sees the end only after the unlock, and
    // after the unlock this thread touches nothing of the process any more,
    // so a process that exits as soon as its wait returns cannot pull
    // anything from under it.
    wake_word(control.ended_word.ref());
}

CurrentThread::~CurrentThread() {
    if (control && !control->created && control->tid == GetCurrentThreadId())
        mark_ended(*control, 0);
}

bool valid_priority(int p) {
    switch (p) {
        case THREAD_PRIORITY_IDLE:
        case THREAD_PRIORITY_LOWEST:
        case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL:
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            return true;
        default:
            return false;
    }
}

// Asks the scheduler for the nice value nearest to a priority, relative to
// the process's own. Raising needs a privilege the session may not have;
// the recorded priority is what GetThreadPriority answers either way.
void request_os_priority(DWORD tid, int priority) {
    static const int base = [] {
        errno = 0;
        int n = getpriority(PRIO_PROCESS, 0);
        return errno == 0 ? n : 0;
    }();
    int delta = priority == THREAD_PRIORITY_TIME_CRITICAL ? -15
                : priority == THREAD_PRIORITY_IDLE        ? 15
                                                          : -5 * priority;
    int nice_value = std::clamp(base + delta, -20, 19);
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value);
}

std::shared_ptr<ThreadControl> thread_control_of(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<ThreadObject>(lookup_object(handle));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object->control();
}

// Ends the thread's bookkeeping however the thread leaves thread_main:
// returning, or unwound by TerminateThread.
struct ThreadExit {
    ThreadControl& control;
    bool returned = false;
    DWORD code = 0;
    ~ThreadExit() { mark_ended(control, returned ? code : control.terminate_code.load()); }
};

extern "C" void* thread_main(void* arg) {
    std::shared_ptr<ThreadControl> control(
        std::move(*static_cast<std::shared_ptr<ThreadControl>*>(arg)));
    delete static_cast<std::shared_ptr<ThreadControl>*>(arg);
    t_current.control = control;
    register_apc_thread();
    {
        std::unique_lock lock(control->start_mutex);
        control->tid = GetCurrentThreadId();
        control->tid_known = true;
        control->start_cv.notify_all();
        control->start_cv.wait(lock, [&] {
            return control->suspend_count == 0 || control->terminate_requested.load();
        });
    }
    ThreadExit exit{*control};
    if (control->terminate_requested) return nullptr;
    // APCs queued while the thread was suspended run before its routine.
    run_pending_apcs();
    exit.code = control->start(control->param);
    exit.returned = true;
    return nullptr;
}

}  // namespace

std::shared_ptr<ThreadControl> current_thread_control() {
    DWORD tid = GetCurrentThreadId();
    if (!t_current.control || t_current.control->tid != tid) {
        auto control = std::make_shared<ThreadControl>();
        control->tid = tid;
        control->tid_known = true;
        t_current.control = std::move(control);
        register_apc_thread();
    }
    return t_current.control;
}

std::shared_ptr<KernelObject> lookup_object(HANDLE handle) {
    if (handle == kCurrentThreadPseudoHandle)
        return std::make_shared<ThreadObject>(current_thread_control());
    return handle_lookup(handle);
}

void check_thread_termination() {
    const auto& control = t_current.control;
    if (control && control->created && control->terminate_requested.load() &&
        control->tid == GetCurrentThreadId())
        pthread_exit(nullptr);
}

}  // namespace mv::platform

using namespace mv::platform;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, LPDWORD thread_id) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto control = std::make_shared<ThreadControl>();
    control->created = true;
    control->start = start;
    control->param = param;
    control->suspend_count = (flags & CREATE_SUSPENDED) ? 1 : 0;
    auto object = std::make_shared<ThreadObject>(control);
    HANDLE handle = handle_insert(object);
    if (handle == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) pthread_attr_setstacksize(&attr, std::max(stack_size, kMinStackBytes));
    auto* arg = new std::shared_ptr<ThreadControl>(control);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, thread_main, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        handle_remove(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    {
        // The id is known (and APCs can be queued) before CreateThread
        // returns, even for a suspended thread.
        std::unique_lock lock(control->start_mutex);
        control->start_cv.wait(lock, [&] { return control->tid_known; });
    }
    if (thread_id) *thread_id = control->tid;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

DWORD ResumeThread(HANDLE thread) {
    auto control = thread_control_of(thread);
    if (!control) return static_cast<DWORD>(-1);
    std::lock_guard lock(control->start_mutex);
    DWORD previous = control->suspend_count;
    if (previous > 0 && --control->suspend_count == 0) control->start_cv.notify_all();
    return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    auto control = thread_control_of(thread);
    if (!control) return FALSE;
    if (!valid_priority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    control->priority = priority;
    request_os_priority(control->tid, priority);
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    auto control = thread_control_of(thread);
    if (!control) return THREAD_PRIORITY_ERROR_RETURN;
    return control->priority;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
    auto control = thread_control_of(thread);
    if (!control) return FALSE;
    if (exit_code == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WaitLockGuard lock;
    *exit_code = control->ended ? control->exit_code : STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateThread(HANDLE thread, DWORD exit_code) {
    auto control = thread_control_of(thread);
    if (!control) return FALSE;
    if (!control->created) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard lock(control->start_mutex);
        if (!control->terminate_requested) {
            control->terminate_code = exit_code;
            control->terminate_requested = true;
        }
        control->start_cv.notify_all();
    }
    alert_thread(control->tid);
    check_thread_termination();
    return TRUE;
}

HANDLE GetCurrentThread() {
    return kCurrentThreadPseudoHandle;
}
HANDLE GetCurrentProcess() {
    return kCurrentProcessPseudoHandle;
}

DWORD QueueUserAPC(PAPCFUNC fn, HANDLE thread, ULONG_PTR data) {
    if (fn == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto control = thread_control_of(thread);
    if (!control) return 0;
    bool ended = false;
    {
        mv::platform::WaitLockGuard lock;
        ended = control->ended;
    }
    // A thread that has ended may still hold its APC queue for a moment
    // while it unwinds; it will never run what is queued now.
    if (ended || !queue_apc(control->tid, [fn, data] { fn(data); })) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return 1;
}
