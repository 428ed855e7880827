/*
 * Implements the service functions over two stores: the registry, which keeps a service's
 * settings, and the kernel host, which runs the drivers and reports their state. A handle is an
 * entry in g_handles, under g_mutex, holding its kind, the rights granted at the open and, for a
 * service, the name. OpenSCManager comes first, because creating and opening services need its
 * handle; the service calls then copy their entry with find(), test the rights and look up the
 * registry or the host afresh. No service state is cached here, so two handles of one service see
 * the same state.
 */
#include "platform/services/service_manager.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"

namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kReadControl = 0x00020000u;
// Rights a session gets without being an administrator's; a bit outside this mask makes allowed()
// ask for one.
constexpr DWORD kManagerReadRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
                                     SC_MANAGER_QUERY_LOCK_STATUS | kReadControl | kGenericRead;
constexpr DWORD kServiceReadRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                     SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE |
                                     kReadControl | kGenericRead;

struct Entry {
    bool manager;
    DWORD access;
    // Empty for a manager. For a service it is the name as the caller spelled it, and it is what
    // later calls use for the registry key and the host.
    std::string name;  // services
};

std::mutex g_mutex;
std::map<SC_HANDLE, Entry> g_handles;
SC_HANDLE g_next = 0x5C0004;

SC_HANDLE fail_handle(DWORD error) {
    SetLastError(error);
    return 0;
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

SC_HANDLE add_handle(Entry entry) {
    std::lock_guard lock(g_mutex);
    SC_HANDLE h = g_next;
    g_next += 4;
    // Zero is the failure result of the open functions, so the counter steps over it when it wraps
    // round.
    if (g_next == 0) g_next = 4;
    g_handles[h] = std::move(entry);
    SetLastError(ERROR_SUCCESS);
    return h;
}

// The kind must match as well, so a manager handle is unknown to the service calls and the
// reverse. The entry is copied out, which lets callers go on to the registry and the host without
// holding the lock.
bool find(SC_HANDLE h, bool manager, Entry* out) {
    std::lock_guard lock(g_mutex);
    auto it = g_handles.find(h);
    if (it == g_handles.end() || it->second.manager != manager) return false;
    *out = it->second;
    return true;
}

// The rights asked for beyond reading need an administrator.
bool allowed(DWORD access, DWORD read_rights) {
    // Full generic access is tested by itself. Otherwise only the bits left after removing the
    // read rights matter: SERVICE_QUERY_STATUS | SERVICE_START is 0x14, of which 0x10 remains, so
    // an administrator is needed.
    if (access & kGenericAll) return mv::platform::session_administrator();
    return (access & ~read_rights) == 0 || mv::platform::session_administrator();
}

bool valid_name(const char* name) {
    if (!name || !*name || std::strlen(name) > 256) return false;
    // The name becomes one component of a registry path; a separator in it would lead to a
    // different key.
    return std::strpbrk(name, "\\/") == nullptr;
}

std::string service_key(const std::string& name) {
    return std::string(kServicesKey) + "\\" + name;
}

bool read_dword(const std::string& name, const char* value, DWORD* out) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, service_key(name).c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = sizeof *out;
    LONG r = RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
    RegCloseKey(key);
    // The type is tested too, because a short value of another type would also fit into the four
    // bytes.
    return r == ERROR_SUCCESS && type == REG_DWORD;
}

// A service is a key with a "Type".
bool exists(const std::string& name) {
    DWORD type = 0;
    return read_dword(name, "Type", &type);
}

// DeleteFlag is what DeleteService leaves on a service that still runs. A missing flag counts as
// not marked.
bool marked_for_delete(const std::string& name) {
    DWORD flag = 0;
    return read_dword(name, "DeleteFlag", &flag) && flag != 0;
}

bool is_driver(const std::string& name) {
    DWORD type = 0;
    read_dword(name, "Type", &type);
    return type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER;
}

// The state the kernel host reports; a host that does not run runs nothing.
DWORD driver_state(const std::string& name) {
    // Only driver types are put to the host. A name whose key is gone leaves the type at 0 and so
    // reads as stopped, which keeps status queries working on a handle that outlives its service.
    if (!is_driver(name)) return SERVICE_STOPPED;
    auto r = mv::khost::host_control({"service", "status", name}, false);
    if (r.error != 0) return SERVICE_STOPPED;
    if (r.text == "running") return SERVICE_RUNNING;
    if (r.text == "stop pending") return SERVICE_STOP_PENDING;
    return SERVICE_STOPPED;
}

// The type is read again from the registry and is 0 when the key is gone. Exit codes, check point
// and wait hint stay zero, and a stop is announced as accepted only in the running state. A null
// status is allowed, as ControlService passes on its caller's pointer unchecked.
void fill_status(const std::string& name, DWORD state, LPSERVICE_STATUS status) {
    if (!status) return;
    DWORD type = 0;
    read_dword(name, "Type", &type);
    *status = SERVICE_STATUS{};
    status->dwServiceType = type;
    status->dwCurrentState = state;
    status->dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
}

bool set_value(HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
    return RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool set_string(HKEY key, const char* name, DWORD type, const char* text) {
    // The stored size counts the terminating null: "Serial" is written as 7 bytes.
    return set_value(key, name, type, text, static_cast<DWORD>(std::strlen(text) + 1));
}

}  // namespace

SC_HANDLE OpenSCManager(LPCSTR machine, LPCSTR database, DWORD access) {
    if (!mv::platform::os_is_nt(mv::platform::session_os()))
        return fail_handle(ERROR_CALL_NOT_IMPLEMENTED);
    if (machine && *machine) return fail_handle(ERROR_INVALID_NAME);
    if (database && *database && std::strcmp(database, "ServicesActive") != 0)
        return fail_handle(ERROR_INVALID_NAME);
    if (!allowed(access, kManagerReadRights)) return fail_handle(ERROR_ACCESS_DENIED);
    // Full generic access is stored as the specific rights it stands for, since later calls test
    // single bits such as SC_MANAGER_CREATE_SERVICE, and 0x10000000 contains none of them.
    return add_handle({true, access & kGenericAll ? SC_MANAGER_ALL_ACCESS : access, {}});
}

SC_HANDLE CreateService(SC_HANDLE manager, LPCSTR name, LPCSTR display_name, DWORD access,
                        DWORD service_type, DWORD start_type, DWORD error_control,
                        LPCSTR binary_path, LPCSTR load_order_group, LPDWORD tag_id,
                        LPCSTR dependencies, LPCSTR account, LPCSTR password) {
    Entry m;
    if (!find(manager, true, &m)) return fail_handle(ERROR_INVALID_HANDLE);
    if (!(m.access & SC_MANAGER_CREATE_SERVICE)) return fail_handle(ERROR_ACCESS_DENIED);
    if (!valid_name(name)) return fail_handle(ERROR_INVALID_NAME);
    if (service_type != SERVICE_KERNEL_DRIVER && service_type != SERVICE_FILE_SYSTEM_DRIVER &&
        service_type != SERVICE_WIN32_OWN_PROCESS)
        return fail_handle(ERROR_INVALID_PARAMETER);
    // The values are unsigned, so an upper bound is enough. Arguments that would not be stored are
    // refused instead of being dropped silently.
    if (start_type > SERVICE_DISABLED || error_control > 3 || tag_id || dependencies || account ||
        password)
        return fail_handle(ERROR_INVALID_PARAMETER);
    // This test has to come before exists(): a marked service still has its key and "Type", and
    // would otherwise be reported as ERROR_SERVICE_EXISTS.
    if (marked_for_delete(name)) return fail_handle(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (exists(name)) return fail_handle(ERROR_SERVICE_EXISTS);
    HKEY key = 0;
    LONG r = RegCreateKeyEx(HKEY_LOCAL_MACHINE, service_key(name).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return fail_handle(static_cast<DWORD>(r));
    // The && chain stops at the first failed write, and ok carries that past the optional values
    // below. Those are left out entirely when null or empty.
    bool ok = set_value(key, "Type", REG_DWORD, &service_type, 4) &&
              set_value(key, "Start", REG_DWORD, &start_type, 4) &&
              set_value(key, "ErrorControl", REG_DWORD, &error_control, 4);
    if (ok && binary_path && *binary_path)
        ok = set_string(key, "ImagePath", REG_EXPAND_SZ, binary_path);
    if (ok && load_order_group && *load_order_group)
        ok = set_string(key, "Group", REG_SZ, load_order_group);
    if (ok && display_name && *display_name)
        ok = set_string(key, "DisplayName", REG_SZ, display_name);
    RegCloseKey(key);
    if (!ok) {
        // Takes back a half-written key; once "Type" is in it, exists() would take it for a
        // service and a second attempt would be refused.
        RegDeleteTree(HKEY_LOCAL_MACHINE, service_key(name).c_str());
        return fail_handle(ERROR_CANTWRITE);
    }
    if (!allowed(access, kServiceReadRights)) return fail_handle(ERROR_ACCESS_DENIED);
    return add_handle({false, access & kGenericAll ? SERVICE_ALL_ACCESS : access, name});
}

SC_HANDLE OpenService(SC_HANDLE manager, LPCSTR name, DWORD access) {
    Entry m;
    if (!find(manager, true, &m)) return fail_handle(ERROR_INVALID_HANDLE);
    if (!valid_name(name)) return fail_handle(ERROR_INVALID_NAME);
    if (!exists(name)) return fail_handle(ERROR_SERVICE_DOES_NOT_EXIST);
    if (!allowed(access, kServiceReadRights)) return fail_handle(ERROR_ACCESS_DENIED);
    return add_handle({false, access & kGenericAll ? SERVICE_ALL_ACCESS : access, name});
}

// Serves both kinds of handle, so it erases by value alone and does not go through find(). Closing
// touches neither the registry nor a running driver.
BOOL CloseServiceHandle(SC_HANDLE handle) {
    std::lock_guard lock(g_mutex);
    if (!g_handles.erase(handle)) return fail(ERROR_INVALID_HANDLE);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL StartService(SC_HANDLE service, DWORD, LPCSTR*) {
    Entry s;
    if (!find(service, false, &s)) return fail(ERROR_INVALID_HANDLE);
    if (!(s.access & SERVICE_START)) return fail(ERROR_ACCESS_DENIED);
    if (!exists(s.name)) return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (marked_for_delete(s.name)) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // Preset for a service without a readable "Start" value, which is then treated as startable on
    // demand.
    DWORD start = SERVICE_DEMAND_START;
    read_dword(s.name, "Start", &start);
    // Tested before the type, so a disabled service of a type that is not run here reports
    // ERROR_SERVICE_DISABLED, not ERROR_NOT_SUPPORTED.
    if (start == SERVICE_DISABLED) return fail(ERROR_SERVICE_DISABLED);
    if (!is_driver(s.name)) return fail(ERROR_NOT_SUPPORTED);
    auto r = mv::khost::host_control({"service", "start", s.name});
    // The host's error is passed on unchanged; a service that already runs is not tested for here,
    // so that answer comes from the host as well.
    if (r.error != 0) return fail(r.error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    Entry s;
    if (!find(service, false, &s)) return fail(ERROR_INVALID_HANDLE);
    if (control == SERVICE_CONTROL_INTERROGATE) {
        if (!(s.access & SERVICE_INTERROGATE)) return fail(ERROR_ACCESS_DENIED);
        const DWORD state = driver_state(s.name);
        // The status is filled before the stopped case fails, so the caller gets SERVICE_STOPPED
        // along with ERROR_SERVICE_NOT_ACTIVE.
        fill_status(s.name, state, status);
        if (state == SERVICE_STOPPED) return fail(ERROR_SERVICE_NOT_ACTIVE);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (control != SERVICE_CONTROL_STOP) return fail(ERROR_INVALID_SERVICE_CONTROL);
    if (!(s.access & SERVICE_STOP)) return fail(ERROR_ACCESS_DENIED);
    if (!is_driver(s.name)) {
        fill_status(s.name, SERVICE_STOPPED, status);
        return fail(ERROR_SERVICE_NOT_ACTIVE);
    }
    auto r = mv::khost::host_control({"service", "stop", s.name}, false);
    if (r.error != 0) {
        // A file-not-found answer from the host to a stop is turned into the error callers expect
        // for a service that is not running; other errors pass through.
        const DWORD error = r.error == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_NOT_ACTIVE : r.error;
        fill_status(s.name, driver_state(s.name), status);
        return fail(error);
    }
    // The state is asked for again after the stop, because success does not mean stopped: with a
    // device still open it is SERVICE_STOP_PENDING.
    fill_status(s.name, driver_state(s.name), status);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    Entry s;
    if (!find(service, false, &s)) return fail(ERROR_INVALID_HANDLE);
    if (!(s.access & SERVICE_QUERY_STATUS)) return fail(ERROR_ACCESS_DENIED);
    if (!status) return fail(ERROR_INVALID_PARAMETER);
    fill_status(s.name, driver_state(s.name), status);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
    Entry s;
    if (!find(service, false, &s)) return fail(ERROR_INVALID_HANDLE);
    if (!(s.access & SERVICE_DELETE)) return fail(ERROR_ACCESS_DENIED);
    if (!exists(s.name)) return fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (marked_for_delete(s.name)) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // A service that is running or stopping keeps its key and is only marked. The mark makes
    // CreateService, StartService and a second DeleteService fail with
    // ERROR_SERVICE_MARKED_FOR_DELETE, while status queries go on working.
    if (driver_state(s.name) != SERVICE_STOPPED) {
        HKEY key = 0;
        LONG r =
            RegOpenKeyEx(HKEY_LOCAL_MACHINE, service_key(s.name).c_str(), 0, KEY_SET_VALUE, &key);
        if (r != ERROR_SUCCESS) return fail(static_cast<DWORD>(r));
        const DWORD one = 1;
        bool ok = set_value(key, "DeleteFlag", REG_DWORD, &one, 4);
        RegCloseKey(key);
        if (!ok) return fail(ERROR_CANTWRITE);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // The whole tree goes, including subkeys such as "Parameters".
    LONG r = RegDeleteTree(HKEY_LOCAL_MACHINE, service_key(s.name).c_str());
    if (r != ERROR_SUCCESS) return fail(static_cast<DWORD>(r));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace mv::platform {

bool register_system_services() {
    // An existing entry is left as it is, so a changed start type, for example, is not reset. The
    // name is also the one under which the built-in serial driver is registered with the kernel.
    if (exists("Serial")) return true;
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, service_key("Serial").c_str(), 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD type = SERVICE_KERNEL_DRIVER, start = SERVICE_SYSTEM_START,
                error = SERVICE_ERROR_IGNORE;
    bool ok = set_value(key, "Type", REG_DWORD, &type, 4) &&
              set_value(key, "Start", REG_DWORD, &start, 4) &&
              set_value(key, "ErrorControl", REG_DWORD, &error, 4) &&
              set_string(key, "Group", REG_SZ, "Extended base") &&
              set_string(key, "ImagePath", REG_EXPAND_SZ, "System32\\DRIVERS\\Serial.sys");
    RegCloseKey(key);
    return ok;
}

}  // namespace mv::platform
