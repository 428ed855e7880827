/*
 * Turns the system's device-removal and power messages into calls on the Library object given at
 * construction. create() makes a dialog from a template registered in code; at WM_INITDIALOG its
 * procedure stores the object's pointer in the window and registers for notices. From then on
 * handle() passes WM_DEVICECHANGE to device_change() and WM_POWERBROADCAST to power(), which close
 * and reopen the device handle and the signals. Template and dialog share the instance kept by
 * set_module_instance(), so it has to be set before create().
 */
#include "usb/device_state_window.h"

#include "platform/hid/dbt.h"
#include "platform/ui/dialog.h"
#include "platform/window/window.h"
#include "usb/debug_log.h"
#include "usb/event_dispatch.h"
#include "usb/library.h"

namespace mv::kdxusb {

namespace {

constexpr LONG kUnpluggedEvent = 240;
constexpr WPARAM kCloseIdOk = 1, kCloseIdCancel = 2;

HINSTANCE g_instance = 0;

void register_template() {
    DialogTemplate t;
    t.caption = kDeviceStateCaption;
    t.style = WS_POPUP | WS_CAPTION;  // never shown
    t.cx = 120;
    t.cy = 40;
    RegisterDialogTemplate(g_instance, MAKEINTRESOURCE(kDeviceStateDialog), t);
}

}  // namespace

void set_module_instance(HINSTANCE instance) {
    g_instance = instance;
}

HINSTANCE module_instance() {
    return g_instance;
}

bool DeviceStateWindow::create() {
    // A second create() would otherwise lose the first window's handle and leave that window and
    // its registration alive.
    destroy();
    register_template();
    // window_ is still 0 while WM_INITDIALOG runs inside this call, which is why the handlers work
    // on the hwnd they are given.
    window_ = CreateDialogParam(g_instance, MAKEINTRESOURCE(kDeviceStateDialog), 0,
                                &DeviceStateWindow::dialog_proc, reinterpret_cast<LPARAM>(this));
    return window_ != 0;
}

void DeviceStateWindow::destroy() {
    // DestroyWindow delivers WM_DESTROY before it returns, so the notice registration ends here
    // too.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = 0;
}

std::intptr_t DeviceStateWindow::dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) SetWindowLongPtr(hwnd, DWLP_USER, lparam);
    // Messages that come before WM_INITDIALOG, such as WM_SETFONT, find no pointer and are left to
    // the default handling.
    auto* self = reinterpret_cast<DeviceStateWindow*>(GetWindowLongPtr(hwnd, DWLP_USER));
    return self ? self->handle(hwnd, msg, wparam, lparam) : FALSE;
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

std::intptr_t DeviceStateWindow::device_change(WPARAM event, LPARAM data) {
    auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // Some events carry no data, so a null header has to be accepted; notices about ports or
    // volumes fail the type test and leave the device alone.
    bool handle_type = header && header->dbch_devicetype == DBT_DEVTYP_HANDLE;
    switch (event) {
        case DBT_DEVICEARRIVAL:
            return FALSE;
        case DBT_DEVICEQUERYREMOVE:
            if (handle_type) {
                library_.device().close_sync();
                library_.close_signals();
            }
            return TRUE;
        case DBT_DEVICEQUERYREMOVEFAILED:
            if (handle_type) library_.device().reopen_sync();
            return TRUE;
        case DBT_DEVICEREMOVEPENDING:
            return TRUE;
        case DBT_DEVICEREMOVECOMPLETE:
            if (!handle_type) return TRUE;
            // A device that is simply pulled out gives no removal query first, so the handle and
            // signals are closed here as well. The event goes out last, when the registration has
            // already ended.
            library_.device().close_sync();
            library_.close_signals();
            unregister_notices();
            log_line("» Device removed.");
            dispatch_event(kUnpluggedEvent, 0, nullptr, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

std::intptr_t DeviceStateWindow::power(WPARAM event) {
    switch (event) {
        case PBT_APMSUSPEND:
            library_.suspend_signals();
            library_.device().close_sync();
            break;
        case PBT_APMRESUMECRITICAL:
        case PBT_APMRESUMESUSPEND:
        case PBT_APMRESUMEAUTOMATIC:
            library_.resume_signals();
            // One wake can bring two resume messages; sync_closed() keeps the second from
            // reopening the handle and sending the state again.
            if (library_.device().sync_closed() && library_.device().reopen_sync())
                library_.state().send();
            break;
        default:
            break;
    }
    return FALSE;
}

std::intptr_t DeviceStateWindow::handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_INITDIALOG:
            register_notices(hwnd);
            return TRUE;
        case WM_DESTROY:
            unregister_notices();
            return TRUE;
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
            return power(wparam);
        default:
            return FALSE;
    }
}

}  // namespace mv::kdxusb
