/*
 * Gives each of four namespaces its own functions under the library's names, each forwarding to
 * call_late_bound with a LateFunction record. The first call through a record looks its name up
 * and stores the address or the unavailable mark; later calls use what is stored. Records are not
 * shared between namespaces, so the same function is bound separately in each set, while all sets
 * rely on the one library state in tapi_binding. A result is the library function's own unless
 * binding failed.
 */
#include "common/tapi_stubs.h"

#include "common/tapi_binding.h"

namespace mv::tapi_stubs {

using tapi_binding::call_late_bound;
using tapi_binding::LateFunction;

namespace pvtsp32 {
namespace {
// The string must be the exact exported name, since it is all the lookup has to go by; a misspelt
// one would make the stub unavailable for good.
LateFunction g_initialize{"lineInitialize"};
LateFunction g_initialize_ex{"lineInitializeEx"};
LateFunction g_shutdown{"lineShutdown"};
LateFunction g_translate_dialog{"lineTranslateDialog"};
}  // namespace

LONG lineInitialize(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback, LPCSTR app_name,
                    LPDWORD device_count) {
    // The record keeps the address as a plain integer, so the type named here alone decides how it
    // is called; it must match the function named in the record.
    return call_late_bound<lineInitializeProc>(g_initialize, app, instance, callback, app_name,
                                               device_count);
}
LONG lineInitializeEx(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback,
                      LPCSTR friendly_app_name, LPDWORD device_count, LPDWORD api_version,
                      LINEINITIALIZEEXPARAMS* params) {
    return call_late_bound<lineInitializeExProc>(g_initialize_ex, app, instance, callback,
                                                 friendly_app_name, device_count, api_version,
                                                 params);
}
LONG lineShutdown(HLINEAPP app) {
    return call_late_bound<lineShutdownProc>(g_shutdown, app);
}
LONG lineTranslateDialog(HLINEAPP app, DWORD device, DWORD api_version, HWND owner,
                         LPCSTR address_in) {
    return call_late_bound<lineTranslateDialogProc>(g_translate_dialog, app, device, api_version,
                                                    owner, address_in);
}
}  // namespace pvtsp32

namespace pvhide32 {
namespace {
// Its own record, though pvtsp32 has one for the same function: binding one leaves the other
// unbound.
LateFunction g_translate_dialog{"lineTranslateDialog"};
}  // namespace

LONG lineTranslateDialog(HLINEAPP app, DWORD device, DWORD api_version, HWND owner,
                         LPCSTR address_in) {
    return call_late_bound<lineTranslateDialogProc>(g_translate_dialog, app, device, api_version,
                                                    owner, address_in);
}
}  // namespace pvhide32

namespace pv4tapi {
namespace {
LateFunction g_add_provider{"lineAddProvider"};
LateFunction g_get_provider_list{"lineGetProviderList"};
LateFunction g_initialize_ex{"lineInitializeEx"};
// Each function has a record of its own, so a library without lineAddProvider still lets this one
// bind.
LateFunction g_shutdown{"lineShutdown"};
}  // namespace

LONG lineAddProvider(LPCSTR provider_file, HWND owner, LPDWORD provider_id) {
    return call_late_bound<lineAddProviderProc>(g_add_provider, provider_file, owner, provider_id);
}
LONG lineGetProviderList(DWORD api_version, LINEPROVIDERLIST* list) {
    return call_late_bound<lineGetProviderListProc>(g_get_provider_list, api_version, list);
}
LONG lineInitializeEx(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback,
                      LPCSTR friendly_app_name, LPDWORD device_count, LPDWORD api_version,
                      LINEINITIALIZEEXPARAMS* params) {
    return call_late_bound<lineInitializeExProc>(g_initialize_ex, app, instance, callback,
                                                 friendly_app_name, device_count, api_version,
                                                 params);
}
LONG lineShutdown(HLINEAPP app) {
    return call_late_bound<lineShutdownProc>(g_shutdown, app);
}
}  // namespace pv4tapi

namespace pvuninst {
namespace {
LateFunction g_get_provider_list{"lineGetProviderList"};
LateFunction g_remove_provider{"lineRemoveProvider"};
}  // namespace

LONG lineGetProviderList(DWORD api_version, LINEPROVIDERLIST* list) {
    return call_late_bound<lineGetProviderListProc>(g_get_provider_list, api_version, list);
}
LONG lineRemoveProvider(DWORD provider_id, HWND owner) {
    // The argument types are taken from this stub's parameters, so a caller's literal 0 has
    // already become a window handle here.
    return call_late_bound<lineRemoveProviderProc>(g_remove_provider, provider_id, owner);
}
}  // namespace pvuninst

}  // namespace mv::tapi_stubs

namespace mv::win32 {

LONG show_dialing_properties() {
    // Where the library or the function is missing, the caller gets LINEERR_OPERATIONUNAVAIL and
    // no dialog opens.
    return tapi_stubs::pvhide32::lineTranslateDialog(0, 0, TAPI_VERSION_2_0, 0, nullptr);
}

}  // namespace mv::win32
