// The spectrum display: when the client gave PvInitialize a window, each
// 64 ms spectrum is drawn into it (in a memory bitmap, copied in one blit):
// the background, a logarithmic grid, a line per bin and the two thresholds
// marked across. The drawing objects are made at PvInitialize and deleted at
// PvShutdown.
#pragma once

#include <mutex>

#include "platform/ui/gdi.h"
#include "usb/spectrum.h"

namespace mv::kdxusb {

class SpectrumDisplay {
  public:
    ~SpectrumDisplay() { release(); }
    // Makes the drawing objects for the window (none for 0).
    void create(HWND window);
    void release();
    bool exists();
    // The tone level and the silence floor are marked.
    void draw(const Spectrum& p, double tone_level, double silence_floor);
    // Hides and shows the window, so that it repaints.
    void repaint();

  private:
    std::mutex mutex_;
    HWND window_ = 0;
    HDC memory_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ old_bitmap_ = 0;
    HPEN black_ = 0, grid_ = 0;
    HBRUSH brush_ = 0;
    RECT area_{};
};

// The height above the bottom at which a power is drawn.
double spectrum_height(double power);

}  // namespace mv::kdxusb
