/*
 * Turns the sample buffers of a wave-in device into tone and cadence events. on_data copies a
 * finished buffer, queues it again and, while detection is on, hands the copy to frame, which runs
 * the detectors and the analyser and sends out what they raise. Capture and detection have
 * separate lives: stop ends only the analysis, close ends both, and reopen brings back only the
 * capture. close sets stopping_ before it takes mutex_, so that buffer callbacks and a waiting
 * start give way to it.
 */
#include "usb/line_detection.h"

#include <algorithm>

#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "usb/event_dispatch.h"
#include "usb/international_tones.h"
#include "usb/mu_law.h"
#include "usb/tone_player.h"

namespace mv::kdxusb {
namespace {

constexpr DWORD kStopWaitMs = 50;

}  // namespace

void LineDetection::reset_for_open() {
    detecting_.store(false);
    detectors_.clear_times();
}

// The caller holds mutex_. A capture that is already open is kept, whatever aux_id says.
bool LineDetection::open_capture(LONG aux_id) {
    if (wave_) return true;
    const WAVEFORMATEX format = device_audio_format();
    stopping_.store(false);
    if (aux_id < 0 ||
        waveInOpen(&wave_, static_cast<UINT>(aux_id), &format,
                   reinterpret_cast<DWORD_PTR>(&LineDetection::CALLBACK_data),
                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        wave_ = 0;
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
        WAVEHDR& h = headers_[static_cast<std::size_t>(i)];
        h = WAVEHDR{};
        h.lpData = reinterpret_cast<LPSTR>(data_[static_cast<std::size_t>(i)].data());
        h.dwBufferLength = kFrameSamples * 2;
        waveInPrepareHeader(wave_, &h, sizeof h);
        waveInAddBuffer(wave_, &h, sizeof h);
    }
    waveInStart(wave_);
    return true;
}

void LineDetection::start(CadenceAnalyser::Mode mode, LONG aux_id) {
    clear_international_tone_matches();
    detectors_.clear_sit();
    // A start from an event callback while the capture is being closed gives
    // way: the close waits for that callback to return.
    std::unique_lock lock(mutex_, std::defer_lock);
    while (!lock.try_lock()) {
        if (stopping_.load()) return;
        Sleep(1);
    }
    open_capture(aux_id);  // without it detection is on, but hears nothing
    lock.unlock();
    detecting_.store(true);
    std::lock_guard frame_lock(frame_mutex_);
    analyser_.start(mode);
}

void LineDetection::stop() {
    detecting_.store(false);
    display_.repaint();
}

void LineDetection::close() {
    stopping_.store(true);
    std::lock_guard lock(mutex_);
    if (!wave_) {
        stopping_.store(false);
        return;
    }
    // Gives a frame that is already being analysed time to finish before the buffers are taken
    // away.
    if (detecting_.exchange(false)) Sleep(kStopWaitMs);
    // The reset hands back the queued buffers through the callback, and on_data drops them because
    // stopping_ is set. If it queued them again, unpreparing them and closing the device would
    // fail.
    waveInReset(wave_);
    for (WAVEHDR& h : headers_) waveInUnprepareHeader(wave_, &h, sizeof h);
    waveInClose(wave_);
    wave_ = 0;
    stopping_.store(false);
    spectrum_.release();
}

void LineDetection::reopen(LONG aux_id) {
    std::lock_guard lock(mutex_);
    open_capture(aux_id);
}

void LineDetection::CALLBACK_data(HDRVR, UINT msg, DWORD_PTR self, DWORD_PTR header, DWORD_PTR) {
    if (msg != WIM_DATA) return;
    reinterpret_cast<LineDetection*>(self)->on_data(reinterpret_cast<WAVEHDR*>(header));
}

void LineDetection::on_data(WAVEHDR* h) {
    if (stopping_.load()) return;
    std::array<std::int16_t, kFrameSamples> frame_samples{};
    const bool detect = detecting_.load() && h->dwBytesRecorded > 0;
    // A short buffer leaves the rest of the frame at zero: 300 recorded samples are followed by
    // 212 zeros.
    if (detect)
        std::copy_n(reinterpret_cast<const std::int16_t*>(h->lpData),
                    std::min<DWORD>(h->dwBytesRecorded / 2, kFrameSamples), frame_samples.begin());
    h->dwBufferLength = kFrameSamples * 2;
    // The buffer can go back before the analysis because frame works on the copy; the device is
    // not left short of buffers while a callback runs.
    waveInAddBuffer(wave_, h, sizeof *h);
    if (!detect) return;
    frame(frame_samples.data());
}

void LineDetection::frame(const std::int16_t* samples) {
    Spectrum p;
    {
        std::lock_guard lock(frame_mutex_);
        spectrum_.compute(samples, p);
    }
    // Runs without frame_mutex_, since the detectors' events are dispatched at once and a callback
    // may change the analyser's options, which takes that lock.
    detectors_.frame(p, *this);
    std::vector<int> raised;
    {
        std::lock_guard lock(frame_mutex_);
        for (int i = 0; i < kFrameSamples; ++i) analyser_.feed(mu_law_encode(samples[i]));
        raised.swap(analyser_events_);
    }
    // Raised outside the lock: the client's callback may send commands.
    for (int code : raised) dispatch_event(code, 0, nullptr, 0);
    if (display_.exists())
        display_.draw(p, detectors_.power(kToneLevelThreshold),
                      detectors_.power(kSilenceThreshold));
}

void LineDetection::raise(int code) {
    // The analyser calls this while frame holds frame_mutex_, so the code is only queued here;
    // frame dispatches it after the unlock.
    analyser_events_.push_back(code);
}

std::uint32_t LineDetection::tick_count() {
    return GetTickCount();
}

void LineDetection::raise(int code, int data, const MonitorReport* block) {
    dispatch_event(code, data, block, 0);
}

}  // namespace mv::kdxusb
