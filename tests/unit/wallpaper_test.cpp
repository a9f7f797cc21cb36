// The wallpaper copy: a 4-bit bottom-up BMP inverted into the frame buffer, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lcd.h"
#include "s3cev40.h"
#include "screen.h"

namespace {

constexpr uint32_t ROW_BYTES = 160;
constexpr uint32_t PIXEL_BYTES = ROW_BYTES * 240;

// A file with the pixel data at the given offset; stored byte k of the data is pattern(k).
std::vector<uint8_t> bmp_with_offset(uint32_t offset, uint8_t (*pattern)(uint32_t))
{
    std::vector<uint8_t> file(offset + PIXEL_BYTES, 0x5a); // whatever lies before the data is never read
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
    const uint8_t stored = pattern(static_cast<uint32_t>(239 - y) * ROW_BYTES + static_cast<uint32_t>(x) / 2);
    const uint8_t nibble = (x % 2 == 0) ? stored >> 4 : stored & 0xf;
    return static_cast<uint8_t>(15 - nibble);
}

TEST(Wallpaper, CopiesTheRowsBottomUpInvertedFromTheOffsetTheFileGives)
{
    // the usual 118, a smaller one, and offsets that need the field's second, third and fourth bytes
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
    auto pattern = [](uint32_t k) -> uint8_t { return k < ROW_BYTES ? 0x00 : k >= PIXEL_BYTES - ROW_BYTES ? 0xff : 0x0f; };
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

} // namespace
