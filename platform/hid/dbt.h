// Device-change and power notices to windows.
//
// RegisterDeviceNotification subscribes a window to one open device handle
// (DBT_DEVTYP_HANDLE) or to one device interface class (or all of them,
// DBT_DEVTYP_DEVICEINTERFACE). The window then receives WM_DEVICECHANGE:
//  - interface subscriptions: DBT_DEVICEARRIVAL when a device of the class
//    is plugged, DBT_DEVICEREMOVECOMPLETE when it goes, with a
//    DEV_BROADCAST_DEVICEINTERFACE that names the interface path;
//  - handle subscriptions, when the device is to be removed (SetupDiRemoveDevice):
//    DBT_DEVICEQUERYREMOVE first, which a window refuses by answering
//    BROADCAST_QUERY_DENY; after a refusal DBT_DEVICEQUERYREMOVEFAILED and
//    the device stays; else DBT_DEVICEREMOVEPENDING and then
//    DBT_DEVICEREMOVECOMPLETE. A device pulled out sends only
//    DBT_DEVICEREMOVECOMPLETE. The record is a DEV_BROADCAST_HANDLE with the
//    handle and the registration.
// The notices of a process are delivered by one thread of it, which sends
// them to the window (SendMessageTimeout, 10 s: a window that does not
// answer in time does not veto). The record is valid during the call.
//
// Power notices (WM_POWERBROADCAST) go to every top-level window of the
// session, hidden ones included, and to no message-only window, as broadcasts
// do; a query to suspend may be refused with BROADCAST_QUERY_DENY.
#pragma once

#include <cstddef>

#include "platform/core/guid.h"
#include "platform/core/win_types.h"

using HDEVNOTIFY = std::uint32_t;

inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEQUERYREMOVE = 0x8001;
inline constexpr WPARAM DBT_DEVICEQUERYREMOVEFAILED = 0x8002;
inline constexpr WPARAM DBT_DEVICEREMOVEPENDING = 0x8003;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 0x00000005;
inline constexpr DWORD DBT_DEVTYP_HANDLE = 0x00000006;

inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x00000000;
inline constexpr DWORD DEVICE_NOTIFY_ALL_INTERFACE_CLASSES = 0x00000004;

inline constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

struct DEV_BROADCAST_HANDLE {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
    HANDLE dbch_handle;
    HDEVNOTIFY dbch_hdevnotify;
    GUID dbch_eventguid;
    LONG dbch_nameoffset;
    BYTE dbch_data[1];
};
static_assert(sizeof(DEV_BROADCAST_HANDLE) == 44);
static_assert(offsetof(DEV_BROADCAST_HANDLE, dbch_handle) == 12);
static_assert(offsetof(DEV_BROADCAST_HANDLE, dbch_eventguid) == 20);

struct DEV_BROADCAST_DEVICEINTERFACE {
    DWORD dbcc_size;  // the record with its name and terminator
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    CHAR dbcc_name[1];
};
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE, dbcc_name) == 28);

// Power events (the wParam of WM_POWERBROADCAST).
inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
inline constexpr WPARAM PBT_APMQUERYSUSPENDFAILED = 0x0002;
inline constexpr WPARAM PBT_APMSUSPEND = 0x0004;
inline constexpr WPARAM PBT_APMRESUMECRITICAL = 0x0006;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
inline constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 0x0012;

// `recipient` is the window; `filter` a DEV_BROADCAST_HANDLE or
// DEV_BROADCAST_DEVICEINTERFACE. 0 with the last error on failure
// (ERROR_INVALID_HANDLE for a handle that is no open device).
HDEVNOTIFY RegisterDeviceNotification(HANDLE recipient, LPVOID filter, DWORD flags);
BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);

namespace mv::platform {

// Where a process's device notices go. The default sends them to the
// registered window; tests of a process without windows put a function here.
using DeviceNoticeSink = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void set_device_notice_sink(DeviceNoticeSink sink);

// Sends a power event to every top-level window of the session (10 s each at
// most). For a query to suspend answers false when a
// window refused it, and then sends PBT_APMQUERYSUSPENDFAILED to all of them;
// otherwise true.
bool broadcast_power_event(WPARAM event);

}  // namespace mv::platform
