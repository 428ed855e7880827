// Private heaps and movable global blocks.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/memory/memory.h"

namespace mv::platform {
namespace {

// These counts lie outside the tables' lock, so GlobalAlloc can use its count before taking that
// lock.
std::atomic<unsigned> g_global_failures{0};
std::atomic<unsigned> g_heap_failures{0};

// Uses up one injected failure if any is left. A failed exchange reloads n and tries again, so
// racing callers cannot take the same one or push the count below 0. With a count of 2, two calls
// get true and the third gets false.
bool take_failure(std::atomic<unsigned>& failures) {
    unsigned n = failures.load();
    while (n > 0)
        if (failures.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

// used is the sum of the sizes in blocks, as the callers asked for them. A maximum of 0 means no
// limit.
struct Heap {
    size_t maximum = 0;
    size_t used = 0;
    std::unordered_map<void*, size_t> blocks;
};

struct GlobalBlock {
    void* address = nullptr;
    size_t bytes = 0;
    unsigned locks = 0;
};

// One table for both kinds; heap handles and global handles are told apart
// by their ranges.
struct Tables {
    std::mutex lock;
    std::map<HANDLE, std::unique_ptr<Heap>> heaps;
    std::map<HGLOBAL, GlobalBlock> globals;
    // The two next values are offsets from their range's base, not handles.
    HANDLE next_heap = 0;
    HGLOBAL next_global = 0;
};

// Heap handles stay below 0x00500000 and global handles start at 0x00600000, so no value can be
// both.
constexpr HANDLE kHeapBase = 0x00480000u;
constexpr HANDLE kHeapSpan = 0x00080000u;
constexpr HGLOBAL kGlobalBase = 0x00600000u;
constexpr HGLOBAL kGlobalSpan = 0x3F000000u;

Tables& tables() {
    static Tables* t = new Tables;  // used until the last library detaches
    return *t;
}

// A free value in [base, base + span), starting after the last one given.
template <typename Map>
HANDLE next_free(Map& map, HANDLE& next, HANDLE base, HANDLE span) {
    // Steps by 4 through the range, trying each slot at most once before giving up with 0. The
    // offset moves before it is used, so the first heap handle is 0x00480004. Going on from the
    // last value keeps a freed handle from being given out again until the search has wrapped
    // round.
    for (HANDLE tries = 0; tries < span / 4; ++tries) {
        next = (next + 4) % span;
        HANDLE h = base + next;
        if (h != 0 && !map.count(h)) return h;
    }
    return 0;
}

// The heap of a handle; an unknown handle sets ERROR_INVALID_HANDLE. Called
// under the tables' lock.
Heap* find_heap(Tables& t, HANDLE heap) {
    auto it = t.heaps.find(heap);
    if (it != t.heaps.end()) return it->second.get();
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// The global block of a handle; an unknown handle sets ERROR_INVALID_HANDLE.
// Called under the tables' lock.
GlobalBlock* find_global(Tables& t, HGLOBAL block) {
    auto it = t.globals.find(block);
    if (it != t.globals.end()) return &it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// A block of 0 bytes is a block all the same.
void* allocate(bool zeroed, size_t bytes) {
    // malloc and calloc may return null for a size of 0, which callers would take for lack of
    // memory, so at least 1 byte is requested.
    return zeroed ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
}

}  // namespace

void fail_next_global_allocs(unsigned count) {
    g_global_failures = count;
}

void fail_next_heap_allocs(unsigned count) {
    g_heap_failures = count;
}

}  // namespace mv::platform

using namespace mv::platform;

HANDLE HeapCreate(DWORD, size_t, size_t maximum_size) {
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    HANDLE h = next_free(t.heaps, t.next_heap, kHeapBase, kHeapSpan);
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto heap = std::make_unique<Heap>();
    heap->maximum = maximum_size;
    t.heaps.emplace(h, std::move(heap));
    return h;
}

BOOL HeapDestroy(HANDLE heap) {
    std::unique_ptr<Heap> gone;
    {
        Tables& t = tables();
        std::lock_guard guard(t.lock);
        if (!find_heap(t, heap)) return FALSE;
        // find_heap has shown that the entry exists, so the index operator adds nothing. Taking
        // the heap out of the table lets its blocks be freed after the lock is released.
        gone = std::move(t.heaps[heap]);
        t.heaps.erase(heap);
    }
    for (auto& [block, bytes] : gone->blocks) std::free(block);
    return TRUE;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t bytes) {
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    Heap* h = find_heap(t, heap);
    if (!h) return nullptr;
    // Subtracting is sound because used never passes a nonzero maximum, whereas adding bytes to
    // used could overflow. With a maximum of 100 and 60 used, a request for 60 exceeds the 40 left
    // and is refused.
    if (take_failure(g_heap_failures) || (h->maximum && bytes > h->maximum - h->used)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* block = allocate(flags & HEAP_ZERO_MEMORY, bytes);
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    h->blocks.emplace(block, bytes);
    h->used += bytes;
    return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
    // Freeing null succeeds before the heap handle is even looked up.
    if (!block) return TRUE;
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    Heap* h = find_heap(t, heap);
    if (!h) return FALSE;
    // Only this heap's own blocks are searched, so a pointer from another heap, or one already
    // freed, is refused without reaching free.
    auto b = h->blocks.find(block);
    if (b == h->blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    h->used -= b->second;
    h->blocks.erase(b);
    std::free(block);
    return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    // Checked before take_failure, so a call with bad flags does not use up an injected failure.
    if (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (take_failure(g_global_failures)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    void* address = allocate(flags & GMEM_ZEROINIT, bytes);
    if (!address) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    HGLOBAL h = next_free(t.globals, t.next_global, kGlobalBase, kGlobalSpan);
    if (!h) {
        // The block has no handle yet, so nothing else could free it later.
        std::free(address);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    t.globals.emplace(h, GlobalBlock{address, bytes, 0});
    return h;
}

LPVOID GlobalLock(HGLOBAL block) {
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    GlobalBlock* g = find_global(t, block);
    if (!g) return nullptr;
    ++g->locks;
    return g->address;
}

BOOL GlobalUnlock(HGLOBAL block) {
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    GlobalBlock* g = find_global(t, block);
    if (!g) return FALSE;
    if (g->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // Two locks take two unlocks: the first returns TRUE, the second FALSE with NO_ERROR. The last
    // error is cleared because FALSE alone does not tell the last unlock from a failure.
    if (--g->locks > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    void* address = nullptr;
    {
        Tables& t = tables();
        std::lock_guard guard(t.lock);
        GlobalBlock* g = find_global(t, block);
        if (!g) return block;
        // Copied out before the erase, which destroys the entry that g points to.
        address = g->address;
        t.globals.erase(block);
    }
    std::free(address);
    return 0;
}

size_t GlobalSize(HGLOBAL block) {
    Tables& t = tables();
    std::lock_guard guard(t.lock);
    // Looks the handle up directly instead of through find_global, so an unknown handle leaves the
    // last error alone. A block of 0 bytes gives 0 as well.
    auto it = t.globals.find(block);
    return it == t.globals.end() ? 0 : it->second.bytes;
}
