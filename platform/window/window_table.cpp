#include "platform/window/window_table.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/last_error.h"
#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/kobj/process_identity.h"

namespace mv::platform::wintable {
namespace {

// File layout. The file is read and written only by processes of the same
// build on the same machine, but its layout is fixed all the same.
inline constexpr std::uint32_t kMagic = 0x4C42544Du;  // "MTBL"
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kMaxGeneration = 0xFFFFEu;

struct Header {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t slots;
    std::uint32_t entry_size;
    std::uint64_t next_seq;
    std::uint32_t hint;  // where the next free-slot search starts
    std::uint32_t reserved[9];
    pthread_mutex_t lock;  // process-shared, robust
    std::uint8_t pad[256 - 64 - sizeof(pthread_mutex_t)];
};
static_assert(sizeof(pthread_mutex_t) <= 192);
static_assert(offsetof(Header, lock) == 64);
static_assert(sizeof(Header) == 256);

struct Entry {
    std::uint32_t hwnd;  // 0: free
    std::uint32_t generation;
    std::uint32_t pid;
    std::uint32_t tid;
    std::uint32_t parent;
    std::uint32_t id;
    std::uint32_t style;
    std::uint32_t ex_style;
    std::uint32_t flags;
    std::uint32_t reserved;
    std::uint64_t start_time;
    std::uint64_t seq;
    char cls[kClassChars];
    char title[kTitleChars];
};
static_assert(offsetof(Entry, start_time) == 40);
static_assert(offsetof(Entry, cls) == 56);
static_assert(offsetof(Entry, title) == 136);
static_assert(sizeof(Entry) == 520);

inline constexpr std::size_t kFileSize = sizeof(Header) + sizeof(Entry) * kSlots;

struct Mapping {
    Header* header = nullptr;
    Entry* entries = nullptr;
};

std::mutex g_map_mutex;
Mapping g_map;
std::string g_map_root;

void init_header(Header* h) {
    std::memset(h, 0, sizeof *h);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&h->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    h->slots = kSlots;
    h->entry_size = sizeof(Entry);
    h->version = kVersion;
    h->next_seq = 1;
    __atomic_store_n(&h->magic, kMagic, __ATOMIC_RELEASE);
}

// The table of the session, mapped once per root; an empty mapping (and
// errno) when the file cannot be had: without room on the disk for it, no
// window can be made and none is found.
Mapping map_table() {
    std::lock_guard lock(g_map_mutex);
    const std::string& root = session_root();
    if (g_map.header && g_map_root == root) return g_map;
    std::string path = session_path("window/table");
    int fd = open_session_file(path, O_RDWR | O_CREAT);
    if (fd < 0) return {};
    // The first process to get the file lock sets the header up.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    void* p = MAP_FAILED;
    if (int err = reserve_file_space(fd, kFileSize); err != 0)
        errno = err;
    else
        p = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int err = errno;
    if (p != MAP_FAILED) {
        auto* header = static_cast<Header*>(p);
        if (__atomic_load_n(&header->magic, __ATOMIC_ACQUIRE) != kMagic) init_header(header);
    }
    flock(fd, LOCK_UN);
    close(fd);
    if (p == MAP_FAILED) {
        errno = err;
        return {};
    }
    // A mapping of an earlier root stays: a thread of this process may still
    // read it.
    g_map.header = static_cast<Header*>(p);
    g_map.entries = reinterpret_cast<Entry*>(static_cast<char*>(p) + sizeof(Header));
    g_map_root = root;
    return g_map;
}

// The table under its lock; ok() is false when the table could not be
// mapped (errno tells why), and then nothing is locked.
class Locked {
  public:
    Locked() : map_(map_table()) {
        if (!map_.header) return;
        int rc = pthread_mutex_lock(&map_.header->lock);
        // The last holder died inside the table: every change is made so that
        // the record's handle is written last, so the table is usable as is.
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&map_.header->lock);
    }
    ~Locked() {
        if (map_.header) pthread_mutex_unlock(&map_.header->lock);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    bool ok() const { return map_.header != nullptr; }
    Header* header() { return map_.header; }
    Entry* entries() { return map_.entries; }

  private:
    Mapping map_;
};

std::uint32_t slot_of(HWND hwnd) {
    return hwnd & 0xFFFu;
}

// The processes whose windows this process has met, each held by a pidfd:
// whether one still runs is asked of its pidfd, which becomes readable when
// it ends, instead of reading its /proc entry on every message. A process is
// confirmed against its start time once, when it is first met.
class OwnerWatch {
  public:
    bool alive(DWORD pid, std::uint64_t start_time) {
        std::lock_guard lock(mutex_);
        if (owner_ != getpid()) {
            // A forked child keeps its parent's descriptors but starts afresh.
            for (auto& [key, fd] : held_) close(fd);
            held_.clear();
            owner_ = getpid();
        }
        const Key key{pid, start_time};
        auto it = held_.find(key);
        if (it == held_.end()) {
            const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
            // Opened first, then checked: the pid cannot be reused meanwhile.
            if (fd < 0 || !process_alive(pid, start_time)) {
                if (fd >= 0) close(fd);
                return false;
            }
            if (held_.size() >= kMaxHeld) forget_all();
            it = held_.emplace(key, fd).first;
        }
        pollfd p{it->second, POLLIN, 0};
        if (poll(&p, 1, 0) == 0) return true;
        close(it->second);
        held_.erase(it);
        return false;
    }

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

  private:
    using Key = std::pair<DWORD, std::uint64_t>;
    static constexpr std::size_t kMaxHeld = 256;
    void forget_all() {
        for (auto& [key, fd] : held_) close(fd);
        held_.clear();
    }
    std::mutex mutex_;
    pid_t owner_ = getpid();
    std::map<Key, int> held_;
};

OwnerWatch& owner_watch() {
    static auto* watch = new OwnerWatch;  // never freed: used up to the exit
    return *watch;
}

void owner_watch_before_fork() {
    owner_watch().lock();
}
void owner_watch_after_fork() {
    owner_watch().unlock();
}
[[maybe_unused]] const int g_owner_fork_hooks =
    pthread_atfork(owner_watch_before_fork, owner_watch_after_fork, owner_watch_after_fork);

// Whether a record's owner still runs. A record with this process's pid but
// another start time was left by a process that had the pid before.
bool owner_alive(const Entry& e) {
    if (e.pid == static_cast<std::uint32_t>(getpid())) return e.start_time == own_start_time();
    return owner_watch().alive(e.pid, e.start_time);
}

void copy_text(char* dst, size_t size, const char* src) {
    if (!src) src = "";
    size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The entry named by `hwnd` when it is in use and its owner lives; a dead
// owner's entry is freed on the way.
Entry* live_entry(Locked& t, HWND hwnd) {
    if (!t.ok() || hwnd == 0 || slot_of(hwnd) >= kSlots) return nullptr;
    Entry* e = &t.entries()[slot_of(hwnd)];
    if (e->hwnd != hwnd) return nullptr;
    if (!owner_alive(*e)) {
        e->hwnd = 0;
        return nullptr;
    }
    return e;
}

WindowInfo info_of(const Entry& e) {
    WindowInfo w;
    w.hwnd = e.hwnd;
    w.pid = e.pid;
    w.tid = e.tid;
    w.parent = e.parent;
    w.id = e.id;
    w.style = e.style;
    w.ex_style = e.ex_style;
    w.flags = e.flags;
    w.seq = e.seq;
    w.cls.assign(e.cls, strnlen(e.cls, kClassChars));
    w.title.assign(e.title, strnlen(e.title, kTitleChars));
    return w;
}

// Liveness of the owners met in one scan of the table, so that a process
// with many windows is looked up once.
class LivenessCache {
  public:
    bool alive(const Entry& e) {
        for (const auto& c : seen_)
            if (c.pid == e.pid && c.start_time == e.start_time) return c.alive;
        bool a = owner_alive(e);
        seen_.push_back({e.pid, e.start_time, a});
        return a;
    }

  private:
    struct Known {
        std::uint32_t pid;
        std::uint64_t start_time;
        bool alive;
    };
    std::vector<Known> seen_;
};

}  // namespace

HWND add(const WindowInfo& info, DWORD* error) {
    Locked t;
    if (!t.ok()) {
        if (error) *error = win32_error_from_errno(errno);
        return 0;
    }
    Header* h = t.header();
    LivenessCache owners;
    for (std::uint32_t n = 0; n < kSlots; ++n) {
        std::uint32_t slot = (h->hint + n) % kSlots;
        Entry* e = &t.entries()[slot];
        if (e->hwnd != 0 && owners.alive(*e)) continue;
        std::uint32_t gen = e->generation;
        HWND hwnd = 0;
        do {
            gen = gen >= kMaxGeneration ? 1 : gen + 1;
            hwnd = (gen << 12) | slot;
        } while (hwnd == 0xFFFFu);  // HWND_BROADCAST is never a window
        e->hwnd = 0;
        e->generation = gen;
        e->pid = info.pid;
        e->tid = info.tid;
        e->parent = info.parent;
        e->id = info.id;
        e->style = info.style;
        e->ex_style = info.ex_style;
        e->flags = info.flags;
        e->start_time = own_start_time();
        e->seq = h->next_seq++;
        copy_text(e->cls, sizeof e->cls, info.cls.c_str());
        copy_text(e->title, sizeof e->title, info.title.c_str());
        __atomic_store_n(&e->hwnd, hwnd, __ATOMIC_RELEASE);
        h->hint = (slot + 1) % kSlots;
        return hwnd;
    }
    return 0;
}

void remove(HWND hwnd) {
    Locked t;
    if (!t.ok() || hwnd == 0 || slot_of(hwnd) >= kSlots) return;
    Entry* e = &t.entries()[slot_of(hwnd)];
    if (e->hwnd == hwnd) e->hwnd = 0;
}

void remove_process(DWORD pid, const std::string& root) {
    Mapping map;
    {
        std::lock_guard lock(g_map_mutex);
        if (!g_map.header || g_map_root != root) return;
        map = g_map;
    }
    if (pthread_mutex_lock(&map.header->lock) == EOWNERDEAD)
        pthread_mutex_consistent(&map.header->lock);
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        Entry* e = &map.entries[i];
        if (e->hwnd != 0 && e->pid == pid) e->hwnd = 0;
    }
    pthread_mutex_unlock(&map.header->lock);
}

bool get(HWND hwnd, WindowInfo* out) {
    Locked t;
    Entry* e = live_entry(t, hwnd);
    if (!e) return false;
    if (out) *out = info_of(*e);
    return true;
}

void set_title(HWND hwnd, const char* title) {
    Locked t;
    if (Entry* e = live_entry(t, hwnd)) copy_text(e->title, sizeof e->title, title);
}

void set_style(HWND hwnd, DWORD style, DWORD ex_style) {
    Locked t;
    if (Entry* e = live_entry(t, hwnd)) {
        e->style = style;
        e->ex_style = ex_style;
    }
}

void set_parent(HWND hwnd, HWND parent) {
    Locked t;
    if (Entry* e = live_entry(t, hwnd)) e->parent = parent;
}

std::vector<WindowInfo> list() {
    std::vector<WindowInfo> out;
    {
        Locked t;
        if (!t.ok()) return out;
        LivenessCache owners;
        for (std::uint32_t i = 0; i < kSlots; ++i) {
            Entry* e = &t.entries()[i];
            if (e->hwnd == 0) continue;
            if (!owners.alive(*e)) {
                e->hwnd = 0;
                continue;
            }
            out.push_back(info_of(*e));
        }
    }
    std::sort(out.begin(), out.end(),
              [](const WindowInfo& a, const WindowInfo& b) { return a.seq < b.seq; });
    return out;
}

}  // namespace mv::platform::wintable
