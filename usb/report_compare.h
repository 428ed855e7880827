// Turning input reports into events: each report carries the device's whole
// present state, and each field that differs from the last state raises its
// event, in a fixed order (key, hook, parallel phone, ring, flash, headset,
// line current, mute, caller ID). The last state's field is updated before
// its event is raised, so a field that did not change raises nothing. The
// flash and caller-ID bits raise their events in every report that has them.
//
// Ring edges also feed the distinctive ring recognition; the hook and mute
// changes are mirrored into the state report; the key code for D marks the
// acknowledgement of call-waiting caller ID; a caller-ID message is kept as
// the raw caller-ID buffer.
//
// Pure: the clock, the pattern table and what the events do come from the
// caller through ReportSink. One thread uses a comparer at a time.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/win_types.h"
#include "usb/hid_report.h"
#include "usb/ring_recognition.h"

namespace mv::kdxusb {

class ReportSink {
  public:
    virtual ~ReportSink() = default;
    virtual void raise(LONG code, LONG data, const void* block, LONG extra) = 0;
    virtual void mirror_hook(bool on_hook) = 0;
    virtual void mirror_mute(bool muted) = 0;
    virtual void caller_id_acknowledged() = 0;
    virtual void caller_id_received(std::span<const std::uint8_t> message) = 0;
    virtual DWORD now() = 0;
    virtual std::vector<RingPattern> patterns() = 0;
};

// The event and data of a key code (byte 1 bits 0-4).
struct KeyEvent {
    LONG code;
    LONG data;
};
KeyEvent key_event(std::uint8_t key_code);

// The idle state the state reset (command 63) leaves: on hook, no ring,
// headset unplugged.
Report idle_input_state();

class ReportComparer {
  public:
    explicit ReportComparer(std::uint16_t product_id = 4) : product_id_(product_id) {}

    void set_product(std::uint16_t product_id) { product_id_ = product_id; }
    // Bytes 1 to 3 of the last state (the feature report at open).
    void set_last_state(const Report& state);
    const Report& last_state() const { return last_; }
    void reset_to_idle() { last_ = idle_input_state(); }
    RingRecognizer& recognizer() { return ring_; }

    // Handles one input report (byte 0 the report id).
    void handle(const Report& report, ReportSink& sink);

  private:
    void keys(const Report& r, ReportSink& sink);
    void ring(const Report& r, ReportSink& sink);
    void caller_id(const Report& r, ReportSink& sink);
    bool changed(const Report& r, int byte, std::uint8_t bits) const;
    void take(const Report& r, int byte, std::uint8_t bits);

    std::uint16_t product_id_;
    Report last_ = idle_input_state();
    RingRecognizer ring_;
};

}  // namespace mv::kdxusb
