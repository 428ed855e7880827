/*
 * Owns the thread that turns cadence steps into output reports and checks that the device still
 * answers. Other threads only change the settings under mutex_; the cadence itself belongs to
 * run(), so each started thread begins with a fresh burst and shares no timing state.
 */
#include "usb/ring_thread.h"

#include "platform/kobj/kernel_objects.h"
#include "usb/debug_log.h"
#include "usb/library.h"
#include "usb/ring_patterns.h"

namespace mv::kdxusb {

namespace {

constexpr unsigned kKeepAliveTicks = 2000;
constexpr DWORD kStopWaitMs = 300;

}  // namespace

bool RingThread::start() {
    if (thread_) return true;
    // Cleared before the thread exists, or a thread started after stop() could see the old flag
    // and end at once.
    stop_.store(false);
    thread_ = CreateThread(nullptr, 0, &RingThread::main, this, 0, nullptr);
    if (!thread_) return false;
    SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL);
    return true;
}

void RingThread::stop() {
    if (!thread_) return;
    stop_.store(true);
    if (WaitForSingleObject(thread_, kStopWaitMs) != WAIT_OBJECT_0)
        WaitForSingleObject(thread_, INFINITE);  // it calls no client code: it ends soon
    CloseHandle(thread_);
    thread_ = 0;
}

void RingThread::ring_on(int pattern) {
    std::lock_guard lock(mutex_);
    settings_.on = true;
    settings_.pattern = pattern;
}

void RingThread::ring_off() {
    std::lock_guard lock(mutex_);
    settings_.on = false;
}

void RingThread::set_on_time(DWORD ms) {
    std::lock_guard lock(mutex_);
    settings_.on_ms = ms;
}

void RingThread::set_off_time(DWORD ms) {
    std::lock_guard lock(mutex_);
    settings_.off_ms = ms;
}

RingSettings RingThread::settings() {
    std::lock_guard lock(mutex_);
    return settings_;
}

DWORD RingThread::main(LPVOID self) {
    static_cast<RingThread*>(self)->run();
    return 0;
}

void RingThread::tick(RingCadence& cadence, unsigned& ticks) {
    RingSettings s = settings();
    std::vector<RingPulse> pulses;
    // A number with no pattern in the table leaves pulses empty, and the cadence falls back to the
    // plain ring.
    if (s.on && s.pattern > 0)
        if (auto p = ring_pattern(s.pattern)) pulses = p->pulses;
    RingStep step = cadence.tick(s, pulses);
    StateReport& state = library_.state();
    // Only changed here; the send for burst_start below carries it, so this must come first for
    // both bits to go out together.
    if (step.raise_ringer)
        state.change([](Report& r) { r[output::kSwitch] |= output::kRingerActive; });
    if (step.burst_start)
        state.change_and_send([](Report& r) { r[output::kSwitch] |= output::kRingVoltage; });
    if (step.burst_end)
        state.change_and_send([](Report& r) {
            r[output::kSwitch] &= static_cast<std::uint8_t>(~output::kRingVoltage);
        });
    if (step.stopped) {
        // Ringing may stop in mid-burst, where no burst_end comes, so the voltage bit is cleared
        // here as well.
        state.change_and_send([](Report& r) {
            r[output::kSwitch] &=
                static_cast<std::uint8_t>(~(output::kRingVoltage | output::kRingerActive));
        });
        library_.ring_stopped();
    }
    if (++ticks >= kKeepAliveTicks) {
        ticks = 0;
        Report feature{};
        if (library_.device().read_feature(feature))
            log_line("Watch Dog Active.");
        else
            log_line("~~~~~~~~~~~ Watch Dog FAILED ! ! ! ~~~~~~~~~~~~~~`");
    }
}

void RingThread::run() {
    RingCadence cadence;
    unsigned ticks = 0;
    while (!stop_.load()) {
        tick(cadence, ticks);
        // The work of a tick adds to the 10 ms, so real periods run slightly longer.
        Sleep(kRingTickMs);
    }
}

}  // namespace mv::kdxusb
