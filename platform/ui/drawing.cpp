/*
 * Records drawing calls as an ordered list of operations and replays it as pixels or as text.
 * Later operations lie on top of earlier ones, so order is the only depth there is. Fills and
 * pixels first remove what they hide completely, which keeps the list short under repeated
 * painting. Copying replays another drawing's operations, shifted and cut, through the same public
 * calls. The raster and the single-pixel query know only fills, lines and pixels; texts, pictures
 * and focus rectangles show up in the operation list and its text form.
 */
#include "platform/ui/drawing.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace mv::ui {
namespace {

constexpr int kIconSize = 32;

// A half-open rectangle: {2,3,6,4} spans x 2 to 5 in the single row 3. Width is right - left with
// no correction, and boxes that touch do not overlap.
struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
    bool inside(const Box& outer) const {
        return left >= outer.left && top >= outer.top && right <= outer.right &&
               bottom <= outer.bottom;
    }
    bool empty() const { return left >= right || top >= bottom; }
};

// The area an operation counts as taking up when it is tested for being covered or copied.
Box box_of(const DrawOp& op) {
    switch (op.kind) {
        case DrawOp::Kind::Fill:
            return {op.x0, op.y0, op.x1, op.y1};
        case DrawOp::Kind::Line:
            // The larger coordinates get + 1 because both end points count here, although the last
            // one is not drawn. A line from (2,3) to (5,3) gives {2,3,6,4}.
            return {std::min(op.x0, op.x1), std::min(op.y0, op.y1), std::max(op.x0, op.x1) + 1,
                    std::max(op.y0, op.y1) + 1};
        case DrawOp::Kind::Icon:
            // A record without its far corner is an icon of the natural size.
            if (op.x1 <= op.x0 || op.y1 <= op.y0)
                return {op.x0, op.y0, op.x0 + kIconSize, op.y0 + kIconSize};
            return {op.x0, op.y0, op.x1, op.y1};
        case DrawOp::Kind::Bitmap:
        case DrawOp::Kind::Focus:
            return {op.x0, op.y0, op.x1, op.y1};
        default:
            // Pixels and texts count as the one pixel at their position. A text's real extent is
            // not known here, so whatever covers its start point removes all of it.
            return {op.x0, op.y0, op.x0 + 1, op.y0 + 1};
    }
}

// The pixels of a line, its end point left out, as GDI draws a 1-pixel pen.
template <class F>
void each_line_pixel(int x0, int y0, int x1, int y1, F&& put) {
    // Bresenham's method for all directions: dy is kept negative and err holds the balance between
    // the two axes. From (0,0) to (3,1) it starts with err 2 and puts (0,0), (1,0) and (2,1),
    // stopping at (3,1) without drawing it.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        put(x0, y0);
        // Taken once before either step, so both tests judge the same state and a diagonal move
        // can change x and y together.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

}  // namespace

// Leaves the recorded operations as they are, so after shrinking some may lie outside; raster and
// pixel_at check bounds for that reason. Negative sizes become 0.
void Drawing::resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
}

// When the list is full, the oldest quarter goes in one erase, so the shift of the remaining
// entries is paid once per many adds. What goes is the bottom of the picture.
void Drawing::add(DrawOp op) {
    if (ops_.size() >= kMaxOps) ops_.erase(ops_.begin(), ops_.begin() + kMaxOps / 4);
    ops_.push_back(std::move(op));
}

// Removes operations that lie wholly within the area; one that sticks out by a single pixel stays.
// Call it before adding the new operation, which would otherwise be removed too.
void Drawing::cover(int left, int top, int right, int bottom) {
    const Box area{left, top, right, bottom};
    std::erase_if(ops_, [&](const DrawOp& op) { return box_of(op).inside(area); });
}

// Cut to the drawing before it is stored, so a fill over the full area leaves itself as the only
// entry.
void Drawing::fill(int left, int top, int right, int bottom, Colour colour) {
    Box b{std::max(left, 0), std::max(top, 0), std::min(right, width_), std::min(bottom, height_)};
    if (b.empty()) return;
    cover(b.left, b.top, b.right, b.bottom);
    DrawOp op;
    op.kind = DrawOp::Kind::Fill;
    op.x0 = b.left;
    op.y0 = b.top;
    op.x1 = b.right;
    op.y1 = b.bottom;
    op.colour = colour;
    add(std::move(op));
}

void Drawing::line(int x0, int y0, int x1, int y1, Colour colour) {
    // The end point is not drawn, so a line of no length has no pixels.
    if (x0 == x1 && y0 == y1) return;
    const Box all{0, 0, width_, height_};
    const Box b{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    // Only a line whose box lies fully inside is kept as one operation. In a drawing 100 wide, a
    // line from (0,0) to (100,0) has a box reaching 101, so it is stored as 100 pixels.
    if (b.inside(all)) {
        DrawOp op;
        op.kind = DrawOp::Kind::Line;
        op.x0 = x0;
        op.y0 = y0;
        op.x1 = x1;
        op.y1 = y1;
        op.colour = colour;
        add(std::move(op));
        return;
    }
    // Partly outside: what is inside is kept as its pixels.
    each_line_pixel(x0, y0, x1, y1, [&](int x, int y) { pixel(x, y, colour); });
}

void Drawing::pixel(int x, int y, Colour colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // Removes an earlier pixel in the same place, so setting one pixel again and again does not
    // grow the list.
    cover(x, y, x + 1, y + 1);
    DrawOp op;
    op.kind = DrawOp::Kind::Pixel;
    op.x0 = x;
    op.y0 = y;
    op.colour = colour;
    add(std::move(op));
}

// Kept only if its start point lies inside and it is not empty. Nothing beneath is removed,
// because a text does not hide its background.
void Drawing::text(int x, int y, Colour colour, const std::string& text) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || text.empty()) return;
    DrawOp op;
    op.kind = DrawOp::Kind::Text;
    op.x0 = x;
    op.y0 = y;
    op.colour = colour;
    op.text = text;
    add(std::move(op));
}

void Drawing::icon(int x, int y, int resource, int cx, int cy) {
    picture(DrawOp::Kind::Icon, x, y, resource, cx, cy);
}

void Drawing::bitmap(int x, int y, int resource, int cx, int cy) {
    picture(DrawOp::Kind::Bitmap, x, y, resource, cx, cy);
}

// A picture that overlaps the drawing at all is kept whole, with its corners uncut: 32 wide at x
// -10 is stored as -10 to 22, while at x -32 it ends at 0 and is dropped.
void Drawing::picture(DrawOp::Kind kind, int x, int y, int resource, int cx, int cy) {
    if (cx <= 0 || cy <= 0 || x >= width_ || y >= height_ || x + cx <= 0 || y + cy <= 0) return;
    DrawOp op;
    op.kind = kind;
    op.x0 = x;
    op.y0 = y;
    op.x1 = x + cx;
    op.y1 = y + cy;
    op.icon = resource;
    add(std::move(op));
}

void Drawing::focus(int left, int top, int right, int bottom) {
    if (left >= right || top >= bottom || left >= width_ || top >= height_ || right <= 0 ||
        bottom <= 0)
        return;
    // The focus rectangle is drawn by inverting: drawn again in the same
    // place, it is gone.
    for (auto it = ops_.rbegin(); it != ops_.rend(); ++it) {
        if (it->kind == DrawOp::Kind::Focus && it->x0 == left && it->y0 == top && it->x1 == right &&
            it->y1 == bottom) {
            // A reverse iterator's base() points one past its element, so stepping on once first
            // gives the forward iterator of the matched entry itself.
            ops_.erase(std::next(it).base());
            return;
        }
    }
    DrawOp op;
    op.kind = DrawOp::Kind::Focus;
    op.x0 = left;
    op.y0 = top;
    op.x1 = right;
    op.y1 = bottom;
    add(std::move(op));
}

// The source must be a different drawing, because its list is walked while the calls below change
// this one's.
void Drawing::copy(int x, int y, int cx, int cy, const Drawing& source, int sx, int sy) {
    // The part of the source rectangle that lies in the source.
    Box from{std::max(sx, 0), std::max(sy, 0), std::min(sx + cx, source.width_),
             std::min(sy + cy, source.height_)};
    // The shift from source to target coordinates. Copying from (5,5) to (10,10) gives 5 and 5, so
    // a source fill over 0,0 to 8,8 is cut to 5,5 to 8,8 and lands on 10,10 to 13,13.
    const int dx = x - sx, dy = y - sy;
    // Clears the whole target first, including parts for which the source rectangle reaches beyond
    // the source; these keep the source's background.
    fill(x, y, x + cx, y + cy, source.background_);
    if (from.empty()) return;
    for (const DrawOp& op : source.ops_) {
        const Box b = box_of(op);
        switch (op.kind) {
            case DrawOp::Kind::Fill: {
                Box c{std::max(b.left, from.left), std::max(b.top, from.top),
                      std::min(b.right, from.right), std::min(b.bottom, from.bottom)};
                if (!c.empty())
                    fill(c.left + dx, c.top + dy, c.right + dx, c.bottom + dy, op.colour);
                break;
            }
            case DrawOp::Kind::Line:
                if (b.inside(from)) {
                    line(op.x0 + dx, op.y0 + dy, op.x1 + dx, op.y1 + dy, op.colour);
                } else {
                    // A line cut by the source rectangle is walked from its true start and
                    // filtered, so the pixels match those of the full line; a line between cut end
                    // points could step differently.
                    each_line_pixel(op.x0, op.y0, op.x1, op.y1, [&](int px, int py) {
                        if (px >= from.left && px < from.right && py >= from.top &&
                            py < from.bottom)
                            pixel(px + dx, py + dy, op.colour);
                    });
                }
                break;
            case DrawOp::Kind::Pixel:
                if (b.inside(from)) pixel(op.x0 + dx, op.y0 + dy, op.colour);
                break;
            case DrawOp::Kind::Text:
                if (b.inside(from)) text(op.x0 + dx, op.y0 + dy, op.colour, op.text);
                break;
            case DrawOp::Kind::Icon:
                // A picture goes along if its top left corner is in the source rectangle, and then
                // at full size, even where it reaches past the edge. One that starts left of or
                // above the rectangle is left out.
                if (b.left >= from.left && b.top >= from.top && b.left < from.right &&
                    b.top < from.bottom)
                    icon(op.x0 + dx, op.y0 + dy, op.icon, b.right - b.left, b.bottom - b.top);
                break;
            case DrawOp::Kind::Bitmap:
                if (b.left >= from.left && b.top >= from.top && b.left < from.right &&
                    b.top < from.bottom)
                    bitmap(op.x0 + dx, op.y0 + dy, op.icon, b.right - b.left, b.bottom - b.top);
                break;
            case DrawOp::Kind::Focus:
                if (b.inside(from)) focus(op.x0 + dx, op.y0 + dy, op.x1 + dx, op.y1 + dy);
                break;
        }
    }
}

// Row by row from the top: in a drawing 10 wide, (3,2) is at index 23. Replaying in list order
// lets later operations overwrite earlier ones.
std::vector<Colour> Drawing::raster() const {
    std::vector<Colour> px(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
                           background_);
    auto put = [&](int x, int y, Colour c) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_)
            px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x)] = c;
    };
    for (const DrawOp& op : ops_) {
        switch (op.kind) {
            case DrawOp::Kind::Fill:
                for (int yy = op.y0; yy < op.y1; ++yy)
                    for (int xx = op.x0; xx < op.x1; ++xx) put(xx, yy, op.colour);
                break;
            case DrawOp::Kind::Line:
                each_line_pixel(op.x0, op.y0, op.x1, op.y1,
                                [&](int xx, int yy) { put(xx, yy, op.colour); });
                break;
            case DrawOp::Kind::Pixel:
                put(op.x0, op.y0, op.colour);
                break;
            default:
                break;
        }
    }
    return px;
}

// Gives what raster would hold at this point without building it. The whole list is scanned
// because the last operation to touch the point wins; outside the drawing the answer is the
// background.
Colour Drawing::pixel_at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return background_;
    Colour c = background_;
    for (const DrawOp& op : ops_) {
        switch (op.kind) {
            case DrawOp::Kind::Fill:
                if (x >= op.x0 && x < op.x1 && y >= op.y0 && y < op.y1) c = op.colour;
                break;
            case DrawOp::Kind::Line: {
                const Box b = box_of(op);
                // A cheap test that spares walking lines which cannot touch the point.
                if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) break;
                each_line_pixel(op.x0, op.y0, op.x1, op.y1, [&](int xx, int yy) {
                    if (xx == x && yy == y) c = op.colour;
                });
                break;
            }
            case DrawOp::Kind::Pixel:
                if (op.x0 == x && op.y0 == y) c = op.colour;
                break;
            default:
                break;
        }
    }
    return c;
}

// One line per operation in drawing order, after a line with size and background.
std::string format_drawing(const Drawing& d) {
    std::string out;
    // Enough for the fixed-form lines even with the widest numbers; a text has no length limit and
    // is therefore appended to the string directly.
    char line[96];
    std::snprintf(line, sizeof line, "size %d,%d background #%06x\n", d.width(), d.height(),
                  static_cast<unsigned>(d.background()));
    out += line;
    for (const DrawOp& op : d.ops()) {
        switch (op.kind) {
            case DrawOp::Kind::Fill:
                std::snprintf(line, sizeof line, "fill %d,%d %d,%d #%06x\n", op.x0, op.y0, op.x1,
                              op.y1, static_cast<unsigned>(op.colour));
                out += line;
                break;
            case DrawOp::Kind::Line:
                std::snprintf(line, sizeof line, "line %d,%d %d,%d #%06x\n", op.x0, op.y0, op.x1,
                              op.y1, static_cast<unsigned>(op.colour));
                out += line;
                break;
            case DrawOp::Kind::Pixel:
                std::snprintf(line, sizeof line, "pixel %d,%d #%06x\n", op.x0, op.y0,
                              static_cast<unsigned>(op.colour));
                out += line;
                break;
            case DrawOp::Kind::Text:
                std::snprintf(line, sizeof line, "text %d,%d #%06x ", op.x0, op.y0,
                              static_cast<unsigned>(op.colour));
                out += line;
                out += "\"" + op.text + "\"\n";
                break;
            case DrawOp::Kind::Icon: {
                const Box b = box_of(op);
                const int cx = b.right - b.left, cy = b.bottom - b.top;
                // The size is written only if it differs from the natural one: "icon 4,5 7" for 32
                // by 32, "icon 4,5 7 16x16" otherwise.
                if (cx == kIconSize && cy == kIconSize)
                    std::snprintf(line, sizeof line, "icon %d,%d %d\n", op.x0, op.y0, op.icon);
                else
                    std::snprintf(line, sizeof line, "icon %d,%d %d %dx%d\n", op.x0, op.y0, op.icon,
                                  cx, cy);
                out += line;
            } break;
            case DrawOp::Kind::Bitmap:
                std::snprintf(line, sizeof line, "bitmap %d,%d %d %dx%d\n", op.x0, op.y0, op.icon,
                              op.x1 - op.x0, op.y1 - op.y0);
                out += line;
                break;
            case DrawOp::Kind::Focus:
                std::snprintf(line, sizeof line, "focus %d,%d %d,%d\n", op.x0, op.y0, op.x1, op.y1);
                out += line;
                break;
        }
    }
    return out;
}

}  // namespace mv::ui
