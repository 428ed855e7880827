// Threads as kernel objects: the control block shared by a thread and every
// handle to it, and the lookup that turns the GetCurrentThread() pseudo
// handle into a handle-like object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/core/waitable.h"
#include "platform/kobj/kernel_objects.h"

namespace mv::platform {

inline constexpr HANDLE kCurrentProcessPseudoHandle = 0xFFFFFFFFu;
inline constexpr HANDLE kCurrentThreadPseudoHandle = 0xFFFFFFFEu;

struct ThreadControl {
    DWORD tid = 0;
    // Made by CreateThread (only those can be ended by TerminateThread); a
    // control for any other thread is made when it first asks for itself.
    bool created = false;
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};

    // Under the wait lock.
    bool ended = false;
    DWORD exit_code = STILL_ACTIVE;
    // Moves when the thread has ended.
    LocalWakeWord ended_word;

    // Start-up handshake and suspension (CreateThread, ResumeThread).
    std::mutex start_mutex;
    std::condition_variable start_cv;
    bool tid_known = false;
    DWORD suspend_count = 0;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID param = nullptr;

    std::atomic<bool> terminate_requested{false};
    std::atomic<DWORD> terminate_code{0};
};

class ThreadObject : public WaitableObject {
  public:
    explicit ThreadObject(std::shared_ptr<ThreadControl> control) : control_(std::move(control)) {}
    const char* kind() const override { return "thread"; }
    bool is_signalled(DWORD) override { return control_->ended; }
    DWORD acquire(DWORD) override { return WAIT_OBJECT_0; }
    WakeWord wake_word() override { return control_->ended_word.ref(); }
    const std::shared_ptr<ThreadControl>& control() const { return control_; }

  private:
    std::shared_ptr<ThreadControl> control_;
};

// The object behind a handle, with GetCurrentThread() standing for the
// calling thread. Null with ERROR_INVALID_HANDLE.
std::shared_ptr<KernelObject> lookup_object(HANDLE handle);

// The calling thread's control block.
std::shared_ptr<ThreadControl> current_thread_control();

// Ends the calling thread here when TerminateThread was asked for it. Called
// by the waits and sleeps, outside the wait lock.
void check_thread_termination();

}  // namespace mv::platform
