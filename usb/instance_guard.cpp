/*
 * Claims the library by creating a named mapping; the members are set only once the view exists
 * too, and release() clears them for another acquire().
 */
#include "usb/instance_guard.h"

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/file_mapping.h"

namespace mv::kdxusb {

bool InstanceGuard::acquire() {
    if (mapping_) return false;
    HANDLE m = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                 kInstanceMappingName);
    if (!m) return false;
    // CreateFileMapping also succeeds for an existing name; only the last error, read before any
    // other call, tells the two apart.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);  // another process holds the library
        return false;
    }
    void* view = MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 1);
    if (!view) {
        CloseHandle(m);
        return false;
    }
    mapping_ = m;
    view_ = view;
    return true;
}

void InstanceGuard::release() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    view_ = nullptr;
    mapping_ = 0;
}

}  // namespace mv::kdxusb
