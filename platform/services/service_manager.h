// The service control manager: the services of the session's registry
// (HKLM SYSTEM\CurrentControlSet\Services\<name>, with "Type", "Start",
// "ErrorControl", "ImagePath", "Group" and "DisplayName"), created, opened,
// started, stopped, queried and deleted by name.
//
// Kernel-driver services (type 1) run in the session's kernel host: a start
// loads the driver there by its image path and runs its entry, whose status
// is the start's error (its Win32 form); a stop unloads it once none of its
// devices is open (until then the service is "stop pending"); the status
// is the host's. Other service types are not run here: their start fails
// with ERROR_NOT_SUPPORTED.
//
// Access: the manager and the services open with read rights (connect,
// enumerate, query) in every session; any right to change them (create,
// start, stop, delete, full access) needs an administrator's session
// (platform/registry: session_administrator), else ERROR_ACCESS_DENIED. On
// Windows 95 and 98 there is no service manager (ERROR_CALL_NOT_IMPLEMENTED).
//
// Handles are this process's (nonzero 32-bit values), closed with
// CloseServiceHandle. Results are BOOL or a handle, with the last error set.
#pragma once

#include "platform/core/win_types.h"

using SC_HANDLE = std::uint32_t;

inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_LOCK = 0x0008;
inline constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
inline constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;

inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD SERVICE_DELETE = 0x00010000;  // the standard right DELETE
inline constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;

inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001;
inline constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x00000002;
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;

inline constexpr DWORD SERVICE_BOOT_START = 0;
inline constexpr DWORD SERVICE_SYSTEM_START = 1;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;

inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;

inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;

inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;

inline constexpr DWORD SERVICE_ACCEPT_STOP = 1;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
static_assert(sizeof(SERVICE_STATUS) == 28);
using LPSERVICE_STATUS = SERVICE_STATUS*;

// Only the local machine (a null or empty name) and its active database
// (null or "ServicesActive").
SC_HANDLE OpenSCManager(LPCSTR machine, LPCSTR database, DWORD access);
// ERROR_SERVICE_EXISTS, ERROR_SERVICE_MARKED_FOR_DELETE for a name of a
// service being deleted, ERROR_INVALID_NAME for an empty name or one with a
// slash or backslash, ERROR_INVALID_PARAMETER for an unknown type or start.
// The dependencies, account and password are not kept (null only).
SC_HANDLE CreateService(SC_HANDLE manager, LPCSTR name, LPCSTR display_name, DWORD access,
                        DWORD service_type, DWORD start_type, DWORD error_control,
                        LPCSTR binary_path, LPCSTR load_order_group, LPDWORD tag_id,
                        LPCSTR dependencies, LPCSTR account, LPCSTR password);
// ERROR_SERVICE_DOES_NOT_EXIST when no service has the name.
SC_HANDLE OpenService(SC_HANDLE manager, LPCSTR name, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);
// ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED (start type 4),
// ERROR_SERVICE_MARKED_FOR_DELETE, or the driver entry's error.
BOOL StartService(SC_HANDLE service, DWORD argc, LPCSTR* argv);
// SERVICE_CONTROL_STOP (ERROR_SERVICE_NOT_ACTIVE when it does not run) and
// SERVICE_CONTROL_INTERROGATE; others ERROR_INVALID_SERVICE_CONTROL. The
// status after the control is written to `status`.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
// Deletes a stopped service's key at once; a running one is marked and
// deleted when it stops. ERROR_SERVICE_MARKED_FOR_DELETE the second time.
BOOL DeleteService(SC_HANDLE service);

namespace mv::platform {

// Registers the system's own services of the session as Windows has them
// (the serial port driver "Serial": a kernel driver of system start in
// group "Extended base"), unless they are registered already. False when
// the registry cannot be written.
bool register_system_services();

}  // namespace mv::platform
