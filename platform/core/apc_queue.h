// Asynchronous procedure calls: work queued to one thread of the process and
// run by that thread when it enters an alertable wait (SleepEx, the *Ex wait
// functions with bAlertable TRUE). I/O completion routines are delivered this
// way, on the thread that issued the request.
#pragma once

#include <functional>

#include "platform/core/wake_word.h"
#include "platform/core/win_types.h"

namespace mv::platform {

// Queues `fn` to thread `thread_id` of this process and wakes it. Returns
// false when that thread is gone or never registered.
bool queue_apc(DWORD thread_id, std::function<void()> fn);

// Makes sure the calling thread can receive APCs (done by any call that will
// later deliver a completion routine to it).
void register_apc_thread();

// Runs the calling thread's queued APCs; returns how many ran.
int run_pending_apcs();

// True when the calling thread has APCs waiting.
bool apcs_pending();

// The calling thread's alert word, which every wait of the thread watches:
// it moves when an APC is queued to the thread and when the thread is asked
// to end (registering the thread as register_apc_thread does).
WakeWord current_thread_alert_word();
// Moves the alert word of thread `thread_id` of this process (nothing when
// that thread never registered).
void alert_thread(DWORD thread_id);

}  // namespace mv::platform

// The calling thread's id (the Linux thread id) and the process id.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
