// The state of the USB library in a process (one instance) and the steps of
// its life: initialise, open, commands, close, shut down.
//
// Threads of an open device:
//  - the reader (report_reader.cpp): reads the input reports and raises the
//    events of each change; it waits for the command event before it handles
//    a report, so no report is handled while a command runs;
//  - the ring and keep-alive thread (ring_thread.cpp): times the ring cadence
//    toward the telephone set and reads the feature report every 20 s;
//  - the device-state window (device_state_window.cpp), on the thread that
//    called PvOpen, which must run a message loop: it raises 240 when the
//    device goes.
// Initialise, open, close and shut down are serialised by one lock; the
// exports that read the identity take a copy under it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/caller_id_request_record.h"
#include "platform/core/win_types.h"
#include "usb/hid_device.h"
#include "usb/instance_guard.h"
#include "usb/kdxusb_api.h"
#include "usb/line_detection.h"
#include "usb/report_compare.h"
#include "usb/state_report.h"
#include "usb/tone_mixer.h"
#include "usb/wave_association.h"

namespace mv::kdxusb {

struct ReaderContext;
class RingThread;
class DeviceStateWindow;
class TonePlayer;
class CallerIdGenerator;
using CidRecord = ::mv::CidRequestRecord;
struct ToneItem;

// The raw caller-ID buffer: the message of the last caller-ID event.
struct CallerIdBuffer {
    std::mutex mutex;
    std::uint8_t bytes[64] = {};
    std::size_t length = 0;

    void store(std::span<const std::uint8_t> message);
    // Copies at most `size` bytes; answers the stored length.
    std::size_t copy(std::uint8_t* out, std::size_t size);
};

class Library {
  public:
    LONG initialize(PvEventCallback callback, LONG_PTR user, HWND display);
    LONG shutdown(LONG reserved);
    LONG open();
    LONG close(LONG reserved);
    LONG do_command(DWORD command, DWORD data);
    LONG hardware_reset(LONG reserved);
    void process_detach();

    bool initialised() const { return initialised_.load(); }
    bool is_open() const { return open_.load(); }

    // Identity (copies).
    DeviceIdentity identity();
    std::uint16_t product_id() { return product_id_.load(); }
    // The capability bytes completed as command 33 sends them.
    std::array<std::uint8_t, 8> completed_caps();
    WaveIds wave_ids();
    // The mute bit of the last input state.
    bool input_muted();

    // The in-library half of PvDoCommand: true when handled here.
    bool library_command(DWORD command, DWORD data);
    // Raises 226 with the capability block; false without a callback.
    bool raise_capabilities();
    bool raise_serial();

    // The state reset of command 63 and its event (open, PvHardwareReset).
    void reset_outputs_and_raise();

    // Report writes of the other output reports.
    bool write_report(const Report& r) { return device_.write_report(r); }

    // The reader's side (report_reader.cpp).
    void handle_input_report(const Report& report);
    void start_reader();
    void resume_reader();
    void stop_reader();

    // Ring generator (commands 20, 4, 151, 135).
    RingThread& ring();
    // The generator stopped: every pattern's recognition starts over.
    void ring_stopped();
    // The patterns changed (the editor): their recognition starts over.
    void restart_ring_recognition();

    HidDevice& device() { return device_; }
    StateReport& state() { return state_; }
    CallerIdBuffer& caller_id_buffer() { return cid_; }
    std::atomic<bool>& caller_id_ack() { return cid_ack_; }

    // Tones toward the telephone set (PvGenerateTones, the presets, 124).
    ToneMixer& tones() { return tones_; }
    TonePlayer& player();
    LONG generate_tones(std::span<const ToneItem> items);
    void play_preset(DWORD command, DWORD data);
    // PvGenerateETSI_CID.
    LONG generate_caller_id(const CidRecord& record);
    // Detection on the line audio (command 140, PvMonitorTones, thresholds).
    LineDetection& detection() { return *detection_; }

    // The device-state window's side: a removal query or a completed
    // removal closes the capture and the player (they stay closed); a
    // suspend closes them and remembers which ran; a resume reopens those.
    void close_signals();
    void suspend_signals();
    void resume_signals();

  private:
    void take_feature_report();
    void close_device_locked();

    std::mutex life_mutex_;  // initialise, open, close, shut down
    std::atomic<bool> initialised_{false};
    std::atomic<bool> open_{false};
    InstanceGuard guard_;
    HWND display_ = 0;

    HidDevice device_;
    StateReport state_{device_};
    std::atomic<std::uint16_t> product_id_{4};

    std::mutex identity_mutex_;  // the members below
    DeviceIdentity identity_;
    std::array<std::uint8_t, 8> caps_{};
    std::vector<std::uint8_t> chips_;  // fitted, from the feature report (models 5 and 10)
    WaveIds wave_ids_;

    std::mutex input_mutex_;  // comparer_
    ReportComparer comparer_;
    CallerIdBuffer cid_;
    std::atomic<bool> cid_ack_{false};

    ToneMixer tones_;
    std::unique_ptr<TonePlayer> player_;
    std::unique_ptr<CallerIdGenerator> caller_ids_;
    std::unique_ptr<LineDetection> detection_ = std::make_unique<LineDetection>();
    bool player_at_suspend_ = false, capture_at_suspend_ = false;

    HANDLE command_event_ = 0;
    std::shared_ptr<ReaderContext> reader_;
    std::unique_ptr<RingThread> ring_;
    std::unique_ptr<DeviceStateWindow> window_;
};

Library& library();

}  // namespace mv::kdxusb
