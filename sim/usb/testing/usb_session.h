// A session as the installer and the user leave it for a USB adapter, for
// the tests that run a call across the real processes: the build's files
// installed, PvHide32 set to drive a USB adapter ("Com-Port" 96, "Handle
// USB" 1), the simulated adapter plugged into the kernel host and PvHide32
// running with its hidden window. Ending it ends PvHide32 and stops the
// kernel host. The test's own session root must be in place first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "sim/usb/usbsim_client.h"

namespace mv::sim::usb::testing {

class UsbSession {
  public:
    UsbSession() = default;
    ~UsbSession();
    UsbSession(const UsbSession&) = delete;
    UsbSession& operator=(const UsbSession&) = delete;

    // False, with what did not happen in `why`, when a step failed. The
    // adapter is of the product id (the Pro when not given), with the
    // feature report's capability bytes when they are given (hex).
    bool start(std::string* why, std::uint16_t product_id = 10, const std::string& caps_hex = {});

    UsbSimClient& device() { return device_; }
    pid_t hidden_application() const { return hidden_; }
    // Whether the device was told something whose text holds the words
    // ("line seized").
    bool received(const std::string& words) const;

  private:
    UsbSimClient device_;
    pid_t hidden_ = -1;
    bool plugged_ = false;
};

}  // namespace mv::sim::usb::testing
