// The board's 320 x 240 four-bit grey LCD: the frame buffer the chip's LCD controller scans,
// the pixel, line, box and clear operations, text and numbers in the built-in 8 x 16 font
// (normal size, and double size with 16 x 32 cells) and the copy of a wallpaper picture.
//
// Pixels and cells that fall outside the screen are dropped, colours keep their low four
// bits: no operation writes outside the frame buffer.

#ifndef LCD_H
#define LCD_H

#include "common_types.h"

#define LCD_WIDTH 320
#define LCD_HEIGHT 240
#define LCD_BUFFER_SIZE (LCD_WIDTH * LCD_HEIGHT / 2)

// Grey levels: 0 shows white, 15 black
#define WHITE 0x0
#define LIGHTGRAY 0x5
#define DARKGRAY 0xa
#define BLACK 0xf

void lcd_init(void);
void lcd_on(void);
void lcd_off(void);
uint8 lcd_status(void);

void lcd_clear(void);
void lcd_putpixel(uint16 x, uint16 y, uint8 c);
uint8 lcd_getpixel(uint16 x, uint16 y);

// Ranges are half-open: xright and ydown are not drawn. A horizontal band grows downward
// from y, a vertical band rightward from x; a box's outline lies inside its rectangle.
void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);

// Text: (x, y) is the top-left corner of the first cell; every cell is opaque, its
// background WHITE. Character codes are Latin-1 bytes; codes without a glyph draw a white
// cell. Numbers are left-aligned, decimal with a leading '-' or lower-case hexadecimal.
// A decimal number outside -9999999 .. 99999999 does not fit its eight cells and draws
// as "########".
void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts(uint16 x, uint16 y, uint8 color, const char* s);
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char* s);
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);

// Copies a 320 x 240, 4-bit, bottom-up BMP file over the whole screen, inverting each byte:
// a stored index v shows as level 15 - v, so a palette from index 0 black to 15 white shows
// the picture as drawn.
void lcd_putWallpaper(const uint8* bmp);

// The 8 x 16 font: glyph c in bytes c * 16 .. c * 16 + 15, one byte per pixel line from the
// top, bit 7 the leftmost column, a set bit ink.
#define FONT_GLYPH_BYTES 16
extern const uint8 font[256 * FONT_GLYPH_BYTES];

#endif
