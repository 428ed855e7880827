// Shared data sections: a file of the session per section. Every process that
// has the section attached holds a shared lock on its file; the first one to
// attach (it can take the lock exclusively) sets the data up. Attaches run one
// at a time behind the lock of a gate file beside it, so that no process
// finds the data while another still sets it up.
#include "platform/memory/shared_section.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/last_error.h"
#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"

namespace mv::platform {
namespace {

constexpr std::uint32_t kMagic = 0x5353564Du;  // "MVSS"

struct Header {
    std::uint32_t magic;
    std::uint32_t layout;
    std::uint64_t bytes;
};
static_assert(sizeof(Header) == 16 && sizeof(Header) <= SharedSection::kDataOffset);

bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// The session user's own private regular file, or false.
bool private_file(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int lock_file(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// Holds the gate of a section while one process attaches.
class Gate {
  public:
    explicit Gate(const std::string& path) {
        fd_ = open_session_file(path, O_RDWR | O_CREAT);
        if (fd_ >= 0 && (!private_file(fd_) || lock_file(fd_, LOCK_EX) != 0)) {
            close(fd_);
            fd_ = -2;
        }
    }
    ~Gate() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    bool held() const { return fd_ >= 0; }
    bool refused() const { return fd_ == -2; }

  private:
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<SharedSection> SharedSection::attach(const std::string& name, std::size_t bytes,
                                                     std::uint32_t layout,
                                                     void (*initialise)(void*)) {
    if (!valid_name(name) || bytes == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const std::string path = session_path("sections/" + name);
    Gate gate(path + ".gate");
    if (!gate.held()) {
        SetLastError(gate.refused() ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::unique_ptr<SharedSection> s(new SharedSection);
    s->fd_ = open_session_file(path, O_RDWR | O_CREAT);
    if (s->fd_ < 0) {
        SetLastError(errno == ELOOP ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!private_file(s->fd_)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::size_t total = kDataOffset + bytes;
    s->fresh_ = lock_file(s->fd_, LOCK_EX | LOCK_NB) == 0;
    if (s->fresh_) {
        // Nobody holds it: whatever the file holds is from an earlier life.
        if (ftruncate(s->fd_, 0) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (int err = reserve_file_space(s->fd_, total); err != 0) {
            SetLastError(err == ENOSPC ? ERROR_DISK_FULL : ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    } else {
        struct stat st {};
        if (lock_file(s->fd_, LOCK_SH) != 0 || fstat(s->fd_, &st) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (static_cast<std::uint64_t>(st.st_size) != total) {
            SetLastError(ERROR_BAD_FORMAT);
            return nullptr;
        }
    }
    void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, s->fd_, 0);
    if (map == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    s->mapping_ = map;
    s->mapped_ = total;
    s->data_ = static_cast<char*>(map) + kDataOffset;
    s->bytes_ = bytes;
    auto* header = static_cast<Header*>(map);
    if (s->fresh_) {
        std::memset(map, 0, total);
        if (initialise) initialise(s->data_);
        header->layout = layout;
        header->bytes = bytes;
        header->magic = kMagic;
        // The others may come in now; they hold it shared as this one does.
        if (lock_file(s->fd_, LOCK_SH) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    } else if (header->magic != kMagic || header->layout != layout || header->bytes != bytes) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    return s;
}

SharedSection::~SharedSection() {
    if (mapping_) munmap(mapping_, mapped_);
    if (fd_ >= 0) close(fd_);
}

}  // namespace mv::platform
