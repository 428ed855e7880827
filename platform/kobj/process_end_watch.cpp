/*
 * Wakes a waiter when another process ends. Each ProcessEndWatch registers its word with the one
 * Watcher of this process, which keeps a pidfd per watched process in an epoll set. A detached
 * thread sleeps on that set and moves the words of a process whose pidfd turns readable. Callers
 * and that thread share the process table under one mutex, and dropping the last watch on a
 * process closes its pidfd.
 */
#include "platform/kobj/process_end_watch.h"

#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kobj/process_identity.h"

namespace mv::platform {
namespace {

class Watcher {
  public:
    Watcher() : owner_(getpid()), epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
    // Only a watcher whose thread never started is deleted.
    ~Watcher() {
        if (epoll_ >= 0) close(epoll_);
    }

    pid_t owner() const { return owner_; }
    void start() {
        // The detached thread uses this object for as long as it runs, so a started watcher has to
        // stay allocated.
        if (epoll_ >= 0) std::thread([this] { run(); }).detach();
    }

    // Returns the id that remove() takes, or 0 when the word was moved at once and no watch was
    // kept.
    std::uint64_t add(DWORD pid, std::uint64_t start_time, WakeWord word) {
        std::lock_guard lock(mutex_);
        Process* p = find(pid, start_time);
        if (!p) {
            const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
            // Opened after the look at the start time would race with the pid's
            // reuse; opened first, the look confirms it is the same process.
            if (fd < 0 || epoll_ < 0 || !process_alive(pid, start_time)) {
                if (fd >= 0) close(fd);
                wake_word(word);
                return 0;
            }
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
                close(fd);
                wake_word(word);
                return 0;
            }
            p = &processes_[fd];
            p->pid = pid;
            p->start_time = start_time;
        }
        // An ended process keeps its entry while an older watch on it remains, and no further
        // event comes for it, so the word is moved here.
        if (p->ended) {
            wake_word(word);
            return 0;
        }
        // Ids count from 1, which leaves 0 free to mean no watch.
        const std::uint64_t id = ++next_id_;
        p->words.push_back({id, word});
        return id;
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        for (auto it = processes_.begin(); it != processes_.end(); ++it) {
            auto& words = it->second.words;
            for (auto w = words.begin(); w != words.end(); ++w) {
                if (w->first != id) continue;
                words.erase(w);
                if (words.empty()) {
                    // run() has already taken the pidfd of an ended process out of the set.
                    if (!it->second.ended) epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
                    close(it->first);
                    processes_.erase(it);
                }
                return;
            }
        }
    }

  private:
    struct Process {
        DWORD pid = 0;
        std::uint64_t start_time = 0;
        bool ended = false;
        std::vector<std::pair<std::uint64_t, WakeWord>> words;
    };

    Process* find(DWORD pid, std::uint64_t start_time) {
        for (auto& [fd, p] : processes_)
            if (p.pid == pid && p.start_time == start_time) return &p;
        return nullptr;
    }

    void run() {
        epoll_event events[16];
        for (;;) {
            // Takes up to 16 events at a time; if 20 processes have ended, the 4 left over are
            // still readable and come with the next call.
            const int n = epoll_wait(epoll_, events, 16, -1);
            if (n < 0 && errno != EINTR) return;
            std::lock_guard lock(mutex_);
            for (int i = 0; i < n; ++i) {
                auto it = processes_.find(events[i].data.fd);
                // The last watch may have gone between epoll_wait returning and the lock being
                // taken.
                if (it == processes_.end() || it->second.ended) continue;
                // Its pidfd stays readable: it leaves the set, and the entry
                // stays until its last watch goes.
                epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
                it->second.ended = true;
                // Moved under the mutex that remove() also takes, so remove() cannot return while
                // one of its words is being moved.
                for (auto& [id, word] : it->second.words) wake_word(word);
            }
        }
    }

    const pid_t owner_;
    const int epoll_;
    std::mutex mutex_;
    std::map<int, Process> processes_;  // by pidfd
    std::uint64_t next_id_ = 0;
};

std::atomic<Watcher*> g_watcher{nullptr};

// The watcher of this process, made on first use (and again in a forked
// child, which has no thread of its parent's).
Watcher& watcher() {
    Watcher* w = g_watcher.load(std::memory_order_acquire);
    if (w && w->owner() == getpid()) return *w;
    auto* mine = new Watcher;
    for (;;) {
        // A failed exchange reloads w, and the weak form may fail with nothing changed, so the
        // owner is checked again before the next try.
        if (g_watcher.compare_exchange_weak(w, mine, std::memory_order_acq_rel)) {
            // Started only once published: the loser of a race has no thread and can be deleted.
            mine->start();
            return *mine;
        }
        if (w && w->owner() == getpid()) {
            delete mine;
            return *w;
        }
    }
}

}  // namespace

ProcessEndWatch::ProcessEndWatch(DWORD pid, std::uint64_t start_time, WakeWord word)
    : id_(watcher().add(pid, start_time, word)) {}

ProcessEndWatch::~ProcessEndWatch() {
    if (id_) watcher().remove(id_);
}

}  // namespace mv::platform
