// Helpers of the display tests: the frame buffer read back through lcd_getpixel, whole-screen
// comparisons against a rule, and text read back from the screen by matching cells against
// the font, as the virtual board reads it.

#ifndef TESTS_UNIT_SCREEN_H
#define TESTS_UNIT_SCREEN_H

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "lcd.h"

namespace screen {

// Byte i of the frame buffer: pixel 2k of its row in the high nibble.
inline uint8_t byte_at(uint32_t i)
{
    const uint16_t y = static_cast<uint16_t>(i / (LCD_WIDTH / 2));
    const uint16_t x = static_cast<uint16_t>(i % (LCD_WIDTH / 2) * 2);
    return static_cast<uint8_t>(lcd_getpixel(x, y) << 4 | lcd_getpixel(x + 1, y));
}

// Fills the whole screen with one level.
inline void fill(uint8_t level)
{
    lcd_draw_hline(0, LCD_WIDTH, 0, level, LCD_HEIGHT);
}

// Empty when every pixel has the level the rule gives; otherwise the first differences.
inline std::string differences(const std::function<uint8_t(int x, int y)>& expected)
{
    std::ostringstream out;
    int count = 0;
    for (int y = 0; y < LCD_HEIGHT; y++)
        for (int x = 0; x < LCD_WIDTH; x++) {
            const uint8_t want = expected(x, y);
            const uint8_t got = lcd_getpixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
            if (want != got && count++ < 8)
                out << "(" << x << "," << y << ") is " << int(got) << ", expected " << int(want)
                    << "; ";
        }
    if (count > 8)
        out << count << " pixels differ";
    return out.str();
}

inline bool inside(int x, int y, int xleft, int yup, int xlast, int ylast)
{
    return x >= xleft && x <= xlast && y >= yup && y <= ylast;
}

// Whether the cell at (x, y) shows exactly the glyph of code, in the given ink on white.
// scale 1 reads 8 x 16 cells, scale 2 reads 16 x 32 cells.
inline bool glyph_at(int x, int y, int code, uint8_t ink, int scale)
{
    for (int line = 0; line < 16 * scale; line++)
        for (int column = 0; column < 8 * scale; column++) {
            const bool set =
                font[code * FONT_GLYPH_BYTES + line / scale] & (0x80 >> column / scale);
            if (lcd_getpixel(static_cast<uint16_t>(x + column), static_cast<uint16_t>(y + line)) !=
                (set ? ink : WHITE))
                return false;
        }
    return true;
}

// The character whose glyph, in the given ink, fills the cell at (x, y) exactly; '?' when no
// glyph does.
inline char cell_at(int x, int y, uint8_t ink, int scale)
{
    for (int code = 0; code < 256; code++)
        if (glyph_at(x, y, code, ink, scale))
            return code == 0 ? ' ' : static_cast<char>(code); // every empty glyph reads as a space
    return '?';
}

// Whether the text stands at (x, y), cell after cell; cheaper than reading the cells back.
inline bool shows(int x, int y, const std::string& text, uint8_t ink, int scale = 1)
{
    for (size_t k = 0; k < text.size(); k++)
        if (!glyph_at(x + int(k) * 8 * scale, y, static_cast<uint8_t>(text[k]), ink, scale))
            return false;
    return true;
}

inline std::string text_at(int x, int y, int cells, uint8_t ink, int scale = 1)
{
    std::string s;
    for (int k = 0; k < cells; k++)
        s += cell_at(x + k * 8 * scale, y, ink, scale);
    return s;
}

} // namespace screen

#endif
