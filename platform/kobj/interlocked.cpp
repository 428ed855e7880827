#include <atomic>

#include "platform/kobj/kernel_objects.h"

// Sequentially consistent read-modify-write operations on a 32-bit value,
// also when the value lies in memory shared with other processes (a lock-free
// 32-bit atomic is address-free).
namespace {

std::atomic_ref<LONG> as_atomic(volatile LONG* target) {
    static_assert(std::atomic_ref<LONG>::is_always_lock_free);
    return std::atomic_ref<LONG>(*const_cast<LONG*>(target));
}

}  // namespace

LONG InterlockedIncrement(volatile LONG* target) {
    return static_cast<LONG>(static_cast<std::uint32_t>(as_atomic(target).fetch_add(1)) + 1u);
}

LONG InterlockedDecrement(volatile LONG* target) {
    return static_cast<LONG>(static_cast<std::uint32_t>(as_atomic(target).fetch_sub(1)) - 1u);
}

LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return as_atomic(target).exchange(value);
}

LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
    return as_atomic(target).fetch_add(value);
}

LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    as_atomic(target).compare_exchange_strong(comparand, exchange);
    return comparand;
}
