// The font table and the text and number operations, in both sizes. Text is read back from
// the screen by matching cells against the font, as the virtual board does.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <span>
#include <string>

#include "lcd.h"
#include "screen.h"

namespace {

using screen::inside;

// Checks the font table byte by byte, then the drawing of characters, strings and numbers by
// reading the pixels back. A glyph is 16 bytes, one per line from the top, with 0x80 as the
// leftmost column; this function copies one out so that tests can work out the expected pixels.
// The drawing tests start from a black screen, make an lcd call and compare the result through the
// helpers in screen.h. Those helpers match cells against the same font, so the exact samples in
// the first test anchor the rest. Number tests share one path that draws a value in both sizes.
std::array<uint8_t, 16> glyph(int code)
{
    std::array<uint8_t, 16> g;
    std::memcpy(g.data(), &font[code * FONT_GLYPH_BYTES], g.size());
    return g;
}

bool ink_on_line(int code, int line)
{
    return font[code * FONT_GLYPH_BYTES + line] != 0;
}

// first and last are inclusive: ink on either of those lines is accepted.
bool ink_outside(int code, int first, int last)
{
    for (int line = 0; line < 16; line++)
        if ((line < first || line > last) && ink_on_line(code, line))
            return true;
    return false;
}

TEST(Font, SampleGlyphsAreExact)
{
    const struct {
        int code;
        std::array<uint8_t, 16> bytes;
    } samples[] = {
        {0x41,
         {0x00, 0x00, 0x00, 0x10, 0x38, 0x6c, 0xc6, 0xc6, 0xfe, 0xc6, 0xc6, 0xc6, 0x00, 0x00, 0x00,
          0x00}},
        {0x30,
         {0x00, 0x00, 0x00, 0x7c, 0xc6, 0xce, 0xde, 0xf6, 0xe6, 0xc6, 0xc6, 0x7c, 0x00, 0x00, 0x00,
          0x00}},
        {0x67,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xcc, 0xcc, 0xcc, 0x7c, 0x0c, 0xcc, 0x78, 0x00,
          0x00}},
        {0x2e,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00, 0x00,
          0x00}},
        {0xf1,
         {0x00, 0x00, 0x76, 0xdc, 0x00, 0x00, 0xdc, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00,
          0x00}},
        {0xd1,
         {0x00, 0x00, 0x76, 0xdc, 0x00, 0x00, 0xdc, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00,
          0x00}},
    };
    for (const auto& s : samples)
        EXPECT_EQ(glyph(s.code), s.bytes) << "code 0x" << std::hex << s.code;
}

TEST(Font, OnlyTheVisibleAsciiCharactersAndTheNWithTildeHaveInk)
{
    for (int code = 0; code < 256; code++) {
        const bool populated = (code >= 0x21 && code <= 0x7e) || code == 0xd1 || code == 0xf1;
        bool ink = false;
        for (int line = 0; line < 16; line++)
            ink = ink || ink_on_line(code, line);
        // Equality checks both directions: a visible character without ink fails, and so does
        // stray ink in the space, a control code or an unused upper code.
        EXPECT_EQ(ink, populated) << "code 0x" << std::hex << code;
    }
}

TEST(Font, GlyphsKeepTheSharedMetrics)
{
    for (int code = 0; code < 256; code++) {
        const char c = static_cast<char>(code);
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code);
        EXPECT_FALSE(ink_on_line(code, 14) || ink_on_line(code, 15));
        if (c != '$' && c != '^') {
            EXPECT_FALSE(ink_on_line(code, 0) || ink_on_line(code, 1));
        }
        // Bit 0x01 is the rightmost column. Cells are set 8 pixels apart with nothing between
        // them, so this empty column is the gap between neighbouring characters; '%' is allowed to
        // fill it.
        if (c != '%') {
            for (int line = 0; line < 16; line++)
                EXPECT_EQ(font[code * FONT_GLYPH_BYTES + line] & 0x01, 0)
                    << "column 7, line " << line;
        }
    }
    for (const char* set : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789"})
        for (const char* p = set; *p; p++) {
            EXPECT_FALSE(ink_outside(*p, 3, 11)) << *p;
            EXPECT_TRUE(ink_on_line(*p, 3) && ink_on_line(*p, 11)) << *p;
        }
    for (const char* p = "acemnorsuvwxz"; *p; p++) {
        EXPECT_FALSE(ink_outside(*p, 6, 11)) << *p;
        EXPECT_TRUE(ink_on_line(*p, 6) && ink_on_line(*p, 11)) << *p;
    }
    for (const char* p = "bdfhklt"; *p; p++)
        EXPECT_FALSE(ink_outside(*p, 3, 11)) << *p;
    for (const char* p = "gjpqy_"; *p; p++) {
        EXPECT_FALSE(ink_outside(*p, 2, 13)) << *p;
        EXPECT_TRUE(ink_on_line(*p, 13)) << *p;
    }
}

class Text : public ::testing::Test {
protected:
    // A black screen shows every pixel a cell writes, background included.
    void SetUp() override { screen::fill(BLACK); }
};

TEST_F(Text, CellsAreOpaqueAndDrawTheGlyph)
{
    lcd_putchar(0, 0, BLACK, ' ');
    // The cell covers x 9 to 16. A frame buffer byte holds two pixels, so the bytes at both ends
    // are shared with pixels 8 and 17, which must stay black.
    lcd_putchar(9, 20, DARKGRAY, 'A'); // odd x: the glyph straddles bytes
    const auto a = glyph('A');
    EXPECT_EQ(screen::differences([&](int x, int y) -> uint8_t {
                  if (inside(x, y, 0, 0, 7, 15))
                      return WHITE;
                  if (inside(x, y, 9, 20, 16, 35))
                      return (a[y - 20] & (0x80 >> (x - 9))) ? DARKGRAY : WHITE;
                  return BLACK;
              }),
              "");
}

// A code with its top bit set must index the font as 128 to 255; taken as a negative char it would
// point before the table.
TEST_F(Text, CodesAreUnsignedBytesAndCodesWithoutAGlyphDrawWhiteCells)
{
    const struct {
        char code;
        char reads_as; // the first code whose glyph matches: 0xd1 and 0xf1 are one glyph
    } cases[] = {{'\xf1', '\xd1'}, {'\xd1', '\xd1'}, {'\x7f', ' '},
                 {'\0', ' '},      {'\n', ' '},      {'\xff', ' '}};
    for (const auto& c : cases) {
        lcd_putchar(40, 40, BLACK, c.code);
        // cell_at tries codes upwards from 0, so 0xf1 is reported as 0xd1, and an empty glyph
        // matches code 0, which it returns as a space.
        EXPECT_EQ(screen::cell_at(40, 40, BLACK, 1), c.reads_as)
            << int(static_cast<uint8_t>(c.code));
    }
}

TEST_F(Text, DoubleSizeTurnsEachFontPixelIntoATwoByTwoBlock)
{
    lcd_puts_x2(0, 0, BLACK, "AB");
    const auto a = glyph('A');
    const auto b = glyph('B');
    EXPECT_EQ(screen::differences([&](int x, int y) -> uint8_t {
                  if (!inside(x, y, 0, 0, 31, 31))
                      return BLACK;
                  const auto& g = x < 16 ? a : b;
                  // Halving the offset in the 16 x 32 cell gives the font position, so x 6 and 7
                  // both read column 3.
                  return (g[y / 2] & (0x80 >> (x % 16 / 2))) ? BLACK : WHITE;
              }),
              "");
    // a capital's ink starts on screen line 6, font line 3
    bool ink_above = false;
    for (uint16_t x = 0; x < 16; x++)
        for (uint16_t y = 0; y < 6; y++)
            ink_above = ink_above || lcd_getpixel(x, y) == BLACK;
    EXPECT_FALSE(ink_above);
    EXPECT_EQ(lcd_getpixel(6, 6), BLACK);
    EXPECT_EQ(lcd_getpixel(7, 7), BLACK);
}

TEST_F(Text, StringsAdvanceOneCellPerCharacterAndCoverExactlyTheirCells)
{
    // An empty string must leave the screen untouched, without even a blank cell.
    lcd_puts(9, 90, BLACK, "");
    EXPECT_EQ(screen::differences([](int, int) { return BLACK; }), "");

    lcd_puts(9, 90, BLACK, "Hi");
    EXPECT_EQ(screen::text_at(9, 90, 2, BLACK), "Hi");
    // Inside the two cells the rule returns the pixel itself, so it cannot differ there; text_at
    // has already checked them. What this tests is that nothing outside x 9 to 24, y 90 to 105 was
    // drawn.
    EXPECT_EQ(screen::differences([](int x, int y) {
                  return inside(x, y, 9, 90, 24, 105)
                             ? lcd_getpixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y))
                             : BLACK;
              }),
              "");
    // Tab and newline do not move the position: each takes one blank cell, so five characters fill
    // five cells.
    lcd_puts(0, 200, BLACK, "a\tb\nc");
    EXPECT_EQ(screen::text_at(0, 200, 5, BLACK), "a b c");
}

TEST_F(Text, TextPastTheEdgesIsCut)
{
    // 'A' fills columns 312 to 319 and 'B' would start at 320, beyond the right edge.
    lcd_puts(312, 0, BLACK, "AB");
    lcd_puts_x2(0, 224, BLACK, "C");
    EXPECT_EQ(screen::text_at(312, 0, 1, BLACK), "A");
    // the top half of the double-size C is on the screen, the rest is dropped
    const auto c = glyph('C');
    for (int line = 0; line < 8; line++)
        for (int column = 0; column < 8; column++)
            EXPECT_EQ(lcd_getpixel(static_cast<uint16_t>(2 * column),
                                   static_cast<uint16_t>(224 + 2 * line)),
                      (c[line] & (0x80 >> column)) ? BLACK : WHITE);
}

// A 64-bit value holds both INT32_MIN and 0xffffffff unchanged, so signed and unsigned cases can
// share this type.
struct NumberCase {
    int64_t value;
    const char* text;
};

using PutNumber = void (*)(uint16, uint16, uint8, int64_t);

// The text of a number, read from the screen: exactly its cells are drawn, from x on.
std::string number_on_screen(PutNumber put, int64_t value, int scale)
{
    // The black background is what marks the end of the number, so leftovers from the previous
    // case must be wiped.
    screen::fill(BLACK);
    put(16, 100, BLACK, value);
    std::string s;
    // Ten cells are read although eight is the limit, so that a number drawn too long shows up as
    // extra text.
    for (int k = 0; k < 10; k++) {
        const int x = 16 + k * 8 * scale;
        if (x + 8 * scale > LCD_WIDTH || lcd_getpixel(static_cast<uint16_t>(x), 100) == BLACK)
            break; // a cell begins with a white column: this one was not drawn
        s += screen::cell_at(x, 100, BLACK, scale);
    }
    return s;
}

// Every case's text drawn by `normal` and by its double-size twin.
void expect_numbers(std::span<const NumberCase> cases, PutNumber normal, PutNumber twice)
{
    // Both sizes must give the same text, including the same limit of eight characters.
    for (const NumberCase& c : cases) {
        EXPECT_EQ(number_on_screen(normal, c.value, 1), c.text) << c.value;
        EXPECT_EQ(number_on_screen(twice, c.value, 2), c.text) << c.value << " in double size";
    }
}

// The sign counts towards the eight cells: -9999999 just fits, while -10000000 needs nine and
// becomes eight '#'. INT32_MIN is listed because its magnitude does not fit in an int32.
TEST_F(Text, DecimalNumbersAreLeftAlignedWithASignOnlyWhenNegative)
{
    const NumberCase cases[] = {
        {0, "0"},
        {-5, "-5"},
        {7, "7"},
        {12345678, "12345678"},
        {99999999, "99999999"},
        {-9999999, "-9999999"},
        {-1234, "-1234"},
        // nine or more characters would not fit the eight cells
        {100000000, "########"},
        {-10000000, "########"},
        {INT32_MAX, "########"},
        {INT32_MIN, "########"},
    };
    // A lambda without captures converts to the PutNumber pointer; it narrows the shared 64-bit
    // value to the type the drawing function takes.
    auto normal = [](uint16 x, uint16 y, uint8 c, int64_t v) {
        lcd_putint(x, y, c, static_cast<int32>(v));
    };
    auto twice = [](uint16 x, uint16 y, uint8 c, int64_t v) {
        lcd_putint_x2(x, y, c, static_cast<int32>(v));
    };
    expect_numbers(cases, normal, twice);
}

// A 32-bit value has at most eight hex digits, so it always fits and needs no overflow mark. Zero
// still draws one digit.
TEST_F(Text, HexadecimalNumbersAreLowerCaseWithoutPrefixOrLeadingZeros)
{
    const NumberCase cases[] = {
        {0xabc, "abc"}, {0, "0"},   {0xffffffff, "ffffffff"},
        {0x10, "10"},   {0x9, "9"}, {0x0badf00d, "badf00d"},
    };
    auto normal = [](uint16 x, uint16 y, uint8 c, int64_t v) {
        lcd_puthex(x, y, c, static_cast<uint32>(v));
    };
    auto twice = [](uint16 x, uint16 y, uint8 c, int64_t v) {
        lcd_puthex_x2(x, y, c, static_cast<uint32>(v));
    };
    expect_numbers(cases, normal, twice);
}

// Drawing -7 replaces the first two cells of 12345 and leaves 345 standing, so a caller that
// updates a number in place has to clear the old one.
TEST_F(Text, AShorterNumberLeavesTheOldCharactersToItsRight)
{
    lcd_putint(0, 0, BLACK, 12345);
    lcd_putint(0, 0, BLACK, -7);
    EXPECT_EQ(screen::text_at(0, 0, 5, BLACK), "-7345");
}

} // namespace
