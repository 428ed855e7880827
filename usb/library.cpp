/*
 * Carries one device session through initialize(), open(), close() and shutdown(), each under
 * life_mutex_ from start to end. open() fills the identity, capabilities and chip list, kept under
 * identity_mutex_, and the comparer's last input state, kept under input_mutex_; the small getters
 * read these from other calls. Only after that do the reader, the ring thread and the state window
 * start. close() must come before shutdown(), since it is refused once the initialised flag is
 * clear. process_detach() is the short way out at unload.
 */
#include "usb/library.h"

#include <algorithm>
#include <cstring>

#include "platform/kobj/kernel_objects.h"
#include "platform/window/window.h"
#include "usb/caller_id_generation.h"
#include "usb/country_presets.h"
#include "usb/country_selection.h"
#include "usb/debug_log.h"
#include "usb/device_state_window.h"
#include "usb/event_dispatch.h"
#include "usb/mixer_settings.h"
#include "usb/results.h"
#include "usb/ring_patterns.h"
#include "usb/ring_thread.h"
#include "usb/tone_player.h"

namespace mv::kdxusb {

void CallerIdBuffer::store(std::span<const std::uint8_t> message) {
    std::lock_guard lock(mutex);
    // A message longer than the buffer is cut, and length is that of the part kept.
    length = std::min(message.size(), sizeof bytes);
    std::memcpy(bytes, message.data(), length);
}

// Returns the stored length, not the number of bytes copied: with 20 bytes stored and size 8, it
// copies 8 and returns 20, so the caller can tell that its buffer was too short.
std::size_t CallerIdBuffer::copy(std::uint8_t* out, std::size_t size) {
    std::lock_guard lock(mutex);
    std::memcpy(out, bytes, std::min(size, length));
    return length;
}

Library& library() {
    static Library* instance = new Library;  // lives as long as the process
    return *instance;
}

// Made on first use. Teardown tests ring_ itself instead of calling this, so closing never creates
// a ring thread just to stop it.
RingThread& Library::ring() {
    if (!ring_) ring_ = std::make_unique<RingThread>(*this);
    return *ring_;
}

void Library::ring_stopped() {
    restart_ring_recognition();
}

void Library::restart_ring_recognition() {
    std::lock_guard lock(input_mutex_);
    comparer_.recognizer().reset_counters();
}

DeviceIdentity Library::identity() {
    std::lock_guard lock(identity_mutex_);
    return identity_;
}

WaveIds Library::wave_ids() {
    std::lock_guard lock(identity_mutex_);
    return wave_ids_;
}

// Answers from the last state the comparer holds, without asking the device.
bool Library::input_muted() {
    std::lock_guard lock(input_mutex_);
    return (comparer_.last_state()[input::kLines] & input::kMuted) != 0;
}

// Changes the stored bytes themselves. Calling it again gives the same result, as the bits are
// only ORed in and byte 7 is overwritten with the version's low byte: version 0x0112 gives 0x12.
std::array<std::uint8_t, 8> Library::completed_caps() {
    std::lock_guard lock(identity_mutex_);
    caps_[1] |= 0x40;
    caps_[3] |= 0x40;
    caps_[4] |= 0x50;
    caps_[6] |= 0x1B;
    caps_[7] = static_cast<std::uint8_t>(identity_.version & 0xFF);
    return caps_;
}

LONG Library::initialize(PvEventCallback callback, LONG_PTR user, HWND display) {
    std::lock_guard lock(life_mutex_);
    if (initialised_.load()) return kAlreadyInitialised;
    // Taken only after the flag test, so a repeated call never reaches the guard. Both refusals
    // give the same code.
    if (!guard_.acquire()) return kAlreadyInitialised;
    display_ = display;
    if (display) detection_->display().create(display);
    set_event_sink({callback, user});
    initialised_.store(true);
    return kOk;
}

LONG Library::shutdown(LONG reserved) {
    if (reserved != 0) return kReservedNotZero;
    std::lock_guard lock(life_mutex_);
    if (!initialised_.load()) return kNotInitialised;
    detection_->display().release();
    // The window is the client's and may already be gone. Hiding and showing it makes the system
    // paint it afresh.
    if (display_ && IsWindow(display_)) {
        ShowWindow(display_, SW_HIDE);
        ShowWindow(display_, SW_SHOW);
    }
    display_ = 0;
    initialised_.store(false);
    clear_event_sink();
    guard_.release();
    return kOk;
}

// Seeds the comparer, so that later input is compared with the device's real state. If the read
// fails, the capabilities and chips stay as open() cleared them.
void Library::take_feature_report() {
    Report feature{};
    log_line("Calling HidD_GetFeature(...)");
    bool ok = device_.read_feature(feature);
    log_line("HidD_GetFeature() returned %s %d.", ok ? "TRUE" : "FALSE", ok ? 1 : 0);
    if (!ok) return;
    {
        std::lock_guard lock(input_mutex_);
        comparer_.set_last_state(feature);
    }
    std::lock_guard lock(identity_mutex_);
    std::memcpy(caps_.data(), feature.data() + feature::kCapabilities, caps_.size());
    chips_.clear();
    if (is_pro_model(identity_.product_id)) {
        // The count comes from the device; the limit keeps the copy within the report's chip id
        // area.
        std::size_t n = std::min<std::size_t>(feature[feature::kChipCount], feature::kChipMax);
        chips_.assign(feature.begin() + feature::kChipIds,
                      feature.begin() + feature::kChipIds + static_cast<long>(n));
    }
}

LONG Library::open() {
    std::lock_guard lock(life_mutex_);
    if (!initialised_.load()) return kNotInitialised;
    if (open_.load()) return kAlreadyOpen;
    find_debug_window();
    log_line("» KdxUSB.DLL version %d", kLibraryVersion);
    log_line("» PvOpen start");
    load_ring_patterns();
    load_countries_at_open();
    if (player_) player_->close();  // the player is stopped, detection off
    detection_->reset_for_open();

    LONG r = device_.open();
    if (r != kOk) {
        log_line("» OpenHID() Failed %d", r);
        return r;
    }
    DeviceIdentity id = device_.identity();
    {
        std::lock_guard ilock(identity_mutex_);
        identity_ = id;
        caps_.fill(0);
        chips_.clear();
        wave_ids_ = find_wave_devices(system_wave_devices(), id.product_id, id.serial);
    }
    product_id_.store(id.product_id);
    {
        std::lock_guard ilock(input_mutex_);
        // Must precede take_feature_report(), whose seeded state a new comparer would discard.
        comparer_ = ReportComparer(id.product_id);
    }
    cid_ack_.store(false);
    state_.set_defaults();
    take_feature_report();
    std::vector<std::uint8_t> chips;
    {
        // Copied out so that identity_mutex_ is not held while the presets are written to the
        // device.
        std::lock_guard ilock(identity_mutex_);
        chips = chips_;
    }
    const DevicePresets presets = device_presets();
    send_country_presets(&presets, chips,
                         [this](const Report& r) { return device_.write_report(r); });

    // Manual reset and signalled from the start: waits pass until something resets it.
    command_event_ = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    start_reader();
    if (!reader_ || !command_event_) {
        close_device_locked();
        return kFailed;
    }
    ring().start();
    log_line("» Wave out id %d", wave_ids().wave_out);
    if (is_pro_model(id.product_id)) {
        LONG mixer = find_mixer(system_wave_devices(), id.product_id);
        restore_mixer_settings(system_mixers(), mixer, device_.interface_key());
    }
    if (!window_) window_ = std::make_unique<DeviceStateWindow>(*this);
    window_->create();
    reset_outputs_and_raise();
    resume_reader();
    log_line("» Device PID: %d", id.product_id);
    log_line("» S/N: %s", id.serial.c_str());
    log_line("» PvOpen End");
    // Set last, so after any earlier failure open() can be tried again.
    open_.store(true);
    return kOk;
}

// The caller holds life_mutex_. Also serves a failed open(), hence the tests for parts that were
// never made.
void Library::close_device_locked() {
    stop_reader();
    if (ring_) ring_->stop();
    device_.close();
    reader_.reset();  // its pending read went with the device handle
    if (command_event_) CloseHandle(command_event_);
    command_event_ = 0;
}

// Does not ask for an open device: on an initialised library without one it still returns kOk.
LONG Library::close(LONG reserved) {
    if (reserved != 0) return kReservedNotZero;
    std::lock_guard lock(life_mutex_);
    if (!initialised_.load()) return kNotInitialised;
    log_line("» PvClose() Started.");
    if (window_) window_->destroy();
    close_signals();
    if (caller_ids_) caller_ids_->close();
    stop_reader();
    if (ring_) {
        ring_->stop();
        // Only after the thread has stopped, or it could switch the ring on again.
        ring_->ring_off();
    }
    state_.command(63, 0);
    {
        DeviceIdentity id = identity();
        // Needs the device's interface key, so it comes before the device is closed. A negative
        // mixer id means none was found, and nothing is saved.
        if (device_.is_open()) {
            LONG mixer = find_mixer(system_wave_devices(), id.product_id);
            if (mixer >= 0) save_mixer_settings(system_mixers(), mixer, device_.interface_key());
        }
    }
    // Stops the reader and the ring thread a second time, so both stops must bear repeating.
    close_device_locked();
    open_.store(false);
    log_line("» PvClose() Completed.");
    return kOk;
}

// Called from DllMain, thus under the loader lock, and does not take life_mutex_. Unlike close(),
// it saves no mixer settings.
void Library::process_detach() {
    if (debug_window_known())
        log_line("» KdxUSB.DLL DLL_PROCESS_DETACH. ProcessID %u",
                 static_cast<unsigned>(GetCurrentProcessId()));
    if (window_) window_->destroy();  // its procedure goes with the library
    close_signals();
    if (caller_ids_) caller_ids_->close();
    stop_reader();
    if (ring_) ring_->stop();
    device_.close();
    guard_.release();
}

}  // namespace mv::kdxusb
