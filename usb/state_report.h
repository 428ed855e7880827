// The kept copy of the state report, the one output report that holds every
// output of the device. Commands, the reader's hook and mute mirrors, the
// ring generator, the LED test and the power-resume path all change it; each
// change, the write of the whole report that follows it and the reset of the
// tone code and reset marker after the write happen under one lock, so no
// writer sends another's half-made change.
#pragma once

#include <functional>
#include <mutex>

#include "usb/command_encoder.h"
#include "usb/hid_device.h"
#include "usb/hid_report.h"

namespace mv::kdxusb {

class StateReport {
  public:
    explicit StateReport(HidDevice& device) : device_(device) {}

    // The defaults (at open).
    void set_defaults();
    Report snapshot();

    struct CommandResult {
        Encoded::Kind kind = Encoded::Kind::none;
        bool written = false;
        bool reset_input = false;
    };
    // Encodes and sends a device command.
    CommandResult command(DWORD command, DWORD data);

    // Changes the copy and sends it; the write's success.
    bool change_and_send(const std::function<void(Report&)>& change);
    // Changes the copy without sending it.
    void change(const std::function<void(Report&)>& change);
    // Sends the copy as it is (after the device came back).
    bool send();

  private:
    bool send_locked();

    HidDevice& device_;
    std::mutex mutex_;  // state_, and every write of it
    Report state_ = default_state_report();
};

}  // namespace mv::kdxusb
