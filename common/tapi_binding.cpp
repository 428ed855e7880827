/*
 * Settles one process-wide library word on the first call and then answers name lookups from it; a
 * failed lookup is not remembered here, only by the stub that asked.
 */
#include "common/tapi_binding.h"

namespace mv::tapi_binding {
namespace {

// 0 not loaded, the module handle, or all bits set when loading failed.
constexpr std::uintptr_t kLibraryUnavailable = ~std::uintptr_t{0};
std::atomic<std::uintptr_t> g_library{0};

}  // namespace

LONG bind_telephony_function(const char* name, FARPROC* address) {
    *address = nullptr;
    std::uintptr_t library = g_library.load(std::memory_order_acquire);
    if (library == 0) {
        const HMODULE module = LoadLibrary(kTelephonyLibrary);
        library = module ? module : kLibraryUnavailable;
        g_library.store(library, std::memory_order_release);
    }
    // Catches a load that failed just above as well, so GetProcAddress is not given the
    // all-bits-set value as a module.
    if (library == kLibraryUnavailable) return LINEERR_OPERATIONUNAVAIL;
    *address = GetProcAddress(static_cast<HMODULE>(library), name);
    return *address ? 0 : LINEERR_OPERATIONUNAVAIL;
}

}  // namespace mv::tapi_binding
