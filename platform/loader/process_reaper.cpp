// The reaper thread of the process handles.
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <unordered_map>

#include "platform/loader/process_objects.h"

namespace mv::platform {
namespace {

// Lock order is mutex_ first, then a record's own mutex; finish lets go of mutex_ before it takes
// the record's. The maps hold shared pointers, so a watched record outlives the last handle to it.
class Reaper {
  public:
    // When epoll_create1 fails, epoll_ stays negative: start creates no thread and watch refuses
    // each record.
    Reaper() : owner_(getpid()), epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
    ~Reaper() {
        if (epoll_ >= 0) close(epoll_);
    }

    // Starts the thread; done once, by the reaper that was put in place.
    void start() {
        if (epoll_ >= 0) std::thread([this] { run(); }).detach();
    }

    pid_t owner() const { return owner_; }

    // A process that has already ended can wake the thread as soon as its pidfd is added. finish
    // then blocks on mutex_ until the map entries below are in place, so that early end is not
    // lost.
    bool watch(const std::shared_ptr<ProcessRecord>& record) {
        if (epoll_ < 0) return false;
        std::lock_guard lock(mutex_);
        std::lock_guard record_lock(record->mutex);
        if (record->pidfd < 0) return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = record->pidfd;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, record->pidfd, &ev) != 0) return false;
        watched_[record->pidfd] = record;
        if (record->child) children_[record->pid] = record;
        return true;
    }

    std::shared_ptr<ProcessRecord> live_child(pid_t pid) {
        std::lock_guard lock(mutex_);
        auto it = children_.find(pid);
        if (it == children_.end() || it->second->ended.load()) return nullptr;
        return it->second;
    }

  private:
    void run() {
        epoll_event events[16];
        for (;;) {
            int n = epoll_wait(epoll_, events, 16, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            for (int i = 0; i < n; ++i) finish(events[i].data.fd);
        }
    }

    // The process behind `fd` has ended: collect it and forget it.
    void finish(int fd) {
        // This copy keeps the record alive once both maps have dropped it.
        std::shared_ptr<ProcessRecord> record;
        {
            std::lock_guard lock(mutex_);
            auto it = watched_.find(fd);
            if (it == watched_.end()) return;
            record = it->second;
            watched_.erase(it);
            // Erased before waitid frees the pid: a new child given the same number cannot lose
            // its entry here.
            if (record->child) children_.erase(record->pid);
            epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        }
        std::lock_guard record_lock(record->mutex);
        if (record->child) {
            siginfo_t info{};
            int rc;
            do {
                rc = waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED);
            } while (rc != 0 && errno == EINTR);
            if (rc == 0) {
                if (info.si_code == CLD_EXITED) {
                    record->exit_code = static_cast<DWORD>(info.si_status);
                } else if (record->terminate_requested.load(std::memory_order_acquire)) {
                    record->exit_code = record->terminate_code;
                } else {
                    record->exit_code = 128u + static_cast<DWORD>(info.si_status);
                }
                record->code_known.store(true, std::memory_order_release);
            }
        }
        close(record->pidfd);
        record->pidfd = -1;
        // Stored after exit_code and before the wake: a reader that sees ended also sees the code,
        // and a woken waiter finds the record signalled.
        record->ended.store(true, std::memory_order_release);
        wake_word(record->ended_word.ref());
    }

    pid_t owner_;
    int epoll_;
    std::mutex mutex_;
    std::unordered_map<int, std::shared_ptr<ProcessRecord>> watched_;
    std::unordered_map<pid_t, std::shared_ptr<ProcessRecord>> children_;
};

std::atomic<Reaper*> g_reaper{nullptr};

// The reaper of this process, made on first use (and again in a forked
// child, where the parent's has no thread).
Reaper& reaper() {
    Reaper* r = g_reaper.load(std::memory_order_acquire);
    if (r && r->owner() == getpid()) return *r;
    auto* mine = new Reaper;
    for (;;) {
        // A failed exchange reloads r, so the check below looks at the current reaper. In a forked
        // child r starts as the parent's, whose owner differs, and is replaced.
        if (g_reaper.compare_exchange_weak(r, mine, std::memory_order_acq_rel)) {
            mine->start();
            return *mine;
        }
        if (r && r->owner() == getpid()) {
            delete mine;  // another thread made it first; its thread never started
            return *r;
        }
    }
}

}  // namespace

bool reaper_watch(const std::shared_ptr<ProcessRecord>& record) {
    return reaper().watch(record);
}

std::shared_ptr<ProcessRecord> find_live_child(pid_t pid) {
    return reaper().live_child(pid);
}

}  // namespace mv::platform
