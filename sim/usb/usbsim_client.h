// Steering the simulated USB adapter from code: the same "usbsim" requests
// to the kernel host that the session tool sends (usb_sim_driver.h lists
// them). Each call starts the host when none runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kernelhost/khost_client.h"
#include "sim/usb/usb_adapter_model.h"

namespace mv::sim::usb {

class UsbSimClient {
  public:
    // Plugs an adapter of the product id (with the feature report's eight
    // capability bytes when given); nullopt when the host refused.
    static std::optional<UsbSimClient> plug(std::uint16_t product_id = 5,
                                            const std::string& serial = {},
                                            const std::string& caps_hex = {});
    // Steers an adapter already plugged (-1: the first one).
    explicit UsbSimClient(int unit = -1) : unit_(unit) {}

    int unit() const { return unit_; }
    khost::ControlResult run(const std::vector<std::string>& args) const;
    bool ok(const std::vector<std::string>& args) const { return run(args).error == 0; }

    bool unplug() const { return ok({"unplug"}); }
    bool off_hook() const { return ok({"offhook"}); }
    bool on_hook() const { return ok({"onhook"}); }
    // A key pressed and released, or held for `hold_ms` (a key still held
    // is released first).
    bool key(const std::string& name, bool second_phone = false, unsigned hold_ms = 0) const;
    bool flash() const { return ok({"flash"}); }
    bool headset(bool plugged) const { return ok({"headset", plugged ? "in" : "out"}); }
    bool line_current(bool present) const { return ok({"linecurrent", present ? "on" : "off"}); }
    bool mute(bool on) const { return ok({"mute", on ? "on" : "off"}); }
    bool parallel_phone(bool off_hook) const {
        return ok({"parallel", off_hook ? "offhook" : "onhook"});
    }
    bool ring(const std::string& cadence = "2000,4000", int repeats = 0) const;
    bool ring_stop() const { return ok({"ring", "stop"}); }
    bool caller_id(const std::string& number, const std::string& name = {},
                   bool call_waiting = false) const;
    bool caller_id_bytes(std::span<const std::uint8_t> message, bool call_waiting = false) const;

    // Audio: the line or the set says these samples (handed over as a WAV
    // file in the session root); what a side heard since the last call.
    bool say(bool line, std::span<const std::int16_t> samples) const;
    std::vector<std::int16_t> heard(bool line) const;

    // What the device received, oldest first.
    std::vector<ReceivedReport> reports(bool clear = false) const;
    std::string state() const { return run({"state"}).text; }

  private:
    int unit_;
};

}  // namespace mv::sim::usb
