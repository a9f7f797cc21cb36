// The LCD: a 320 x 240 four-bit grey STN panel driven by the S3C44B0X LCD controller
// (LCDCON1-3, LCDSADDR1-3, the colour tables and the dithering patterns DP1_2 .. DP6_7,
// DITHMODE), its signals on port D. The controller's DMA scans lcd_buffer continuously,
// so whatever is written there shows at the next frame; there is no back buffer.
//
// Layout: row y in bytes y * 160 .. y * 160 + 159, two pixels a byte, the even (left) pixel in
// the high nibble. Level 0 is white, 15 black; the controller dithers the levels between.

#include "lcd.h"

#include "number_text.h"

#include "s3c44b0x.h"
#include "system.h"

#define LCD_BYTES_PER_ROW (LCD_WIDTH / 2)

#define LCD_BANK_OFFSET_MASK 0x3fffffu // address bits 21-0: the place within one 4 MB bank

#define FONT_WIDTH 8
#define FONT_HEIGHT 16

// Word-aligned for the DMA; its bank (address bits 27-22) is programmed once for the whole
// buffer, which lies in the program's RAM, well inside one 4 MB region.
alignas(4) static uint8 lcd_buffer[LCD_BUFFER_SIZE];

void lcd_init(void)
{
    DITHMODE = 0x12210;
    DP1_2 = 0xa5a5;
    DP4_7 = 0xba5da65;
    DP3_5 = 0xa5a5f;
    DP2_3 = 0xd6b;
    DP5_7 = 0xab7b5ed;
    DP3_4 = 0x7dbe;
    DP4_5 = 0x7ebdf;
    DP6_7 = 0x7fdfbfe;
    REDLUT = 0;
    GREENLUT = 0;
    BLUELUT = 0;
    LCDCON1 = 0x1c020; // CLKVAL 28 (MCLK / 56), 4-bit single scan, nothing inverted, output off
    LCDCON2 = 0x13cef; // HOZVAL 79 (320 / 4 data lines - 1), LINEVAL 239
    LCDCON3 = 0;       // self-refresh off

    const uint32 base = bus_address(lcd_buffer);
    LCDSADDR1 = LCDSADDR1_MODESEL_GREY16 | (base >> 1);
    LCDSADDR2 = LCDSADDR2_BSWP | (((base + LCD_BUFFER_SIZE) & LCD_BANK_OFFSET_MASK) >> 1);
    LCDSADDR3 = 0x50; // page width 80 half-words, one row; no virtual screen

    lcd_off();
}

void lcd_on(void)
{
    LCDCON1 |= LCDCON1_ENVID;
}

void lcd_off(void)
{
    LCDCON1 &= ~LCDCON1_ENVID;
}

uint8 lcd_status(void)
{
    return (LCDCON1 & LCDCON1_ENVID) ? ON : OFF;
}

void lcd_clear(void)
{
    for (uint16 x = 0; x < LCD_WIDTH; x++)
        for (uint16 y = 0; y < LCD_HEIGHT; y++)
            lcd_putpixel(x, y, WHITE);
}

// The clock's tick handler draws into the same buffer: a read-modify-write split by it would
// write back a stale copy of the byte's other pixel, so the byte is updated with interrupts
// masked.
void lcd_putpixel(uint16 x, uint16 y, uint8 c)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT)
        return;
    const uint16 i = y * LCD_BYTES_PER_ROW + x / 2;
    const unsigned shift = (x & 1) ? 0 : 4;
    const uint8 keep = ~(0xfu << shift);
    const uint8 level = (c & 0xfu) << shift;
    INT_DISABLE;
    lcd_buffer[i] = (lcd_buffer[i] & keep) | level;
    INT_ENABLE;
}

uint8 lcd_getpixel(uint16 x, uint16 y)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT)
        return WHITE;
    const uint16 i = y * LCD_BYTES_PER_ROW + x / 2;
    const unsigned shift = (x & 1) ? 0 : 4;
    return (lcd_buffer[i] >> shift) & 0xfu;
}

// The end of a band, computed at full width and cut at the screen's edge, so that a band
// never wraps round to the other side.
static uint32 band_end(uint32 start, uint32 length, uint32 limit)
{
    const uint32 end = start + length;
    return end < limit ? end : limit;
}

void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width)
{
    const uint32 yend = band_end(y, width, LCD_HEIGHT);
    const uint32 xend = xright < LCD_WIDTH ? xright : LCD_WIDTH;
    for (uint32 y2 = y; y2 < yend; y2++)
        for (uint32 x = xleft; x < xend; x++)
            lcd_putpixel(x, y2, color);
}

void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width)
{
    const uint32 xend = band_end(x, width, LCD_WIDTH);
    const uint32 yend = ydown < LCD_HEIGHT ? ydown : LCD_HEIGHT;
    for (uint32 x2 = x; x2 < xend; x2++)
        for (uint32 y = yup; y < yend; y++)
            lcd_putpixel(x2, y, color);
}

// The differences are 16-bit: a width larger than the box makes the right and bottom bands
// start before xleft and yup.
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width)
{
    lcd_draw_hline(xleft, xright, yup, color, width);
    lcd_draw_vline(yup, ydown, static_cast<uint16>(xright - width), color, width);
    lcd_draw_hline(xleft, xright, static_cast<uint16>(ydown - width), color, width);
    lcd_draw_vline(yup, ydown, xleft, color, width);
}

static const uint8* glyph_of(char ch)
{
    return &font[static_cast<uint8>(ch) * FONT_GLYPH_BYTES];
}

static bool is_ink(const uint8* glyph, uint16 line, uint16 column)
{
    return (glyph[line] & (0x80u >> column)) != 0;
}

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch)
{
    const uint8* glyph = glyph_of(ch);
    for (uint16 line = 0; line < FONT_HEIGHT; line++)
        for (uint16 column = 0; column < FONT_WIDTH; column++)
            lcd_putpixel(x + column, y + line, is_ink(glyph, line, column) ? color : WHITE);
}

void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch)
{
    const uint8* glyph = glyph_of(ch);
    for (uint16 line = 0; line < FONT_HEIGHT; line++)
        for (uint16 column = 0; column < FONT_WIDTH; column++) {
            const uint8 c = is_ink(glyph, line, column) ? color : WHITE;
            const uint16 left = x + 2 * column;
            const uint16 top = y + 2 * line;
            lcd_putpixel(left, top, c);
            lcd_putpixel(left + 1, top, c);
            lcd_putpixel(left, top + 1, c);
            lcd_putpixel(left + 1, top + 1, c);
        }
}

void lcd_puts(uint16 x, uint16 y, uint8 color, const char* s)
{
    for (; *s != '\0'; s++, x += FONT_WIDTH)
        lcd_putchar(x, y, color, *s);
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char* s)
{
    for (; *s != '\0'; s++, x += 2 * FONT_WIDTH)
        lcd_putchar_x2(x, y, color, *s);
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i)
{
    char buf[NUMBER_TEXT_SIZE];
    lcd_puts(x, y, color, decimal_text(buf, i));
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i)
{
    char buf[NUMBER_TEXT_SIZE];
    lcd_puts(x, y, color, hex_text(buf, i));
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i)
{
    char buf[NUMBER_TEXT_SIZE];
    lcd_puts_x2(x, y, color, decimal_text(buf, i));
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i)
{
    char buf[NUMBER_TEXT_SIZE];
    lcd_puts_x2(x, y, color, hex_text(buf, i));
}

// The picture's rows are stored bottom-up with no filler (160 bytes is a multiple of four).
// Whole bytes are copied, two pixels at once, so the copy needs no masking against the clock.
void lcd_putWallpaper(const uint8* bmp)
{
    const uint32 headerSize =
        bmp[10] | (bmp[11] << 8) | (bmp[12] << 16) | (static_cast<uint32>(bmp[13]) << 24);
    const uint8* pixels = bmp + headerSize;
    for (uint16 ySrc = 0; ySrc < LCD_HEIGHT; ySrc++) {
        const uint16 yDst = LCD_HEIGHT - 1 - ySrc;
        const uint8* src = &pixels[ySrc * LCD_BYTES_PER_ROW];
        uint8* dst = &lcd_buffer[yDst * LCD_BYTES_PER_ROW];
        for (uint16 x = 0; x < LCD_BYTES_PER_ROW; x++)
            dst[x] = static_cast<uint8>(~src[x]);
    }
}
