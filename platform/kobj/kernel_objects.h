// Kernel objects: events, mutexes, semaphores, critical sections, threads,
// waits, sleeps and interlocked operations.
//
// Named events, mutexes, semaphores and mappings (file_mapping.h) share one
// namespace per session and are opened by name from any process of it:
// Create* of an existing name opens it and sets ERROR_ALREADY_EXISTS (its
// other arguments are then ignored; CreateMutex does not take ownership),
// else the last error is 0; Open* of a missing name fails with
// ERROR_FILE_NOT_FOUND; a name held by another kind fails with
// ERROR_INVALID_HANDLE. "Global\" and "Local\" name the same namespace;
// names are case-sensitive, at most MAX_PATH characters. A named object
// lives until its last handle (and view) anywhere in the session is gone; the
// references of a process that died are dropped when the name is next used.
// Unnamed objects belong to the process that made them.
//
// Waits: every waitable object is a WaitableObject (core/waitable.h); the
// wait loop and the rule other facilities follow are in wait_objects.h and
// wait_lock.h. Time-outs are in milliseconds of the monotonic clock.
#pragma once

#include "platform/core/apc_queue.h"  // GetCurrentThreadId, GetCurrentProcessId
#include "platform/core/waitable.h"
#include "platform/core/win_types.h"

// Access rights for the Open* functions (accepted and ignored beyond the
// same-user rule).
inline constexpr DWORD SYNCHRONIZE = 0x00100000u;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002u;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003u;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001u;
inline constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003u;

// Events. Name null: unnamed. Create of an existing name opens it and sets
// ERROR_ALREADY_EXISTS; Open of a missing name fails with
// ERROR_FILE_NOT_FOUND.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manual_reset, BOOL initial_state, LPCSTR name);
HANDLE OpenEvent(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);

// Mutexes. Ownership is recursive by thread; ReleaseMutex by a thread that
// does not own it fails with ERROR_NOT_OWNER. A holder that ends (its thread,
// or its process, killed or not) leaves the mutex abandoned: the next waiter
// takes it with WAIT_ABANDONED. Ownership does not keep a mutex alive.
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initial_owner, LPCSTR name);
HANDLE OpenMutex(DWORD access, BOOL inherit, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Semaphores. A release past the maximum fails with ERROR_TOO_MANY_POSTS and
// changes nothing.
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initial, LONG maximum, LPCSTR name);
HANDLE OpenSemaphore(DWORD access, BOOL inherit, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release, LONG* previous);

// Waits. Wait-any returns WAIT_OBJECT_0 + the lowest signalled index and
// acquires only that object; wait-all acquires all of them at once. A mutex
// taken from a holder that died gives WAIT_ABANDONED_0 + its index. An
// alertable wait (and SleepEx) runs the thread's queued APCs and returns
// WAIT_IO_COMPLETION when no object satisfied it first.
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD timeout_ms, BOOL alertable);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                               BOOL alertable);
void Sleep(DWORD ms);
DWORD SleepEx(DWORD ms, BOOL alertable);

// Critical sections (process-local, recursive). Leaving one that the calling
// thread does not hold does nothing.
struct CRITICAL_SECTION {
    void* impl;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

// Threads. The thread handle is signalled when the thread ends, after the
// mutexes it owned were left abandoned. The priority is recorded (and asked of
// the scheduler as far as the session's rights allow); GetThreadPriority
// answers the recorded one. TerminateThread ends a thread made by
// CreateThread at its next wait or sleep (at once when it is the caller), with
// the given exit code; other threads it refuses with ERROR_ACCESS_DENIED.
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004u;
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;
inline constexpr DWORD STILL_ACTIVE = 259;
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, size_t stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, LPDWORD thread_id);
DWORD ResumeThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
BOOL TerminateThread(HANDLE thread, DWORD exit_code);
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
using PAPCFUNC = void (*)(ULONG_PTR);
DWORD QueueUserAPC(PAPCFUNC fn, HANDLE thread, ULONG_PTR data);

// DuplicateHandle. GetCurrentProcess() is the pseudo-handle 0xFFFFFFFF and
// GetCurrentThread() 0xFFFFFFFE. Within the process every kernel object can be
// duplicated (the copy names the same object; a duplicated GetCurrentThread()
// is a real handle to the calling thread). Into another process (a
// ProcessObject handle as target) the object's duplicate_into_process makes
// the copy; objects that cannot cross fail with ERROR_NOT_SUPPORTED. Handles
// of another process cannot be the source. DUPLICATE_CLOSE_SOURCE closes the
// source even when the copy fails.
inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1u;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2u;
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);

// Interlocked operations; they work on memory shared between processes. The
// target must be 4-byte aligned. Increment, Decrement answer the new value;
// Exchange, ExchangeAdd, CompareExchange the old one.
LONG InterlockedIncrement(volatile LONG* target);
LONG InterlockedDecrement(volatile LONG* target);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
