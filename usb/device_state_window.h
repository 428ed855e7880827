// The device-state window: a modeless dialog (resource 126, "KdxUSB Device
// State") made hidden on the thread that opened the device, registered for
// the device notices of the synchronous handle. It is a top-level window, so
// that power broadcasts reach it.
//  - A removal query closes that handle, the line capture and the tone
//    player (a refused removal reopens the handle; the others stay closed).
//  - A completed removal does the same, ends the registration and raises
//    event 240 ("Device Disconnected").
//  - A suspend closes the capture and the player (remembering which ran) and
//    the handle; a resume reopens what ran (the player's buffers restart),
//    and reopens the handle and sends the kept state report, which restores
//    the device's outputs.
// Its procedure runs on the thread that called PvOpen; that thread must run
// a message loop.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

class Library;

inline constexpr char kDeviceStateCaption[] = "KdxUSB Device State";
inline constexpr int kDeviceStateDialog = 126;

// The library's module: its dialog templates are registered under it.
void set_module_instance(HINSTANCE instance);
HINSTANCE module_instance();

class DeviceStateWindow {
  public:
    explicit DeviceStateWindow(Library& library) : library_(library) {}
    ~DeviceStateWindow() { destroy(); }

    bool create();
    void destroy();
    HWND window() const { return window_; }

  private:
    static std::intptr_t dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    std::intptr_t handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    std::intptr_t device_change(WPARAM event, LPARAM data);
    std::intptr_t power(WPARAM event);
    void register_notices(HWND hwnd);
    void unregister_notices();

    Library& library_;
    HWND window_ = 0;
    std::uint32_t notification_ = 0;
};

}  // namespace mv::kdxusb
