// A recorded drawing: what was drawn into a window's client area or into a
// bitmap, kept as a list of drawing operations (filled rectangles, lines,
// pixels, texts, icons) instead of pixels on a screen. The automation
// interface reads a window's drawing; the pixels of the shapes can be had
// from it (raster()), texts and icons stay records.
//
// A drawing is bounded: an opaque fill or copy that covers earlier
// operations drops them, as they can no longer be seen, so a window that is
// repainted again and again keeps only its last picture. Past kMaxOps the
// oldest operations are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::ui {

// 0x00BBGGRR, as COLORREF.
using Colour = std::uint32_t;

struct DrawOp {
    enum class Kind : std::uint32_t {
        Fill = 1,
        Line = 2,
        Pixel = 3,
        Text = 4,
        Icon = 5,
        Bitmap = 6,
        Focus = 7,
    };
    static constexpr std::uint32_t kLastKind = 7;
    Kind kind = Kind::Fill;
    // Fill: the rectangle [x0, x1) x [y0, y1). Line: from (x0, y0) to
    // (x1, y1), the end point not drawn. Pixel, Text: at (x0, y0). Icon and
    // Bitmap: at (x0, y0), drawn into the rectangle up to (x1, y1). Focus:
    // the focus rectangle [x0, x1) x [y0, y1).
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Colour colour = 0;
    std::int32_t icon = -1;  // the icon's or the bitmap's resource number
    std::string text;
};

class Drawing {
  public:
    static constexpr std::size_t kMaxOps = 65536;

    Drawing() = default;
    Drawing(int width, int height, Colour background)
        : width_(width), height_(height), background_(background) {}

    int width() const { return width_; }
    int height() const { return height_; }
    Colour background() const { return background_; }
    const std::vector<DrawOp>& ops() const { return ops_; }
    // A window's client area may change its size; what was drawn stays.
    void resize(int width, int height);
    // The operations as read back from a copy (automation), kept as given.
    void set_ops(std::vector<DrawOp> ops) { ops_ = std::move(ops); }

    // Each is clipped to the drawing; what falls outside is not kept.
    void fill(int left, int top, int right, int bottom, Colour colour);
    void line(int x0, int y0, int x1, int y1, Colour colour);
    void pixel(int x, int y, Colour colour);
    void text(int x, int y, Colour colour, const std::string& text);
    // An icon of its natural 32 x 32 pixels, or drawn to another size.
    void icon(int x, int y, int resource, int cx = 32, int cy = 32);
    // A bitmap resource's picture in the rectangle (x, y, cx, cy).
    void bitmap(int x, int y, int resource, int cx, int cy);
    // The focus rectangle, drawn by inverting: a second one in the same
    // place takes the first away.
    void focus(int left, int top, int right, int bottom);
    // Copies the rectangle (sx, sy, cx, cy) of `source` to (x, y): opaque,
    // the source's background where nothing was drawn.
    void copy(int x, int y, int cx, int cy, const Drawing& source, int sx, int sy);

    // The colour of every pixel, row by row (width x height), from the
    // background and the fills, lines and pixels.
    std::vector<Colour> raster() const;
    // One pixel's colour; the background outside the drawing.
    Colour pixel_at(int x, int y) const;

  private:
    void add(DrawOp op);
    // An icon or a bitmap resource in the rectangle (x, y, cx, cy).
    void picture(DrawOp::Kind kind, int x, int y, int resource, int cx, int cy);
    // Drops the operations that lie wholly inside the rectangle.
    void cover(int left, int top, int right, int bottom);

    int width_ = 0, height_ = 0;
    Colour background_ = 0;
    std::vector<DrawOp> ops_;
};

// The drawing as text, one operation a line ("fill 1,1 263,201 #c8a7a7"),
// for people and the session tool.
std::string format_drawing(const Drawing& d);

}  // namespace mv::ui
