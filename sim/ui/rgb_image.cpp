/*
 * Paints filled rectangles into the pixel array and builds outlines and text from them, while
 * dim() alters the pixels already there. Later calls simply overwrite earlier ones, so the
 * caller's order decides what is on top.
 */
#include "ui/rgb_image.h"

#include <algorithm>

#include "lcd.h"

namespace sim {

void RgbImage::fill(int x, int y, int w, int h, uint32_t colour)
{
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, height);
    for (int row = y0; row < y1; ++row)
        std::fill(pixels.begin() + row * width + x0, pixels.begin() + row * width + x1, colour);
}

void RgbImage::outline(int x, int y, int w, int h, uint32_t colour)
{
    fill(x, y, w, 1, colour);
    fill(x, y + h - 1, w, 1, colour);
    fill(x, y, 1, h, colour);
    fill(x + w - 1, y, 1, h, colour);
}

void RgbImage::dim(int x, int y, int w, int h)
{
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, height);
    for (int row = y0; row < y1; ++row)
        for (int col = x0; col < x1; ++col) {
            uint32_t& p = pixels[row * width + col];
            // One shift halves the three channels together, and the mask clears the bit each one
            // drops into its neighbour: 0xff3a20 becomes 0x7f9d10, then 0x7f1d10.
            p = (p >> 1) & 0x7f7f7f;
        }
}

void RgbImage::text(int x, int y, std::string_view s, uint32_t colour, int size)
{
    for (size_t i = 0; i < s.size(); ++i) {
        // Through uint8_t, characters from 0x80 up index the font's upper half instead of going
        // negative where char is signed.
        const uint8* glyph = &font[static_cast<uint8_t>(s[i]) * FONT_GLYPH_BYTES];
        const int cell_x = x + static_cast<int>(i) * TEXT_CELL_WIDTH * size;
        for (int line = 0; line < TEXT_CELL_HEIGHT; ++line)
            for (int col = 0; col < TEXT_CELL_WIDTH; ++col)
                if (glyph[line] & (0x80 >> col))
                    fill(cell_x + col * size, y + line * size, size, size, colour);
    }
}

} // namespace sim
