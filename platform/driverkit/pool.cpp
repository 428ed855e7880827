/*
 * Wraps malloc and free in a ledger that maps each live block to its tag and size. Allocation adds
 * an entry, freeing removes it, and the two counting functions walk the ledger for one tag. A
 * single mutex guards both the ledger and the per-tag counters of failures still to be given.
 */
#include "platform/driverkit/pool.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

namespace mv::dk {
namespace {

struct Block {
    std::uint32_t tag;
    std::size_t bytes;
};

struct Pool {
    std::mutex mutex;
    std::unordered_map<void*, Block> blocks;
    std::map<std::uint32_t, int> failures;
};

Pool& pool() {
    // Made on first use and not deleted, so code that frees blocks during static destruction still
    // finds the pool.
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

void* pool_allocate(std::size_t bytes, std::uint32_t tag) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    if (auto f = p.failures.find(tag); f != p.failures.end() && f->second > 0) {
        --f->second;
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failure, so one byte is asked for; the
    // ledger still records 0 bytes.
    void* memory = std::malloc(bytes ? bytes : 1);
    if (memory) p.blocks[memory] = {tag, bytes};
    return memory;
}

void pool_free(void* memory) {
    if (!memory) return;
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    // An address that is not in the ledger is ignored.
    if (p.blocks.erase(memory)) std::free(memory);
}

std::size_t pool_blocks(std::uint32_t tag) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    std::size_t n = 0;
    for (const auto& [m, b] : p.blocks) n += b.tag == tag;
    return n;
}

std::size_t pool_bytes(std::uint32_t tag) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    std::size_t n = 0;
    for (const auto& [m, b] : p.blocks)
        if (b.tag == tag) n += b.bytes;
    return n;
}

void pool_fail_next(std::uint32_t tag, int count) {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    p.failures[tag] = count;
}

}  // namespace mv::dk
