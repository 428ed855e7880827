/*
 * Keeps a parsed copy of one hive file in step with the disk and writes changes back whole. Reads
 * and writes both pass through refresh(), which reloads the copy unless the mapped generation word
 * and the file's identity match the last load. A write takes the flock first, then refreshes, runs
 * the body, replaces the file and raises the word; in that order the body works on the newest
 * commit and other processes notice the new one. A failed load or a failed file write clears
 * loaded_, which makes the next call read the file again.
 */
#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/last_error.h"
#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"

namespace mv::platform::reg {
namespace {

std::int64_t ns_of(const timespec& t) {
    // One number per time lets Identity compare with ==: 2 s and 5 ns give 2000000005. The cast
    // comes first so the product is computed in 64 bits.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

LONG error_from_errno(int err) {
    return static_cast<LONG>(win32_error_from_errno(err));
}

// An exclusive flock on the hive's lock file for the life of the object.
class HiveLock {
  public:
    explicit HiveLock(const std::string& path) {
        fd_ = open_session_file(path, O_RDWR | O_CREAT);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (flock(fd_, LOCK_EX) != 0) {
            // A signal can end the wait before the lock is granted, so the call is repeated.
            if (errno == EINTR) continue;
            error_ = errno;
            close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~HiveLock() {
        if (fd_ >= 0) close(fd_);  // closing the only descriptor releases the lock
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool held() const { return fd_ >= 0; }
    int error() const { return error_; }

  private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace

HiveStore::HiveStore(std::string file_stem, std::string root_name)
    : path_(session_path("registry/" + file_stem + ".reg")),
      lock_path_(session_path("registry/" + file_stem + ".lock")),
      hive_(std::move(root_name)) {}

HiveStore::~HiveStore() {
    if (generation_word_) munmap(generation_word_, sizeof(std::uint64_t));
}

bool HiveStore::map_generation() {
    if (generation_word_) return true;
    int fd = open_session_file(lock_path_, O_RDWR | O_CREAT);
    if (fd < 0) return false;
    // The word gets its block before it is mapped (a word the disk has no
    // room for would fault when touched). Reserving never clears a word
    // another process has already raised.
    int err = reserve_file_space(fd, sizeof(std::uint64_t));
    void* p = err == 0
                  ? mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    if (p == MAP_FAILED && err == 0) err = errno;
    // The mapping outlives the descriptor. A flock held by write() also survives this close, as it
    // belongs to a separate opening of the same file.
    close(fd);
    if (p == MAP_FAILED) {
        errno = err;
        return false;
    }
    generation_word_ = static_cast<std::uint64_t*>(p);
    return true;
}

std::uint64_t HiveStore::generation() const {
    if (!generation_word_) return 0;
    return std::atomic_ref<std::uint64_t>(*generation_word_).load(std::memory_order_acquire);
}

LONG HiveStore::refresh() {
    // A failure here is ignored: generation() then gives 0 and the file's identity alone decides
    // whether to reload.
    map_generation();
    // The generation is read before the file: a commit that lands in between
    // raises it, so the next call reads the file again.
    std::uint64_t gen = generation();
    Identity now;
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0) {
        now = {true, st.st_dev, st.st_ino, st.st_size, ns_of(st.st_mtim), ns_of(st.st_ctim)};
    } else if (errno != ENOENT) {
        return error_from_errno(errno);
    }
    // For a missing file `now` keeps its defaults, which equal the identity stored after loading
    // an absent hive.
    if (loaded_ && gen == loaded_generation_ && now == loaded_identity_) return ERROR_SUCCESS;

    loaded_ = false;
    int fd = open_session_file(path_, O_RDONLY);
    if (fd < 0) {
        if (errno != ENOENT) return error_from_errno(errno);
        hive_.clear();
        loaded_identity_ = Identity{};
    } else {
        std::string text;
        char buf[16384];
        // Taken from the open descriptor, so the identity describes the file being read even if
        // the path is replaced meanwhile.
        bool failed = fstat(fd, &st) != 0;
        while (!failed) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            text.append(buf, static_cast<size_t>(n));
        }
        int err = errno;
        close(fd);
        if (failed) return error_from_errno(err);
        if (!hive_.parse(text)) return static_cast<LONG>(ERROR_REGISTRY_CORRUPT);
        loaded_identity_ = {true,       st.st_dev,         st.st_ino,
                            st.st_size, ns_of(st.st_mtim), ns_of(st.st_ctim)};
    }
    loaded_generation_ = gen;
    loaded_ = true;
    return ERROR_SUCCESS;
}

LONG HiveStore::read(const std::function<LONG(const Hive&)>& body) {
    LONG r = refresh();
    if (r != ERROR_SUCCESS) return r;
    return body(hive_);
}

LONG HiveStore::write(const std::function<LONG(Hive&, bool& changed)>& body) {
    HiveLock lock(lock_path_);
    if (!lock.held()) return error_from_errno(lock.error());
    // Unlike a read, a write cannot go on without the word, as the commit below raises it through
    // the pointer.
    if (!map_generation()) return error_from_errno(errno);
    LONG r = refresh();
    if (r != ERROR_SUCCESS) return r;
    bool changed = false;
    r = body(hive_, changed);
    // A body that alters the hive must set `changed`, or the altered copy stays in memory without
    // reaching the file.
    if (!changed) return r;
    if (!write_file_atomic(path_, hive_.serialize())) {
        int err = errno;
        loaded_ = false;  // the change never reached the file: read it again
        return error_from_errno(err);
    }
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0) {
        loaded_identity_ = {true,       st.st_dev,         st.st_ino,
                            st.st_size, ns_of(st.st_mtim), ns_of(st.st_ctim)};
        // fetch_add gives the old value: with 5 in the word, 6 is stored here, and the next
        // refresh() does not reload this process's own commit.
        loaded_generation_ = std::atomic_ref<std::uint64_t>(*generation_word_)
                                 .fetch_add(1, std::memory_order_acq_rel) +
                             1;
    } else {
        // The file was replaced although its new identity is unknown, so the word is still raised
        // for the other processes.
        std::atomic_ref<std::uint64_t>(*generation_word_).fetch_add(1, std::memory_order_acq_rel);
        loaded_ = false;
    }
    return r;
}

}  // namespace mv::platform::reg
