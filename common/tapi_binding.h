// Late binding of the telephony library. The deliverables that call TAPI
// functions (the provider's dialog side, the hidden application, the
// installer support library, the uninstaller) are not linked to the library:
// the library "TAPI32.DLL" is loaded by name when a function is first
// needed, and each function is looked up by name at its first call, so that
// the deliverables load where telephony is missing and only the operation
// that needs it fails.
//
// Per process the library is not loaded (0), loaded, or unavailable (all
// bits set: loading failed and is never tried again); once loaded it stays
// loaded. Per stub the function is not bound (0), bound, or unavailable (all
// bits set: it stays so). There is no lock: two threads binding at once both
// load and look up, and the later store wins with the same value.
//
// Each deliverable has its own set of stubs (common/tapi_stubs.h), each with
// the name, arguments and result of its function; a stub whose function is
// unavailable answers LINEERR_OPERATIONUNAVAIL.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/core/win_types.h"
#include "platform/loader/library.h"
#include "platform/tapi/tapi.h"

namespace mv::tapi_binding {

inline constexpr const char* kTelephonyLibrary = "TAPI32.DLL";
inline constexpr std::uintptr_t kUnavailable = ~std::uintptr_t{0};

// Loads the library when it is not loaded yet and looks `name` up: 0 with
// the address in `address`, or LINEERR_OPERATIONUNAVAIL (the library or the
// function is missing; `address` is null).
LONG bind_telephony_function(const char* name, FARPROC* address);

// One stub's state: its function's name and what binding gave.
struct LateFunction {
    const char* name;
    std::atomic<std::uintptr_t> state{0};
};

// Binds on the first call and calls the function with the arguments
// unchanged.
template <typename Proc, typename... Args>
LONG call_late_bound(LateFunction& function, Args... args) {
    std::uintptr_t state = function.state.load(std::memory_order_acquire);
    if (state == 0) {
        FARPROC address = nullptr;
        const LONG rc = bind_telephony_function(function.name, &address);
        state = rc == 0 ? reinterpret_cast<std::uintptr_t>(address) : kUnavailable;
        function.state.store(state, std::memory_order_release);
        if (rc != 0) return rc;
    }
    if (state == kUnavailable) return LINEERR_OPERATIONUNAVAIL;
    return reinterpret_cast<Proc>(state)(args...);
}

}  // namespace mv::tapi_binding
