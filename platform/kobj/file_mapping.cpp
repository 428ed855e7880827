#include "platform/kobj/file_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/session_files.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/named_object_store.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {
namespace {

// Views start at multiples of this, as on Windows.
constexpr std::uint64_t kAllocationGranularity = 65536;
// The largest unnamed mapping; named ones are bounded by the store.
constexpr std::uint64_t kMaxUnnamedBytes = 1ull << 30;

// A page-file mapping: the file its data lives in (a named object's file,
// data after the record page; or an anonymous memory file) and what the
// handle may do with it.
class MappingObject : public KernelObject {
  public:
    MappingObject(int fd, off_t data_offset, std::uint64_t size, bool writable,
                  std::shared_ptr<NamedNode> node)
        : fd_(fd),
          data_offset_(data_offset),
          size_(size),
          writable_(writable),
          node_(std::move(node)) {}
    ~MappingObject() override {
        if (!node_ && fd_ >= 0) close(fd_);
    }
    const char* kind() const override { return "mapping"; }
    int fd() const { return fd_; }
    off_t data_offset() const { return data_offset_; }
    std::uint64_t size() const { return size_; }
    bool writable() const { return writable_; }

  private:
    int fd_;
    off_t data_offset_;
    std::uint64_t size_;
    bool writable_;
    std::shared_ptr<NamedNode> node_;  // keeps the name (and its file) alive
};

// The views of this process: each keeps its mapping alive until unmapped.
struct View {
    std::shared_ptr<MappingObject> mapping;
    size_t bytes;
};
std::mutex g_views_mutex;
std::map<const void*, View>& views() {
    static auto* v = new std::map<const void*, View>;  // views may outlive exit
    return *v;
}

HANDLE insert_mapping(std::shared_ptr<MappingObject> mapping, bool existed) {
    HANDLE h = handle_insert(std::move(mapping));
    if (h == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE create_unnamed(std::uint64_t size, bool writable) {
    if (size > kMaxUnnamedBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    int fd = memfd_create("mapping", MFD_CLOEXEC);
    if (fd < 0) {
        SetLastError(win32_error_from_errno(errno));
        return 0;
    }
    // Its memory is committed now, as Windows commits a page-file mapping:
    // a view of pages the system could not give would fault when touched.
    if (reserve_file_space(fd, size) != 0) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return insert_mapping(std::make_shared<MappingObject>(fd, 0, size, writable, nullptr), false);
}

// Opens or makes a named mapping; `size` and `protect` apply to one made new.
HANDLE open_named_mapping(LPCSTR name, bool create, std::uint64_t size, DWORD protect,
                          bool want_write) {
    NamedOpenResult r =
        open_named_object(name, ObjectKind::mapping, create, size, [&](NamedRecord& rec) {
            rec.object.mapping.size = size;
            rec.object.mapping.protect = protect;
        });
    if (!r.node) {
        SetLastError(r.error);
        return 0;
    }
    std::uint64_t actual_size;
    DWORD actual_protect;
    {
        WaitLockGuard lock;
        actual_size = r.node->record()->object.mapping.size;
        actual_protect = r.node->record()->object.mapping.protect;
    }
    bool can_write = actual_protect == PAGE_READWRITE;
    if (want_write && !can_write) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    int fd = r.node->data_fd();
    auto mapping =
        std::make_shared<MappingObject>(fd, static_cast<off_t>(kNamedPageBytes), actual_size,
                                        can_write && (create || want_write), std::move(r.node));
    return insert_mapping(std::move(mapping), r.existed);
}

}  // namespace
}  // namespace mv::platform

using namespace mv::platform;

HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high,
                         DWORD size_low, LPCSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        // Only page-file mappings are made in this system.
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
    if ((protect != PAGE_READONLY && protect != PAGE_READWRITE) || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (name == nullptr || *name == '\0') return create_unnamed(size, protect == PAGE_READWRITE);
    return open_named_mapping(name, true, size, protect, false);
}

HANDLE OpenFileMapping(DWORD access, BOOL, LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return open_named_mapping(name, false, 0, 0, (access & FILE_MAP_WRITE) != 0);
}

LPVOID MapViewOfFile(HANDLE mapping_handle, DWORD access, DWORD offset_high, DWORD offset_low,
                     size_t bytes) {
    auto mapping = handle_lookup_as<MappingObject>(mapping_handle);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool want_write = (access & FILE_MAP_WRITE) != 0;
    bool want_read = want_write || (access & FILE_MAP_READ) != 0;
    if (!want_read) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (want_write && !mapping->writable()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::uint64_t offset = (static_cast<std::uint64_t>(offset_high) << 32) | offset_low;
    if (offset % kAllocationGranularity != 0 || offset >= mapping->size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::uint64_t available = mapping->size() - offset;
    if (bytes == 0) bytes = static_cast<size_t>(available);
    if (bytes > available) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = PROT_READ | (want_write ? PROT_WRITE : 0);
    void* p = mmap(nullptr, bytes, prot, MAP_SHARED, mapping->fd(),
                   mapping->data_offset() + static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::lock_guard lock(g_views_mutex);
        views()[p] = View{std::move(mapping), bytes};
    }
    SetLastError(ERROR_SUCCESS);
    return p;
}

BOOL UnmapViewOfFile(LPCVOID view) {
    View found;
    {
        std::lock_guard lock(g_views_mutex);
        auto it = views().find(view);
        if (it == views().end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        found = std::move(it->second);
        views().erase(it);
    }
    munmap(const_cast<void*>(view), found.bytes);
    // The mapping (and perhaps the name) goes with the last view, here,
    // outside the views lock.
    return TRUE;
}
