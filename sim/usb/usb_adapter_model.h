// The simulated USB adapter as pure logic: its identity, the state of the
// telephone set and line behind it, the input reports a change makes it
// send, its feature report, and what it does with the output reports and
// feature writes it receives (each recorded for assertions).
//
// No threads and no clocks: the host's driver calls it under its lock and
// sends the reports it answers; ring cadences are timed outside.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/usb/usb_reports.h"

namespace mv::sim::usb {

// Product ids of the family: 4 USB, 5 Lite, 6 Zu@r, 7 Mini-Zu@r, 8 Jr.,
// 10 and 11 Pro.
bool is_family_product(std::uint16_t product_id);
// Models 5 and 10 report which telephone a key came from, and carry chips.
bool has_second_phone(std::uint16_t product_id);
std::string product_name(std::uint16_t product_id);

struct UsbIdentity {
    std::uint16_t product_id = 5;
    // HID version number. Its low byte is the firmware build, which the
    // library reports in place of the capability bytes' own (set_version
    // keeps the two the same).
    std::uint16_t version = 0x0105;
    std::string serial;   // changed by a serial-number report
    std::string product;  // product string
    // Capability bytes of the feature report, least significant first: a
    // telephone set and a line, both controlled, the headset jack with its
    // plug status, DTMF and pulse dialling, line analysis, DTMF detection
    // both ways, hook status, caller ID, audio both ways, ringer and ring
    // detection, and the extended word (mute toward the line); firmware
    // build 5.
    std::uint8_t capabilities[8] = {0x1F, 0xF0, 0x99, 0x8F, 0x01, 0x00, 0x00, 0x05};

    // The HID version and with it the build in the capability bytes.
    void set_version(std::uint16_t v);
    std::vector<std::uint8_t> chips;  // models 5 and 10: ids of the chips fitted

    // A device of the model with its usual strings and chips.
    static UsbIdentity for_product(std::uint16_t product_id, std::string serial);
};

// Keypad codes of byte 1 (0 = no key).
// 1-9 digits, 10 digit 0, 11 '*', 12 '#', 13-16 A-D, 17 hot key,
// 18 volume up, 19 volume down, 20 send, 21 redial.
std::optional<std::uint8_t> key_code(std::string_view name);

struct InputState {
    std::uint8_t key = 0;
    bool on_hook = true;
    bool ring_burst = false;  // a ring burst is on the line
    bool headset_plugged = false;
    bool line_current = true;
    bool muted = false;
    bool second_phone = false;  // the key came from the second telephone
    bool parallel_off_hook = false;
};

// What the PC last set through the state report.
struct OutputState {
    std::uint8_t switching = 3;  // audio switching mode 0-7
    bool muted = false;
    bool ring_voltage = false;   // the set's bell rings
    bool ringer_active = false;  // a cadence is running
    bool headset_default = false;
    std::uint8_t led_pattern = 0;
    std::uint8_t pause_seconds = 2, dtmf_ms = 95, pre_flash = 100, flash = 70, post_flash = 100;
    int bell_bursts = 0;              // ring-voltage bursts sent to the set
    std::vector<std::uint8_t> tones;  // tone codes played, in order
    int resets = 0;

    // The modes of a call take the line: PHONE_LINE_IP (1), hold (4) and the
    // two "like 26" modes (6, 7); the others leave it with the set.
    bool line_seized() const;
    // Where the PC's audio goes, and what it records: the line while a call
    // mode that joins the PC to it is set (1, 6, 7), else the telephone set.
    bool audio_on_line() const;
};

struct ReceivedReport {
    bool feature = false;  // a feature write (else an output report)
    Report bytes{};
    std::string text;  // what the device made of it
};

class UsbAdapterModel {
  public:
    explicit UsbAdapterModel(UsbIdentity identity);

    const UsbIdentity& identity() const { return identity_; }
    const InputState& input() const { return input_; }
    const OutputState& outputs() const { return outputs_; }

    // The present state as an input report (no flash, no caller ID).
    Report input_report() const;
    Report feature_report() const;

    // Steering. Each answers the input reports the change makes the device
    // send, in order (none when nothing changed).
    std::vector<Report> set_off_hook(bool off_hook);
    // A key pressed and released at once.
    std::vector<Report> press_key(std::uint8_t code, bool second_phone = false);
    // A key held down until release_key(); holding another releases the
    // one held first.
    std::vector<Report> hold_key(std::uint8_t code, bool second_phone = false);
    std::vector<Report> release_key();
    std::vector<Report> flash();
    std::vector<Report> set_headset(bool plugged);
    std::vector<Report> set_line_current(bool present);
    std::vector<Report> set_mute(bool muted);
    std::vector<Report> set_parallel_phone(bool off_hook);
    std::vector<Report> set_ring_burst(bool on);
    // A caller-ID message as received from the line (cut to the 61 bytes a
    // report holds).
    std::vector<Report> caller_id(std::span<const std::uint8_t> message, bool call_waiting);

    // The PC's side. A report of the wrong size or report id is refused.
    bool on_output_report(std::span<const std::uint8_t> report);
    bool on_feature_write(std::span<const std::uint8_t> report);

    const std::vector<ReceivedReport>& received() const { return received_; }
    void clear_received() { received_.clear(); }

    // Oldest records are dropped beyond this many.
    static constexpr std::size_t kMaxRecords = 4096;

  private:
    std::vector<Report> changed(const InputState& before);
    std::string apply_state_report(const Report& r);
    void record(bool feature, const Report& r, std::string text);

    UsbIdentity identity_;
    InputState input_;
    OutputState outputs_;
    std::vector<ReceivedReport> received_;
};

// The text of a report as the device reads it ("@ path=3 ..."), for the
// record and the session tool.
std::string describe_output_report(const Report& r);

}  // namespace mv::sim::usb
