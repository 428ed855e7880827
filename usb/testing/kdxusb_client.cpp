/*
 * Lets a test drive the USB library as a client would. Api::load() finds the entry points by name;
 * on_event(), given to the library as its callback, copies each event into the EventQueue passed
 * as the user value. The test thread then takes events with next() or until(), which also dispatch
 * its window messages. The queue must outlive the callbacks, since on_event() uses its address
 * unchecked.
 */
#include "usb/testing/kdxusb_client.h"

#include <gtest/gtest.h>

#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/testing/test_root.h"
#include "platform/wdmaud/registration.h"
#include "platform/window/window.h"

namespace mv::kdxusb::testing {

using Clock = std::chrono::steady_clock;

void EventQueue::push(Event e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    cv_.notify_all();
}

// Alternates between dispatching messages and looking at the queue. The queue is checked before
// the deadline, so a timeout of 0 still returns an event that is already waiting.
std::optional<Event> EventQueue::next(int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        // Locked only after the messages are dispatched: a handler that delivers an event calls
        // push(), which needs the same mutex.
        std::unique_lock lock(mutex_);
        if (!events_.empty()) {
            Event e = events_.front();
            events_.pop_front();
            return e;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        // push() ends this wait early; the 10 ms limit is for window messages, which don't signal
        // cv_.
        cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
}

std::optional<Event> EventQueue::until(LONG code, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
        // Each round gets only the time left, so a stream of other events can't stretch the wait.
        // The events skipped are gone from the queue.
        auto e = next(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                .count()));
        if (e && e->code == code) return e;
    }
    return std::nullopt;
}

LONG on_event(LONG code, LONG data, LONG_PTR user, const void* block, LONG extra, LONG) {
    Event e{code, data, extra, {}};
    if (block) {
        auto* b = static_cast<const std::uint8_t*>(block);
        // The block's length follows from the code: data 12 means 12 bytes for 229 but 14 for 226.
        // For codes not listed here n stays 0 and the block is left empty.
        std::size_t n = 0;
        if (code == 225 || code == 228) n = static_cast<std::size_t>(data);
        if (code == 226 || code == 227) n = static_cast<std::size_t>(data) + 2;
        if (code == 229) n = static_cast<std::size_t>(data);
        e.block.assign(b, b + n);
    }
    reinterpret_cast<EventQueue*>(user)->push(std::move(e));
    return 0;
}

namespace {

// A missing export is a non-fatal failure, so one run names every entry point that isn't found.
template <typename F>
void take(HMODULE module, F& f, const char* name) {
    f = reinterpret_cast<F>(GetProcAddress(module, name));
    EXPECT_NE(f, nullptr) << name;
}

}  // namespace

bool Api::load() {
    module = LoadLibrary("KdxUSB.dll");
    if (!module) return false;
    take(module, initialize, "PvInitialize");
    take(module, shutdown, "PvShutdown");
    take(module, open, "PvOpen");
    take(module, close, "PvClose");
    take(module, command, "PvDoCommand");
    take(module, dev_type, "PvGetDevType");
    take(module, device_name, "PvGetDeviceName");
    take(module, device_sn, "PvGetDeviceSN");
    take(module, caps_bytes, "PvGetCapsBytes");
    take(module, cid_buffer, "PvGetCidNativeBuffer");
    take(module, get_mute, "PvGetMute");
    take(module, num_rings, "PvGetNumRings");
    take(module, ring_name, "PvGetRingName");
    take(module, hardware_reset, "PvHardwareReset");
    take(module, thresholds, "PvSetDTMF_Thresholds");
    take(module, wave_out, "GetWaveOutDrvIndex");
    take(module, generate_tones, "PvGenerateTones");
    take(module, generate_caller_id, "PvGenerateCallerID");
    take(module, visual_message_lamp, "PvSetVisualMsgLamp");
    take(module, generate_etsi_cid, "PvGenerateETSI_CID");
    take(module, monitor_tones, "PvMonitorTones");
    take(module, set_threshold, "PvSetThreshold");
    take(module, get_threshold, "PvGetThreshold");
    take(module, ring_dialog, "PvDistinctiveRingDlg");
    take(module, set_local_country, "PvSetLocalCountry");
    take(module, get_local_country, "PvGetLocalCountry");
    take(module, set_destination_country, "PvSetDestinationCountry");
    take(module, get_destination_country, "PvGetDestinationCountry");
    // Success depends on these five alone; another missing export still fails the test through
    // take(), but load() returns true.
    return initialize && shutdown && open && close && command;
}

// Returns void because the ASSERT macros leave the function with a plain return.
void install() {
    ASSERT_TRUE(SetCurrentDirectory("C:\\"));
    ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir(), {"setupapi.so"}));
}

void install_with_audio() {
    install();
    ASSERT_TRUE(mv::wdmaud::register_system_wave_driver());
}

}  // namespace mv::kdxusb::testing
