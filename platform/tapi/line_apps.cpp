// Line applications: the handles lineInitialize and lineInitializeEx give out
// and lineShutdown takes back, one table per process.
#include <mutex>
#include <set>

#include "platform/core/handle_table.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/tapi/tapi_internal.h"

namespace mv::tapi {
namespace {

// The mutex guards both fields. The counter only moves forward, so after lineShutdown(1) the next
// application gets a new number, and a stale 1 fails the lookup instead of naming somebody else.
struct AppTable {
    std::mutex mutex;
    std::set<HLINEAPP> apps;
    HLINEAPP next = 1;
};

AppTable& table() {
    static AppTable t;  // goes with the library when it is unloaded
    return t;
}

}  // namespace

HLINEAPP add_line_app() {
    AppTable& t = table();
    std::lock_guard lock(t.mutex);
    // Taking the number and inserting it happen under one lock, so two threads cannot receive the
    // same handle.
    const HLINEAPP app = t.next++;
    t.apps.insert(app);
    return app;
}

bool remove_line_app(HLINEAPP app) {
    AppTable& t = table();
    std::lock_guard lock(t.mutex);
    // erase gives the count removed, so a second lineShutdown of the same handle ends in
    // LINEERR_INVALAPPHANDLE.
    return t.apps.erase(app) != 0;
}

bool line_app_known(HLINEAPP app) {
    AppTable& t = table();
    std::lock_guard lock(t.mutex);
    return t.apps.count(app) != 0;
}

DWORD line_device_count() {
    return 0;
}

}  // namespace mv::tapi

extern "C" LONG lineInitialize(LPHLINEAPP app, HINSTANCE, LINECALLBACK callback, LPCSTR,
                               LPDWORD device_count) {
    if (!app || !callback || !device_count) return LINEERR_INVALPOINTER;
    *app = mv::tapi::add_line_app();
    *device_count = mv::tapi::line_device_count();
    return 0;
}

extern "C" LONG lineInitializeEx(LPHLINEAPP app, HINSTANCE, LINECALLBACK callback, LPCSTR,
                                 LPDWORD device_count, LPDWORD api_version,
                                 LINEINITIALIZEEXPARAMS* params) {
    // The callback is not tested here because only the hidden window option needs one.
    if (!app || !device_count || !api_version) return LINEERR_INVALPOINTER;
    // The caller's version must be read here, since the same variable is overwritten with
    // TAPI_CURRENT_VERSION on success.
    if (*api_version < TAPI_VERSION_2_0) return LINEERR_INCOMPATIBLEAPIVERSION;
    // Without params this default stays, which makes the callback mandatory.
    DWORD option = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
    if (params) {
        // The size has to be tested before dwOptions is read, as a shorter structure may not reach
        // that field.
        if (params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS)) return LINEERR_STRUCTURETOOSMALL;
        option = params->dwOptions;
    }
    HANDLE event = 0;
    // Every refusal returns before add_line_app, so a failed call leaves no entry in the table and
    // no output written.
    switch (option) {
        case LINEINITIALIZEEXOPTION_USEHIDDENWINDOW:
            if (!callback) return LINEERR_INVALPOINTER;
            break;
        case LINEINITIALIZEEXOPTION_USEEVENT:
            // Set when a message waits for the application, which owns the
            // handle from now on.
            event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
            if (!event) return LINEERR_NOMEM;
            break;
        case LINEINITIALIZEEXOPTION_USECOMPLETIONPORT:
            return LINEERR_OPERATIONUNAVAIL;
        default:
            return LINEERR_INVALPARAM;
    }
    *app = mv::tapi::add_line_app();
    *device_count = mv::tapi::line_device_count();
    *api_version = TAPI_CURRENT_VERSION;
    if (params) {
        params->dwNeededSize = sizeof(LINEINITIALIZEEXPARAMS);
        params->dwUsedSize = sizeof(LINEINITIALIZEEXPARAMS);
        // Stays 0 for the hidden window option, where no event is created.
        params->hEvent = event;
    }
    return 0;
}

extern "C" LONG lineShutdown(HLINEAPP app) {
    return mv::tapi::remove_line_app(app) ? 0 : LINEERR_INVALAPPHANDLE;
}
