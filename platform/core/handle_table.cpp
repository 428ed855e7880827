/*
 * Keeps the process-wide map from handle values to shared kernel objects. A lookup or close tries
 * the open entries first, then a reservation left by the starting process, which adopt turns into
 * an object, then the resolvers for foreign values. One mutex guards the whole table, and it is
 * released before adopters, resolvers, pullers or on_handle_closed run, because it is not
 * recursive and those callbacks may come back into the table. State may change meanwhile, so adopt
 * and resolve_foreign check again under the lock before they publish an object.
 */
#include "platform/core/handle_table.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"

namespace mv::platform {

bool KernelObject::duplicate_into_process(DWORD, HANDLE*) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

namespace {

struct Inherited {
    std::string kind;
    std::string data;
};

struct Table {
    Table();
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> entries;
    // Holds only keys of entries: handle_remove erases from both under one lock.
    std::unordered_set<HANDLE> inheritable;
    std::map<HANDLE, Inherited> inherited;  // reserved, not adopted yet
    std::map<std::string, HandleAdopter> adopters;
    HANDLE next = 4;
    std::vector<HandleResolver> resolvers;
    std::vector<HandlePuller> pullers;
};

bool valid_value(HANDLE handle) {
    return handle != 0 && handle != INVALID_HANDLE_VALUE && handle % 4 == 0;
}

std::string own_program() {
    char buf[PATH_MAX];
    return realpath("/proc/self/exe", buf) ? std::string(buf) : std::string();
}

// Reserves the handles a starter passed to this program.
Table::Table() {
    const char* text = std::getenv(kInheritedHandlesVariable);
    if (!text || !*text) return;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line.compare(0, 8, "program ") != 0) return;
    // Environment variables pass on to further children, so a list meant for another program is
    // ignored.
    if (line.substr(8) != own_program()) return;
    while (std::getline(in, line)) {
        unsigned long value = 0;
        char kind[32] = {};
        int used = 0;
        // %n is not counted in the result, so 2 means that value and kind were read. For "1c event
        // foo" used is 9 and data becomes "foo".
        if (std::sscanf(line.c_str(), "%lx %31s %n", &value, kind, &used) < 2) continue;
        const HANDLE h = static_cast<HANDLE>(value);
        if (!valid_value(h) || h >= kForeignHandleBase || value > 0xFFFFFFFFul) continue;
        inherited[h] = Inherited{kind, used > 0 ? line.substr(static_cast<size_t>(used)) : ""};
    }
}

Table& table() {
    static Table* t = new Table;  // never destroyed: handles may close during exit
    return *t;
}

// Makes the object of a reserved inherited handle with its kind's adopter.
std::shared_ptr<KernelObject> adopt(HANDLE handle) {
    Table& t = table();
    Inherited what;
    HandleAdopter adopter = nullptr;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.inherited.find(handle);
        if (it == t.inherited.end()) return nullptr;
        auto a = t.adopters.find(it->second.kind);
        if (a == t.adopters.end()) return nullptr;
        what = it->second;
        adopter = a->second;
    }
    std::shared_ptr<KernelObject> object = adopter(what.data);
    std::lock_guard lock(t.mutex);
    // The erase succeeds for one thread only, and that thread publishes its object. A loser drops
    // the one it made and answers the winner's entry, so the handle does not end up naming two
    // objects.
    if (!t.inherited.erase(handle)) {
        auto it = t.entries.find(handle);  // another thread adopted it first
        return it == t.entries.end() ? nullptr : it->second;
    }
    // The reservation is already gone, so a failed adopter is not asked again and the value
    // becomes free.
    if (!object) return nullptr;
    t.entries.emplace(handle, object);
    t.inheritable.insert(handle);
    return object;
}

}  // namespace

HANDLE handle_insert(std::shared_ptr<KernelObject> object) {
    if (!object) return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // At most 16,777,216 entries share some 268 million values, so open entries alone cannot
    // exhaust the search below.
    if (t.entries.size() >= (1u << 24)) return 0;
    for (;;) {
        HANDLE h = t.next;
        t.next += 4;
        // Values run 4, 8, 12 up to 0x3FFFFFFC and then start at 4 again; the loop skips those
        // still open or reserved.
        if (t.next >= kForeignHandleBase) t.next = 4;
        if (h == 0 || h >= kForeignHandleBase || t.entries.count(h) || t.inherited.count(h))
            continue;
        t.entries.emplace(h, std::move(object));
        return h;
    }
}

namespace {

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
    // A value promised to an inherited handle counts as taken even before its object exists.
    if (t.inherited.count(handle)) return false;
    return t.entries.emplace(handle, std::move(object)).second;
}

bool handle_set_inheritable(HANDLE handle, bool inheritable) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (!t.entries.count(handle)) return false;
    if (inheritable)
        t.inheritable.insert(handle);
    else
        t.inheritable.erase(handle);
    return true;
}

// Writes what the Table constructor reads: for program /bin/x and an event handle 0x1c with data
// foo, "program /bin/x", then "1c event foo" on the next line. A kind must have no spaces and at
// most 31 characters, and data no line break, or the child misreads the line.
std::string inherited_handles_text(const std::string& program,
                                   const std::vector<InheritedHandle>& handles) {
    std::string text = "program " + program;
    for (const InheritedHandle& h : handles) {
        char head[48];
        std::snprintf(head, sizeof head, "\n%x %s ", static_cast<unsigned>(h.handle),
                      h.kind.c_str());
        text += head + h.data;
    }
    return text;
}

std::vector<std::pair<HANDLE, std::shared_ptr<KernelObject>>> inheritable_handles() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::vector<std::pair<HANDLE, std::shared_ptr<KernelObject>>> out;
    for (HANDLE h : t.inheritable) {
        auto it = t.entries.find(h);
        if (it != t.entries.end()) out.emplace_back(h, it->second);
    }
    return out;
}

void add_handle_adopter(const char* kind, HandleAdopter adopter) {
    Table& t = table();
    // adopt takes the lock and erases from inherited, so the values are collected first and
    // adopted after the loop.
    std::vector<HANDLE> waiting;
    {
        std::lock_guard lock(t.mutex);
        t.adopters[kind] = adopter;
        for (const auto& [h, what] : t.inherited)
            if (what.kind == kind) waiting.push_back(h);
    }
    for (HANDLE h : waiting) adopt(h);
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

// Counts table entries by object address; shared_ptr copies held elsewhere do not count.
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
    if (auto object = adopt(handle)) return object;
    if (auto object = resolve_foreign(handle)) return object;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool handle_remove(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    // The first pass takes an open entry; only when there is none does the second adopt or resolve
    // the handle and look again. If another thread closes it in between, the result is false.
    for (int pass = 0; pass < 2 && !object; ++pass) {
        // A foreign handle never used before is resolved first, so that
        // closing it releases what the other process made for it.
        if (pass == 1 && !adopt(handle) && !resolve_foreign(handle)) return false;
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.entries.find(handle);
        if (it == t.entries.end()) continue;
        // Moved out so that the object outlives its entry. By the time on_handle_closed runs,
        // handle_reference_count no longer includes this handle.
        object = std::move(it->second);
        t.entries.erase(it);
        t.inheritable.erase(handle);
    }
    if (!object) return false;
    // Outside the table lock: the object may block briefly or close others.
    object->on_handle_closed(handle);
    return true;
}

// Reserved handles count only once adopted.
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
