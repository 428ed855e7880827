// The services the multimedia system offers its drivers.
#include <new>

#include "platform/core/handle_table.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/mm/mmddk.h"
#include "platform/window/window.h"

namespace {

// Windows, thread ids and events are 32-bit values, but a callback is as wide as a pointer.
// Without this limit the casts below would cut 0x100000001 to 1 and could reach an unrelated
// object.
constexpr DWORD_PTR kMax32 = 0xFFFFFFFFu;

struct TaskStart {
    LPTASKCALLBACK task;
    DWORD_PTR instance;
};

DWORD run_task(LPVOID param) {
    // Copied and freed before the task runs, so the heap block is gone even if the task ends its
    // thread without returning.
    TaskStart start = *static_cast<TaskStart*>(param);
    delete static_cast<TaskStart*>(param);
    start.task(start.instance);
    return 0;
}

}  // namespace

BOOL DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD msg, DWORD_PTR instance,
                    DWORD_PTR param1, DWORD_PTR param2) {
    if (!callback) return FALSE;
    switch (flags & DCB_TYPEMASK) {
        case DCB_WINDOW:
            if (callback > kMax32) return FALSE;
            // A posted message has room for two values: the device and param1. instance and param2
            // reach only a DCB_FUNCTION callback.
            return PostMessage(static_cast<HWND>(callback), msg, device,
                               static_cast<LPARAM>(param1))
                       ? TRUE
                       : FALSE;
        case DCB_TASK:
            if (callback > kMax32) return FALSE;
            return PostThreadMessage(static_cast<DWORD>(callback), msg, device,
                                     static_cast<LPARAM>(param1))
                       ? TRUE
                       : FALSE;
        case DCB_FUNCTION:
            // Runs on the driver's own thread, and DriverCallback returns only after it does.
            reinterpret_cast<DRVCALLBACK>(callback)(device, msg, instance, param1, param2);
            return TRUE;
        case DCB_EVENT:
            if (callback > kMax32) return FALSE;
            return SetEvent(static_cast<HANDLE>(callback)) ? TRUE : FALSE;
        default:
            return FALSE;
    }
}

// DRV_OPEN falls to the default 0, which means refusal, so a driver has to answer that message
// itself.
LRESULT DefDriverProc(DWORD_PTR, HDRVR, UINT msg, LPARAM, LPARAM) {
    switch (msg) {
        case DRV_LOAD:
        case DRV_FREE:
        case DRV_ENABLE:
        case DRV_DISABLE:
            return 1;
        case DRV_INSTALL:
        case DRV_REMOVE:
            return DRVCNF_OK;
        default:
            return 0;
    }
}

UINT mmTaskCreate(LPTASKCALLBACK task, HANDLE* thread, DWORD_PTR instance) {
    if (!task) return TASKERR_NOTASKSUPPORT;
    auto* start = new (std::nothrow) TaskStart{task, instance};
    if (!start) return TASKERR_OUTOFMEMORY;
    HANDLE h = CreateThread(nullptr, 0, run_task, start, 0, nullptr);
    if (!h) {
        // run_task frees the block only if a thread was started.
        delete start;
        return TASKERR_OUTOFMEMORY;
    }
    // A caller that passes a place for the handle must close it. Otherwise it is closed here,
    // which does not stop the thread.
    if (thread)
        *thread = h;
    else
        CloseHandle(h);
    return 0;
}
