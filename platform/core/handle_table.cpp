#include "platform/core/handle_table.h"

#include <mutex>
#include <unordered_map>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"

namespace mv::platform {

bool KernelObject::duplicate_into_process(DWORD, HANDLE*) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> entries;
    HANDLE next = 4;
};

Table& table() {
    static Table* t = new Table;  // never destroyed: handles may close during exit
    return *t;
}

}  // namespace

HANDLE handle_insert(std::shared_ptr<KernelObject> object) {
    if (!object) return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (t.entries.size() >= (1u << 24)) return 0;
    for (;;) {
        HANDLE h = t.next;
        t.next += 4;
        if (t.next >= 0xFFFFFFF0u) t.next = 4;
        if (h == 0 || h >= 0xFFFFFFF0u || t.entries.count(h)) continue;
        t.entries.emplace(h, std::move(object));
        return h;
    }
}

std::shared_ptr<KernelObject> handle_lookup(HANDLE handle) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(handle);
    if (it == t.entries.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

bool handle_remove(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.entries.find(handle);
        if (it == t.entries.end()) return false;
        object = std::move(it->second);
        t.entries.erase(it);
    }
    // Outside the table lock: the object may block briefly or close others.
    object->on_handle_closed(handle);
    return true;
}

size_t handle_count() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.entries.size();
}

}  // namespace mv::platform

BOOL CloseHandle(HANDLE handle) {
    if (!mv::platform::handle_remove(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
