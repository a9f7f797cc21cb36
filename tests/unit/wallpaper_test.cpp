// The wallpaper copy: a 4-bit bottom-up BMP inverted into the frame buffer, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lcd.h"
#include "s3cev40.h"
#include "screen.h"

namespace {

using screen::inside;

constexpr uint32_t ROW_BYTES = 160;
constexpr uint32_t PIXEL_BYTES = ROW_BYTES * 240;

// A file with the pixel data at the given offset; stored byte k of the data is pattern(k).
std::vector<uint8_t> bmp_with_offset(uint32_t offset, uint8_t (*pattern)(uint32_t))
{
    std::vector<uint8_t> file(offset + PIXEL_BYTES,
                              0x5a); // whatever lies before the data is never read
    file[0] = 'B';
    file[1] = 'M';
    for (int k = 0; k < 4; k++)
        file[10 + k] = static_cast<uint8_t>(offset >> (8 * k));
    for (uint32_t k = 0; k < PIXEL_BYTES; k++)
        file[offset + k] = pattern(k);
    return file;
}

// Differs from row to row and from byte to byte, and uses every nibble value.
uint8_t mixed(uint32_t k)
{
    return static_cast<uint8_t>(k * 7 + k / ROW_BYTES * 13);
}

// The level the copy must give pixel (x, y): stored row 239 - y, high nibble for even x, inverted.
uint8_t expected_level(uint8_t (*pattern)(uint32_t), int x, int y)
{
    const uint8_t stored =
        pattern(static_cast<uint32_t>(239 - y) * ROW_BYTES + static_cast<uint32_t>(x) / 2);
    const uint8_t nibble = (x % 2 == 0) ? stored >> 4 : stored & 0xf;
    return static_cast<uint8_t>(15 - nibble);
}

TEST(Wallpaper, CopiesTheRowsBottomUpInvertedFromTheOffsetTheFileGives)
{
    // the usual 118, a smaller one, and offsets that need the field's second, third and fourth
    // bytes
    for (const uint32_t offset : {118u, 62u, 0x0176u, 0x010076u, 0x01000076u}) {
        const std::vector<uint8_t> file = bmp_with_offset(offset, mixed);
        lcd_clear();
        lcd_putWallpaper(file.data());
        EXPECT_EQ(screen::differences([](int x, int y) { return expected_level(mixed, x, y); }), "")
            << "offset " << offset;
    }
}

TEST(Wallpaper, StoredBytesBecomeTheirComplement)
{
    // first stored row 0x00 (screen row 239 black), last stored row 0xff (screen row 0 white),
    // 0x0f in between: left pixel black, right pixel white
    auto pattern = [](uint32_t k) -> uint8_t {
        return k < ROW_BYTES ? 0x00 : k >= PIXEL_BYTES - ROW_BYTES ? 0xff : 0x0f;
    };
    const std::vector<uint8_t> file = bmp_with_offset(118, pattern);
    screen::fill(LIGHTGRAY); // every byte is overwritten: no clear is needed
    lcd_putWallpaper(file.data());
    for (uint32_t i = 0; i < LCD_BUFFER_SIZE; i++) {
        const uint8_t want = i >= LCD_BUFFER_SIZE - ROW_BYTES ? 0xff : i < ROW_BYTES ? 0x00 : 0xf0;
        ASSERT_EQ(screen::byte_at(i), want) << "byte " << i;
    }
}

TEST(Wallpaper, TheBottomLeftPixelComesFromTheFirstStoredByte)
{
    for (const uint8_t first : {0x00, 0x3c, 0xa5, 0xf0}) {
        std::vector<uint8_t> file = bmp_with_offset(118, mixed);
        file[118] = first;
        lcd_putWallpaper(file.data());
        EXPECT_EQ(lcd_getpixel(0, 239), 15 - (first >> 4));
        EXPECT_EQ(lcd_getpixel(1, 239), 15 - (first & 0xf));
    }
}

TEST(Wallpaper, ReadsThePictureFromItsBoardArea)
{
    const std::vector<uint8_t> file = bmp_with_offset(118, mixed);
    std::copy(file.begin(), file.end(), FRUTAS);
    lcd_putWallpaper(FRUTAS);
    EXPECT_EQ(screen::differences([](int x, int y) { return expected_level(mixed, x, y); }), "");
}

std::vector<uint8_t> picture(const std::string& name)
{
    std::ifstream in(std::string(WALLPAPER_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

uint32_t le(const std::vector<uint8_t>& f, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; k--)
        v = v << 8 | f[at + k];
    return v;
}

TEST(Pictures, AreBottomUpFourBitGreyBmpsOfTheScreensSize)
{
    for (const char* name : {"pp.bmp", "frutas.bmp"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> f = picture(name);
        ASSERT_EQ(f.size(), 118u + PIXEL_BYTES);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(le(f, 2, 4), f.size()); // file size
        EXPECT_EQ(le(f, 10, 4), 118u);    // pixel data offset
        EXPECT_EQ(le(f, 14, 4), 40u);     // information header
        EXPECT_EQ(le(f, 18, 4), 320u);    // width
        EXPECT_EQ(le(f, 22, 4), 240u);    // height, positive: bottom-up
        EXPECT_EQ(le(f, 26, 2), 1u);      // planes
        EXPECT_EQ(le(f, 28, 2), 4u);      // bits per pixel
        EXPECT_EQ(le(f, 30, 4), 0u);      // no compression
        EXPECT_EQ(le(f, 46, 4), 16u);     // palette entries
        for (uint32_t i = 0; i < 16; i++) // grey ramp, index 0 black to 15 white
            EXPECT_EQ(le(f, 54 + 4 * i, 4), i * 0x111111u) << "palette entry " << i;
    }
}

// What the screens draw over the fruit menu sits on white, and every fruit stays inside
// its grid cell, off the lines the menu draws.
TEST(Pictures, TheFruitMenuLeavesTheClockTheWeightAndTheGridLinesWhite)
{
    const std::vector<uint8_t> f = picture("frutas.bmp");
    ASSERT_EQ(f.size(), 118u + PIXEL_BYTES);
    lcd_putWallpaper(f.data());
    const int columns[] = {0, 78, 79, 158, 159, 238, 239, 318};
    const int rows[] = {25, 83, 84, 143};
    EXPECT_EQ(screen::differences([&](int x, int y) -> uint8_t {
                  const bool clock = inside(x, y, 180, 6, 291, 21);
                  const bool weight = inside(x, y, 80, 175, 245, 206);
                  bool line = false;
                  for (int c : columns)
                      line = line || (x == c && y >= 25 && y <= 143);
                  for (int r : rows)
                      line = line || (y == r && x <= 318);
                  return clock || weight || line ? WHITE : lcd_getpixel(x, y);
              }),
              "");
}

} // namespace
