// Call-progress detection on the line: the capture on the device's aux
// wave-in (four buffers of 512 samples kept queued) and, for every captured
// frame while detection is on, the spectrum, the spectral detectors and the
// tone monitor, the cadence analyser (each sample as its mu-law byte) and the
// spectrum display. Detection is started by command 140 with data 28 (dial-
// tone mode) or 31 (call-progress mode) and stopped by 140 with data 30; the
// capture, opened by the first start, stays open until PvClose, a removal or
// a suspend. Events are raised on the capture's completion thread.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/mm/mmsystem.h"
#include "usb/cadence_analyser.h"
#include "usb/spectrum.h"
#include "usb/spectrum_display.h"
#include "usb/tone_detectors.h"

namespace mv::kdxusb {

class LineDetection : private CadenceHost, private DetectorHost {
  public:
    static constexpr int kBuffers = 4;

    LineDetection() : analyser_(*this) {}
    ~LineDetection() { close(); }

    ToneDetectors& detectors() { return detectors_; }
    SpectrumDisplay& display() { return display_; }
    // The analyser's options (the commands' settings), under the lock of the
    // frame step.
    template <class F>
    void options(F&& change) {
        std::lock_guard lock(frame_mutex_);
        change(analyser_.options());
    }

    // PvOpen: detection off, the accumulated times cleared.
    void reset_for_open();
    // Command 140 with 28 or 31; `aux_id` the device's aux wave-in.
    void start(CadenceAnalyser::Mode mode, LONG aux_id);
    // Command 140 with 30.
    void stop();
    bool open() const { return wave_ != 0; }
    bool detecting() const { return detecting_.load(); }
    // PvClose, removal, suspend.
    void close();
    // Resume: reopens the capture (detection stays off).
    void reopen(LONG aux_id);

    // One frame, as the capture's completion gives it (tests call it too).
    void frame(const std::int16_t* samples);

  private:
    static void CALLBACK_data(HDRVR, UINT msg, DWORD_PTR self, DWORD_PTR header, DWORD_PTR);
    void on_data(WAVEHDR* h);
    bool open_capture(LONG aux_id);

    // CadenceHost and DetectorHost.
    bool sit_seen() override { return detectors_.sit_seen(); }
    bool stopping() override { return stopping_.load(); }
    void raise(int code) override;
    std::uint32_t tick_count() override;
    void raise(int code, int data, const MonitorReport* block) override;

    std::mutex mutex_;        // open and close
    std::mutex frame_mutex_;  // the analyser and the spectrum
    HWAVEIN wave_ = 0;
    std::atomic<bool> detecting_{false};
    std::atomic<bool> stopping_{false};
    std::array<std::array<std::int16_t, kFrameSamples>, kBuffers> data_{};
    std::array<WAVEHDR, kBuffers> headers_{};
    SpectrumAnalyser spectrum_;
    ToneDetectors detectors_;
    CadenceAnalyser analyser_;
    std::vector<int> analyser_events_;  // of the frame being analysed
    SpectrumDisplay display_;
};

}  // namespace mv::kdxusb
