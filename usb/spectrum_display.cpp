/*
 * Draws a spectrum as a bar chart in a client's window. create() builds the GDI objects, draw()
 * paints from the background forward and copies the result to the window, and release() frees
 * them. A nonzero window_ means the objects exist; mutex_ guards them, so drawing and releasing
 * can come from different threads.
 */
#include "usb/spectrum_display.h"

#include <algorithm>
#include <cmath>

namespace mv::kdxusb {
namespace {

constexpr COLORREF kBackground = RGB(167, 167, 200);
constexpr COLORREF kGrid = RGB(177, 177, 220);
constexpr COLORREF kToneLevel = RGB(163, 63, 63);
constexpr COLORREF kSilenceFloor = RGB(63, 163, 63);
constexpr int kGridRight = 262;
constexpr int kMarkColumns = kSpectrumBins + 4;

}  // namespace

// The factor is 10^(-278.8726 / 20), the scale threshold_power() uses, so bars and threshold marks
// compare directly. Power 4e9 is level -86.83, drawn (-86.83 + 90) × 25 / 16, about 4.95 pixels
// high. Power 0 gives minus infinity, which draw() turns into height 0.
double spectrum_height(double power) {
    return (20.0 * std::log10(power * 1.1385903628299666e-14) + 90.0) * 25.0 / 16.0;
}

void SpectrumDisplay::create(HWND window) {
    // release() locks mutex_ itself, so it has to finish before the lock below is taken.
    release();
    std::lock_guard lock(mutex_);
    if (!window) return;
    RECT client{};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    memory_ = CreateCompatibleDC(dc);
    // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible
    // with it would have no colours.
    bitmap_ =
        CreateCompatibleBitmap(dc, client.right - client.left + 1, client.bottom - client.top + 1);
    ReleaseDC(window, dc);
    old_bitmap_ = SelectObject(memory_, bitmap_);
    black_ = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    grid_ = CreatePen(PS_SOLID, 1, kGrid);
    brush_ = CreateSolidBrush(kBackground);
    area_ = client;
    InflateRect(&area_, -1, -1);
    window_ = window;
}

void SpectrumDisplay::release() {
    std::lock_guard lock(mutex_);
    if (!window_) return;
    if (memory_) {
        // GDI can't delete an object still selected into a DC, so the bitmap is swapped out and
        // the DC deleted first.
        SelectObject(memory_, old_bitmap_);
        DeleteDC(memory_);
    }
    for (HGDIOBJ o : {HGDIOBJ(bitmap_), HGDIOBJ(black_), HGDIOBJ(grid_), HGDIOBJ(brush_)})
        if (o) DeleteObject(o);
    memory_ = 0;
    bitmap_ = 0;
    black_ = grid_ = 0;
    brush_ = 0;
    window_ = 0;
}

bool SpectrumDisplay::exists() {
    std::lock_guard lock(mutex_);
    return window_ != 0;
}

void SpectrumDisplay::repaint() {
    HWND w;
    {
        // Only the handle is read under the lock: ShowWindow runs the window's procedure, which
        // could call back into this object.
        std::lock_guard lock(mutex_);
        w = window_;
    }
    if (!w || !IsWindow(w)) return;
    ShowWindow(w, SW_HIDE);
    ShowWindow(w, SW_SHOW);
}

void SpectrumDisplay::draw(const Spectrum& p, double tone_level, double silence_floor) {
    std::lock_guard lock(mutex_);
    if (!window_ || !IsWindow(window_)) return;
    const int bottom = area_.bottom - 1;  // the last row of the drawing
    const int top_limit = area_.top + 2;  // at least 2 pixels below the top edge
    auto y_of = [&](double height) {
        if (!std::isfinite(height)) height = 0;
        return std::clamp(bottom - static_cast<int>(height), top_limit, bottom);
    };
    FillRect(memory_, &area_, brush_);
    SelectObject(memory_, grid_);
    for (int i = -90; i <= -2; i += 2) {
        // Row -20 lies 10^1.232428, so 17 pixels, up and row -2 lies 135 up; the lowest rows fall
        // together on the bottom line.
        const int y = y_of(std::pow(10.0, i / 20.0 + 2.232428));
        MoveToEx(memory_, 1, y, nullptr);
        LineTo(memory_, kGridRight, y);
    }
    SelectObject(memory_, black_);
    for (int k = 0; k < kSpectrumBins; ++k) {
        MoveToEx(memory_, k + 1, bottom - 2, nullptr);
        LineTo(memory_, k + 1,
               std::min(y_of(spectrum_height(p[static_cast<std::size_t>(k)])), bottom - 2));
    }
    const int tone_y = y_of(spectrum_height(tone_level));
    const int floor_y = y_of(spectrum_height(silence_floor));
    for (int x = 1; x <= kMarkColumns; ++x) {
        SetPixel(memory_, x, tone_y, kToneLevel);
        SetPixel(memory_, x, floor_y, kSilenceFloor);
    }
    HDC dc = GetDC(window_);
    BitBlt(dc, 0, 0, area_.right + 2, area_.bottom + 2, memory_, 0, 0, SRCCOPY);
    ReleaseDC(window_, dc);
}

}  // namespace mv::kdxusb
