// The device-state window: a window on the thread that opened the
// device, registered for the device notices of the synchronous handle. A
// removal query closes that handle (a refused removal reopens it); a
// completed removal closes it, ends the registration and raises event 240
// ("Device Disconnected"); suspend closes it and resume reopens it and sends
// the kept state report, which restores the device's outputs.
//
// The window is a message-only window. Its procedure runs on the thread that
// called PvOpen; that thread must run a message loop.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

class Library;

inline constexpr char kDeviceStateCaption[] = "KdxUSB Device State";

class DeviceStateWindow {
  public:
    explicit DeviceStateWindow(Library& library) : library_(library) {}
    ~DeviceStateWindow() { destroy(); }

    bool create();
    void destroy();
    HWND window() const { return window_; }

    static LRESULT dispatch(DeviceStateWindow* self, HWND hwnd, UINT msg, WPARAM wparam,
                            LPARAM lparam);

  private:
    LRESULT handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    LRESULT device_change(WPARAM event, LPARAM data);
    void register_notices(HWND hwnd);
    void unregister_notices();

    Library& library_;
    HWND window_ = 0;
    std::uint32_t notification_ = 0;
};

}  // namespace mv::kdxusb
