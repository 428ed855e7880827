// The menu's background picture, bitmap resource 130: a device-independent
// bitmap of 480 by 360 pixels, 8 bits per pixel, with a 256-entry colour
// table. Resources carry no pixels here: the picture is described by its
// size, depth and colour table, and drawn as its ground colour (the table's
// first entry).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/gdi.h"

namespace mv::setup {

inline constexpr int kPictureId = 130;
inline constexpr int kIconId = 128;
inline constexpr int kDialogId = 102;
inline constexpr int kClientWidth = 480;
inline constexpr int kClientHeight = 360;

struct PictureResource {
    int width = 0, height = 0;
    int bits_per_pixel = 0;
    std::vector<COLORREF> colours;  // the colour table
};
PictureResource menu_picture();

// A logical palette's entry: red, green, blue and flags.
struct PaletteEntry {
    BYTE red, green, blue, flags;
};
// One entry per colour of the table, no flags; none for more than 8 bits per
// pixel.
std::vector<PaletteEntry> picture_palette(const PictureResource& picture);

// Draws the picture at (0, 0) through a memory device context.
void draw_picture(HDC dc, HINSTANCE instance);

}  // namespace mv::setup
