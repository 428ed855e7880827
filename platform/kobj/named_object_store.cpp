#include "platform/kobj/named_object_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/last_error.h"
#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/process_identity.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {
namespace {

// Escaped names longer than this are hashed into the file name.
constexpr size_t kMaxPlainFileName = 200;
// The largest page-file mapping the session makes.
constexpr std::uint64_t kMaxMappingBytes = 1ull << 30;

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

bool plain_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Drops the entries of processes that are gone.
void prune_dead_holders(NamedRecord& rec) {
    std::uint32_t kept = 0;
    std::uint32_t count = rec.holder_count < kMaxHolders ? rec.holder_count : kMaxHolders;
    for (std::uint32_t i = 0; i < count; ++i) {
        const HolderEntry& e = rec.holders[i];
        if (e.references == 0 || !process_alive(e.pid, e.start_time)) continue;
        rec.holders[kept++] = e;
    }
    for (std::uint32_t i = kept; i < count; ++i) rec.holders[i] = HolderEntry{};
    rec.holder_count = kept;
}

bool add_holder(NamedRecord& rec) {
    DWORD me = static_cast<DWORD>(getpid());
    for (std::uint32_t i = 0; i < rec.holder_count; ++i) {
        if (rec.holders[i].pid == me) {
            ++rec.holders[i].references;
            return true;
        }
    }
    if (rec.holder_count >= kMaxHolders) return false;
    rec.holders[rec.holder_count++] = HolderEntry{me, 1, own_start_time()};
    return true;
}

void drop_holder(NamedRecord& rec) {
    DWORD me = static_cast<DWORD>(getpid());
    for (std::uint32_t i = 0; i < rec.holder_count; ++i) {
        if (rec.holders[i].pid == me && rec.holders[i].references > 0) {
            --rec.holders[i].references;
            break;
        }
    }
    prune_dead_holders(rec);
}

// True when `path` is still the file (dev, ino) names.
bool same_file(const std::string& path, dev_t dev, ino_t ino) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

NamedOpenResult failure(DWORD error) {
    NamedOpenResult r;
    r.error = error;
    return r;
}

}  // namespace

bool normalise_object_name(const char* name, std::string& out, DWORD& error) {
    std::string_view n(name ? name : "");
    for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
        if (n.substr(0, prefix.size()) == prefix) {
            n.remove_prefix(prefix.size());
            break;
        }
    }
    if (n.empty() || n.size() > kMaxObjectName) {
        error = n.empty() ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    out.assign(n);
    return true;
}

std::string object_file_name(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(name.size());
    for (unsigned char c : name) {
        if (plain_char(c)) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    if (escaped.size() <= kMaxPlainFileName) return "n-" + escaped;
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(name)));
    return "h-" + std::string(hash) + "-" + escaped.substr(0, 100);
}

NamedNode::NamedNode(std::string path, dev_t dev, ino_t ino, NamedRecord* record, int data_fd)
    : path_(std::move(path)), dev_(dev), ino_(ino), record_(record), data_fd_(data_fd) {}

NamedNode::~NamedNode() {
    {
        WaitLockGuard lock;
        drop_holder(*record_);
        if (record_->holder_count == 0) {
            // The last reference in the session: the name goes.
            record_->magic = 0;
            if (same_file(path_, dev_, ino_)) unlink(path_.c_str());
        }
    }
    munmap(record_, kNamedPageBytes);
    if (data_fd_ >= 0) close(data_fd_);
}

NamedOpenResult open_named_object(const char* name, ObjectKind kind, bool create,
                                  std::uint64_t data_bytes,
                                  const std::function<void(NamedRecord&)>& init) {
    std::string key;
    DWORD error = 0;
    if (!normalise_object_name(name, key, error)) return failure(error);
    if (kind == ObjectKind::mapping && data_bytes > kMaxMappingBytes)
        return failure(ERROR_NOT_ENOUGH_MEMORY);

    WaitLockGuard lock;
    std::string path = session_path("kobj/ns/" + object_file_name(key));
    int fd = open_session_file(path, O_RDWR | (create ? O_CREAT : 0));
    if (fd < 0)
        return failure(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32_error_from_errno(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        DWORD err = win32_error_from_errno(errno);
        close(fd);
        return failure(err);
    }
    // The record page gets its blocks before it is mapped (a page the disk
    // has no room for would fault when touched). A file shorter than the
    // page holds no object, so one that cannot be given room goes again.
    if (int err = reserve_file_space(fd, kNamedPageBytes); err != 0) {
        if (st.st_size < static_cast<off_t>(kNamedPageBytes)) unlink(path.c_str());
        close(fd);
        return failure(win32_error_from_errno(err));
    }
    void* page = mmap(nullptr, kNamedPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        close(fd);
        return failure(ERROR_NOT_ENOUGH_MEMORY);
    }
    auto* rec = static_cast<NamedRecord*>(page);
    auto give_up = [&](DWORD err, bool remove) {
        if (remove) unlink(path.c_str());
        munmap(page, kNamedPageBytes);
        close(fd);
        return failure(err);
    };

    // A record left by a creator that died before finishing it, or whose
    // holders are all gone, is no object: it is made anew.
    bool live = rec->magic == kNamedRecordMagic;
    if (live) {
        prune_dead_holders(*rec);
        live = rec->holder_count > 0;
    }
    bool existed = false;
    if (live) {
        if (rec->kind != static_cast<std::uint32_t>(kind) ||
            std::strncmp(rec->name, key.c_str(), sizeof rec->name) != 0)
            return give_up(ERROR_INVALID_HANDLE, false);
        existed = true;
    } else {
        if (!create) return give_up(ERROR_FILE_NOT_FOUND, true);
        std::memset(rec, 0, sizeof *rec);
        // Truncating first drops any data an earlier object of this name
        // left, so a new mapping always starts zeroed.
        // Its data is reserved like the page: without room the mapping
        // fails with ERROR_DISK_FULL, never later with a fault.
        std::uint64_t bytes = kNamedPageBytes + (kind == ObjectKind::mapping ? data_bytes : 0);
        if (ftruncate(fd, kNamedPageBytes) != 0) return give_up(ERROR_NOT_ENOUGH_MEMORY, true);
        if (int err = reserve_file_space(fd, bytes); err != 0)
            return give_up(err == ENOSPC || err == EDQUOT ? win32_error_from_errno(err)
                                                          : ERROR_NOT_ENOUGH_MEMORY,
                           true);
        rec->kind = static_cast<std::uint32_t>(kind);
        std::memcpy(rec->name, key.data(), key.size());
        if (init) init(*rec);
        rec->magic = kNamedRecordMagic;
    }
    if (!add_holder(*rec)) {
        if (!existed) rec->magic = 0;
        return give_up(ERROR_NOT_ENOUGH_MEMORY, !existed);
    }
    int data_fd = fd;
    if (kind != ObjectKind::mapping) {
        close(fd);
        data_fd = -1;
    }
    NamedOpenResult r;
    r.node = std::make_shared<NamedNode>(path, st.st_dev, st.st_ino, rec, data_fd);
    r.existed = existed;
    return r;
}

}  // namespace mv::platform
