// Process and thread handles, and the reaper that sees processes end.
//
// One record per process that this process started or opened. The reaper
// thread watches the pidfd of every record that has not ended; when one
// becomes readable it collects the exit status (of a child) or just marks
// the end (of another process), closes the pidfd and wakes the record's
// waiters. A child is watched until it ends even when every handle to it
// is closed, so that no child is left unreaped.
//
// After fork the child process has no reaper thread: the first use there
// starts a new reaper with an empty set (the parent's children are not its
// own).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/waitable.h"

namespace mv::platform {

struct ProcessRecord {
    pid_t pid = 0;
    std::uint64_t start_time = 0;  // of the process, to tell a reused pid
    bool child = false;  // started here: the exit status can be collected
    bool self = false;   // the calling process itself: never ends while it looks
    std::mutex mutex;
    int pidfd = -1;                  // guarded by mutex; -1 once ended
    std::atomic<bool> ended{false};  // set after exit_code, with release order
    std::atomic<bool> code_known{false};
    DWORD exit_code = 0;  // written before ended
    std::atomic<bool> terminate_requested{false};
    DWORD terminate_code = 0;  // written before terminate_requested
    LocalWakeWord ended_word;  // moves once ended is set
};

// Starts watching a record that has a pidfd. Returns false when the reaper
// cannot watch it (the record is then left as it is).
bool reaper_watch(const std::shared_ptr<ProcessRecord>& record);

// A live record of a child started here with this pid, or null.
std::shared_ptr<ProcessRecord> find_live_child(pid_t pid);

class ProcessHandleObject : public ProcessObject {
  public:
    explicit ProcessHandleObject(std::shared_ptr<ProcessRecord> record)
        : record_(std::move(record)) {}
    const char* kind() const override { return "process"; }
    bool is_signalled(DWORD) override { return record_->ended.load(std::memory_order_acquire); }
    DWORD acquire(DWORD) override { return WAIT_OBJECT_0; }
    WakeWord wake_word() override { return record_->ended_word.ref(); }
    DWORD process_id() const override { return static_cast<DWORD>(record_->pid); }
    const std::shared_ptr<ProcessRecord>& record() const { return record_; }
    // A child that inherits the handle opens the same process ("<pid> <start>").
    bool prepare_inheritance(std::string* kind, std::string* data) override;

  private:
    std::shared_ptr<ProcessRecord> record_;
};

// The main thread of a started process; it ends with the process.
class ThreadHandleObject : public WaitableObject {
  public:
    explicit ThreadHandleObject(std::shared_ptr<ProcessRecord> record)
        : record_(std::move(record)) {}
    const char* kind() const override { return "thread"; }
    bool is_signalled(DWORD) override { return record_->ended.load(std::memory_order_acquire); }
    DWORD acquire(DWORD) override { return WAIT_OBJECT_0; }
    WakeWord wake_word() override { return record_->ended_word.ref(); }

  private:
    std::shared_ptr<ProcessRecord> record_;
};

}  // namespace mv::platform
