/*
 * Describes the menu's background by size, depth and colour table, and paints it as one flat
 * colour. draw_picture takes the first entry of the palette that picture_palette makes from
 * menu_picture's table, and fills an off-screen bitmap with it before copying that to the window.
 */
#include "install/setup/menu_picture.h"

#include "platform/ui/common_controls.h"
#include "platform/ui/resources.h"

namespace mv::setup {

PictureResource menu_picture() {
    PictureResource p{kClientWidth, kClientHeight, 8, {}};
    // A ground of deep blue shading to white.
    for (int i = 0; i < 256; ++i)
        p.colours.push_back(RGB(static_cast<BYTE>(i), static_cast<BYTE>(i),
                                static_cast<BYTE>(i < 128 ? 128 + i : 255)));
    // Replaces the darkest entry of the ramp with a pale blue; this is the colour that
    // draw_picture fills with.
    p.colours[0] = RGB(0xE8, 0xEE, 0xF8);
    return p;
}

std::vector<PaletteEntry> picture_palette(const PictureResource& picture) {
    std::vector<PaletteEntry> out;
    if (picture.bits_per_pixel > 8) return out;
    for (COLORREF c : picture.colours) out.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
    return out;
}

void draw_picture(HDC dc, HINSTANCE instance) {
    // The bitmap is loaded to find out whether the resource exists; without it nothing is drawn.
    const HBITMAP resource = LoadBitmap(instance, MAKEINTRESOURCE(kPictureId));
    if (!resource) return;
    const PictureResource picture = menu_picture();
    const std::vector<PaletteEntry> palette = picture_palette(picture);
    const COLORREF ground = palette.empty()
                                ? picture.colours.empty() ? RGB(255, 255, 255) : picture.colours[0]
                                : RGB(palette[0].red, palette[0].green, palette[0].blue);
    const HDC memory = CreateCompatibleDC(dc);
    const HBITMAP canvas = CreateCompatibleBitmap(dc, picture.width, picture.height);
    const HGDIOBJ old = SelectObject(memory, canvas);
    const HBRUSH brush = CreateSolidBrush(ground);
    const RECT all{0, 0, picture.width, picture.height};
    FillRect(memory, &all, brush);
    BitBlt(dc, 0, 0, picture.width, picture.height, memory, 0, 0, SRCCOPY);
    // The old bitmap goes back first, because a bitmap should not be deleted while it is selected
    // into a device context.
    SelectObject(memory, old);
    DeleteObject(brush);
    DeleteObject(canvas);
    DeleteDC(memory);
    DeleteObject(resource);
}

}  // namespace mv::setup
