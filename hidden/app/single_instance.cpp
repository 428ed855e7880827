/*
 * Tells the first start from later ones by a named mutex, and looks up the hidden window by its
 * class.
 */
#include "hidden/app/single_instance.h"

#include "common/hidden_channel.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/window/window.h"

namespace mv::hidden {

SingleInstance::SingleInstance() {
    mutex_ = CreateMutex(nullptr, TRUE, hidden_channel::kMutexName);
    // CreateMutex also returns a handle when the mutex exists, so the last error, read at once,
    // decides.
    first_ = mutex_ != 0 && GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
    close();
}

void SingleInstance::close() {
    if (!mutex_) return;
    // A later start holds a handle without ownership, so it must not release.
    if (first_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = 0;
}

HWND find_running_instance() {
    return FindWindow(hidden_channel::kWindowClass, nullptr);
}

}  // namespace mv::hidden
