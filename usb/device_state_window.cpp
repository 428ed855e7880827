#include "usb/device_state_window.h"

#include "platform/hid/dbt.h"
#include "platform/window/window.h"
#include "usb/debug_log.h"
#include "usb/event_dispatch.h"
#include "usb/library.h"

namespace mv::kdxusb {

namespace {

constexpr char kClassName[] = "KdxUsbDeviceState";
constexpr LONG kUnpluggedEvent = 240;
constexpr WPARAM kCloseIdOk = 1, kCloseIdCancel = 2;

bool register_class() {
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
        auto* self = reinterpret_cast<DeviceStateWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (msg == WM_CREATE) {
            auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
            self = static_cast<DeviceStateWindow*>(cs->lpCreateParams);
            SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (!self) return DefWindowProc(hwnd, msg, wparam, lparam);
        return DeviceStateWindow::dispatch(self, hwnd, msg, wparam, lparam);
    };
    wc.lpszClassName = kClassName;
    WNDCLASS existing{};
    if (GetClassInfo(0, kClassName, &existing)) return true;
    return RegisterClass(&wc) != 0;
}

}  // namespace

LRESULT DeviceStateWindow::dispatch(DeviceStateWindow* self, HWND hwnd, UINT msg, WPARAM wparam,
                                    LPARAM lparam) {
    return self->handle(hwnd, msg, wparam, lparam);
}

bool DeviceStateWindow::create() {
    destroy();
    if (!register_class()) return false;
    window_ =
        CreateWindowEx(0, kClassName, kDeviceStateCaption, WS_POPUP, 0, 0, 0, 0, 0, 0, 0, this);
    return window_ != 0;
}

void DeviceStateWindow::destroy() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = 0;
}

void DeviceStateWindow::register_notices(HWND hwnd) {
    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = library_.device().sync_handle();
    notification_ = RegisterDeviceNotification(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void DeviceStateWindow::unregister_notices() {
    if (notification_) UnregisterDeviceNotification(notification_);
    notification_ = 0;
}

LRESULT DeviceStateWindow::device_change(WPARAM event, LPARAM data) {
    auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    bool handle_type = header && header->dbch_devicetype == DBT_DEVTYP_HANDLE;
    switch (event) {
        case DBT_DEVICEARRIVAL:
            return FALSE;
        case DBT_DEVICEQUERYREMOVE:
            if (handle_type) library_.device().close_sync();
            return TRUE;
        case DBT_DEVICEQUERYREMOVEFAILED:
            if (handle_type) library_.device().reopen_sync();
            return TRUE;
        case DBT_DEVICEREMOVEPENDING:
            return TRUE;
        case DBT_DEVICEREMOVECOMPLETE:
            if (!handle_type) return TRUE;
            library_.device().close_sync();
            unregister_notices();
            log_line("» Device removed.");
            dispatch_event(kUnpluggedEvent, 0, nullptr, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT DeviceStateWindow::handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_CREATE:
            register_notices(hwnd);
            return 0;
        case WM_DESTROY:
            unregister_notices();
            return 0;
        case WM_COMMAND:
            if ((wparam & 0xFFFF) == kCloseIdOk || (wparam & 0xFFFF) == kCloseIdCancel) {
                DestroyWindow(hwnd);
                if (hwnd == window_) window_ = 0;
                return TRUE;
            }
            return FALSE;
        case WM_DEVICECHANGE:
            return device_change(wparam, lparam);
        case WM_POWERBROADCAST:
            if (wparam == PBT_APMSUSPEND) {
                library_.device().close_sync();
            } else if (wparam == PBT_APMRESUMECRITICAL || wparam == PBT_APMRESUMESUSPEND ||
                       wparam == PBT_APMRESUMEAUTOMATIC) {
                if (library_.device().sync_closed() && library_.device().reopen_sync())
                    library_.state().send();
            }
            return FALSE;
        default:
            return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

}  // namespace mv::kdxusb
