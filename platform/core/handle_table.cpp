#include "platform/core/handle_table.h"

#include <mutex>
#include <unordered_map>
#include <vector>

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
    std::vector<HandleResolver> resolvers;
    std::vector<HandlePuller> pullers;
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
        if (t.next >= kForeignHandleBase) t.next = 4;
        if (h == 0 || h >= kForeignHandleBase || t.entries.count(h)) continue;
        t.entries.emplace(h, std::move(object));
        return h;
    }
}

namespace {

bool valid_value(HANDLE handle) {
    return handle != 0 && handle != INVALID_HANDLE_VALUE && handle % 4 == 0;
}

// Asks the resolvers for a foreign handle that is not in the table yet, and
// puts what they answer there. Called without the table lock: a resolver may
// talk to another process.
std::shared_ptr<KernelObject> resolve_foreign(HANDLE handle) {
    if (handle < kForeignHandleBase || !valid_value(handle)) return nullptr;
    std::vector<HandleResolver> resolvers;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        resolvers = t.resolvers;
    }
    for (HandleResolver resolver : resolvers) {
        std::shared_ptr<KernelObject> object = resolver(handle);
        if (!object) continue;
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto [it, added] = t.entries.emplace(handle, std::move(object));
        return it->second;  // another thread may have resolved it first
    }
    return nullptr;
}

}  // namespace

bool handle_insert_at(HANDLE handle, std::shared_ptr<KernelObject> object) {
    if (!object || !valid_value(handle)) return false;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.entries.emplace(handle, std::move(object)).second;
}

void add_handle_resolver(HandleResolver resolver) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (HandleResolver r : t.resolvers)
        if (r == resolver) return;
    t.resolvers.push_back(resolver);
}

void add_handle_puller(HandlePuller puller) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (HandlePuller p : t.pullers)
        if (p == puller) return;
    t.pullers.push_back(puller);
}

std::shared_ptr<KernelObject> pull_handle_from_process(DWORD source_pid, HANDLE source_handle) {
    std::vector<HandlePuller> pullers;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        pullers = t.pullers;
    }
    for (HandlePuller p : pullers)
        if (auto object = p(source_pid, source_handle)) return object;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

size_t handle_reference_count(const KernelObject* object) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    size_t n = 0;
    for (const auto& [h, o] : t.entries)
        if (o.get() == object) ++n;
    return n;
}

std::shared_ptr<KernelObject> handle_lookup(HANDLE handle) {
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.entries.find(handle);
        if (it != t.entries.end()) return it->second;
    }
    if (auto object = resolve_foreign(handle)) return object;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool handle_remove(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    for (int pass = 0; pass < 2 && !object; ++pass) {
        // A foreign handle never used before is resolved first, so that
        // closing it releases what the other process made for it.
        if (pass == 1 && !resolve_foreign(handle)) return false;
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.entries.find(handle);
        if (it == t.entries.end()) continue;
        object = std::move(it->second);
        t.entries.erase(it);
    }
    if (!object) return false;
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
