// The device binding: how the hidden application reaches the device. For the
// serial and PC-card models every device command and the system commands of
// the wave driver go through the wave driver's mixer command channel; for the
// USB models through the USB library, loaded when "Handle USB" allows.
//
// This build's binding holds no device library yet. It keeps what the
// hidden application asked of it (device taken or released, suspended or
// resumed, USB library wanted or not) so that the channel's bookkeeping is
// real, and carries no command to a device: taking and releasing the device
// succeed, device commands answer 0 and queries answer "no reply" (-1, all
// bits set: no handset off hook, no headset).
#pragma once

#include <atomic>

#include "platform/core/win_types.h"

namespace mv::hidden {

class DeviceBinding {
  public:
    static constexpr LONG kNoReply = -1;

    virtual ~DeviceBinding() = default;

    // Sends a device command (below 4096) or a system command of the wave
    // driver's channel; the answer is the channel's result (0 success).
    virtual LONG send(DWORD command, DWORD parameter);

    void load_pvdrv();
    void unload_pvdrv();
    void load_usb_library();
    // Logs "!**** USB dll freed ! ****" when it was loaded.
    void unload_usb_library();
    bool usb_library_loaded() const { return usb_loaded_; }
    void close_mixer();

    bool device_taken() const { return taken_; }
    bool port_suspended() const { return suspended_; }
    DWORD hidden_window_told() const { return hidden_window_; }

  private:
    std::atomic<bool> taken_{false};
    std::atomic<bool> suspended_{false};
    std::atomic<bool> usb_loaded_{false};
    std::atomic<bool> pvdrv_loaded_{false};
    std::atomic<DWORD> hidden_window_{0};
};

}  // namespace mv::hidden
