// The shared steps of every Create*/Open* of an event, mutex or semaphore:
// an unnamed object gets its state in process memory, a named one is opened
// or made in the session namespace; the handle goes into the process table
// and the last error tells whether the name existed.
#pragma once

#include <memory>

#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/named_object_store.h"
#include "platform/kobj/sync_objects.h"

namespace mv::platform {

// `field` picks the object's state out of a named record. `initial` is the
// state of an object made new (ignored when the name existed). `made`, when
// given, receives the object and whether it was made new by this call.
template <class Object, class State>
HANDLE make_object_handle(LPCSTR name, ObjectKind kind, bool create, const State& initial,
                          State& (*field)(NamedRecord&), std::shared_ptr<Object>* made = nullptr,
                          bool* made_new = nullptr) {
    std::shared_ptr<Object> object;
    bool existed = false;
    if (name == nullptr || *name == '\0') {
        if (!create) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        object = std::make_shared<Object>(StateStorage<State>(initial));
    } else {
        NamedOpenResult r = open_named_object(name, kind, create, 0,
                                              [&](NamedRecord& rec) { field(rec) = initial; });
        if (!r.node) {
            SetLastError(r.error);
            return 0;
        }
        State* state = &field(*r.node->record());
        object = std::make_shared<Object>(StateStorage<State>(state, std::move(r.node)));
        existed = r.existed;
    }
    HANDLE handle = handle_insert(object);
    if (handle == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (made) *made = object;
    if (made_new) *made_new = !existed;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace mv::platform
