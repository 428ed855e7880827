#include "platform/core/apc_queue.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/waitable.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/thread_object.h"

namespace mv::platform {
namespace {

// The process a process handle names: 0 when the handle is not one.
DWORD process_of(HANDLE process) {
    if (process == kCurrentProcessPseudoHandle) return GetCurrentProcessId();
    auto object = handle_lookup_as<ProcessObject>(process);
    return object ? object->process_id() : 0;
}

}  // namespace
}  // namespace mv::platform

using namespace mv::platform;

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD, BOOL, DWORD options) {
    DWORD from = process_of(source_process);
    DWORD to = process_of(target_process);
    if (from == 0 || to == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (from != GetCurrentProcessId()) {
        // A handle of another process can be taken into this one only, and
        // only for objects whose facility can reach it there (device files).
        if (to != GetCurrentProcessId() || !target || (options & DUPLICATE_CLOSE_SOURCE)) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        std::shared_ptr<KernelObject> pulled = pull_handle_from_process(from, source);
        if (!pulled) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        HANDLE copy = handle_insert(pulled);
        if (copy == 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        *target = copy;
        return TRUE;
    }
    std::shared_ptr<KernelObject> object = lookup_object(source);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }

    BOOL ok = TRUE;
    DWORD error = ERROR_SUCCESS;
    if (to == GetCurrentProcessId()) {
        if (target) {
            HANDLE copy = handle_insert(object);
            if (copy == 0) {
                ok = FALSE;
                error = ERROR_NOT_ENOUGH_MEMORY;
            } else {
                *target = copy;
            }
        } else if (!(options & DUPLICATE_CLOSE_SOURCE)) {
            ok = FALSE;
            error = ERROR_INVALID_PARAMETER;
        }
    } else {
        HANDLE copy = 0;
        if (object->duplicate_into_process(to, &copy)) {
            if (target) *target = copy;
        } else {
            ok = FALSE;
            error = GetLastError();
        }
    }
    // The source goes whether or not the copy was made, as callers expect.
    if ((options & DUPLICATE_CLOSE_SOURCE) && source != kCurrentThreadPseudoHandle)
        handle_remove(source);
    SetLastError(error);
    return ok;
}
