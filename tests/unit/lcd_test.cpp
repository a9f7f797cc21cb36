// The LCD driver: the controller's set-up and power switch, the frame buffer's layout and the
// pixel, line and box operations.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "fake_bus.h"
#include "lcd.h"
#include "s3c44b0x.h"
#include "screen.h"

namespace {

// Checks the LCD driver through its register writes and through the frame buffer. Register tests
// place a FakeBus in scope and compare the writes it logged; drawing tests read pixels or bytes
// back with the screen helpers. The buffer is shared by all tests, so the fixture clears it before
// each one, and the table-driven tests clear it again for each case. Shapes are compared with a
// function of x and y over the whole screen, so a stray pixel fails as surely as a missing one.
class Lcd : public ::testing::Test {
protected:
    void SetUp() override { lcd_clear(); }
};

TEST_F(Lcd, InitProgramsEveryRegisterInOrderAndLeavesTheOutputOff)
{
    FakeBus bus;
    // Bit 0 is the video enable. Starting with it set proves that the init switches the output
    // off, and does not merely find it off.
    bus.set(LCDCON1.address(), 0x1c021u); // left on by an earlier start
    lcd_init();
    const std::vector<Write> writes = bus.writes();
    // A fatal check, because the indexing up to writes[18] below would run past the end of a
    // shorter list.
    ASSERT_EQ(writes.size(), 19u);
    const std::vector<Write> fixed = {
        {DITHMODE.address(), 0x12210u}, {DP1_2.address(), 0xa5a5u},
        {DP4_7.address(), 0xba5da65u},  {DP3_5.address(), 0xa5a5fu},
        {DP2_3.address(), 0xd6bu},      {DP5_7.address(), 0xab7b5edu},
        {DP3_4.address(), 0x7dbeu},     {DP4_5.address(), 0x7ebdfu},
        {DP6_7.address(), 0x7fdfbfeu},  {REDLUT.address(), 0u},
        {GREENLUT.address(), 0u},       {BLUELUT.address(), 0u},
        {LCDCON1.address(), 0x1c020u},  {LCDCON2.address(), 0x13cefu},
        {LCDCON3.address(), 0u},
    };
    // Only these fifteen values are constants. The two address registers that follow depend on
    // where the buffer lies in memory, so they are checked by their relation to each other.
    EXPECT_EQ(std::vector<Write>(writes.begin(), writes.begin() + 15), fixed);
    EXPECT_EQ(writes[15].addr, LCDSADDR1.address());
    EXPECT_EQ(writes[16].addr, LCDSADDR2.address());
    EXPECT_EQ(writes[17], (Write{LCDSADDR3.address(), 0x50u}));
    EXPECT_EQ(writes[18], (Write{LCDCON1.address(), 0x1c020u}));
    EXPECT_EQ(lcd_status(), OFF);

    // LCDSADDR1: 16-level grey, base address bits 27-1 (the buffer starts on an even address);
    // LCDSADDR2: byte swap, bits 21-1 of the address just after the 38400 bytes
    const uint32_t saddr1 = writes[15].value;
    const uint32_t saddr2 = writes[16].value;
    EXPECT_EQ(saddr1 & 0x10000000u, 0x10000000u);
    EXPECT_EQ(saddr2 & 0xffe00000u, 0x20000000u);
    // LCDSADDR1 holds the address shifted right by one, so shifting left restores it. The mask
    // keeps bits 21-1, the part that LCDSADDR2 also carries.
    const uint32_t base_in_bank = (saddr1 << 1) & 0x3ffffeu;
    // A buffer at offset 0x1000 would end at 0x1000 + 0x9600 = 0xa600, stored as 0x5300. The sum
    // is masked too, so that both sides wrap alike at the end of the 4 MB range.
    EXPECT_EQ((saddr2 & 0x1fffffu) << 1, (base_in_bank + LCD_BUFFER_SIZE) & 0x3ffffeu);
}

TEST_F(Lcd, OnAndOffSwitchOnlyTheVideoEnableBit)
{
    FakeBus bus;
    lcd_init();
    bus.set(LCDCON1.address(), 0x1c020u | 0x80000000u); // a bit the driver does not own stays
    lcd_on();
    EXPECT_EQ(bus.get(LCDCON1.address()), 0x8001c021u);
    EXPECT_EQ(lcd_status(), ON);
    lcd_off();
    EXPECT_EQ(bus.get(LCDCON1.address()), 0x8001c020u);
    EXPECT_EQ(lcd_status(), OFF);
}

TEST_F(Lcd, InitAndThePowerSwitchKeepTheBuffer)
{
    FakeBus bus;
    lcd_putpixel(10, 10, BLACK);
    lcd_init();
    lcd_on();
    lcd_off();
    lcd_init();
    EXPECT_EQ(lcd_getpixel(10, 10), BLACK);
}

struct PixelCase {
    const char* name;
    std::vector<std::array<uint16_t, 3>> puts; // x, y, level
    uint32_t byte;
    uint8_t expected;
};

TEST_F(Lcd, PixelsPackTwoToAByteLeftPixelInTheHighNibble)
{
    // The byte index is y * 160 + x / 2: pixel (4, 2) lies in byte 322 and pixel (319, 239) in
    // byte 38399. Even x takes the high nibble, odd x the low one.
    const PixelCase cases[] = {
        {"left pixel", {{0, 0, BLACK}}, 0, 0xf0},
        {"both pixels", {{0, 0, BLACK}, {1, 0, BLACK}}, 0, 0xff},
        {"right pixel alone", {{1, 0, LIGHTGRAY}}, 0, 0x05},
        {"last byte", {{319, 239, LIGHTGRAY}}, 38399, 0x05},
        {"row 1 starts at byte 160", {{0, 1, DARKGRAY}}, 160, 0xa0},
        {"rewriting keeps the other nibble",
         {{4, 2, BLACK}, {5, 2, LIGHTGRAY}, {4, 2, DARKGRAY}},
         322,
         0xa5},
        {"a colour above 15 keeps its low four bits", {{0, 0, BLACK}, {1, 0, 0x13}}, 0, 0xf3},
    };
    for (const PixelCase& c : cases) {
        lcd_clear();
        for (const auto& [x, y, level] : c.puts)
            lcd_putpixel(x, y, static_cast<uint8_t>(level));
        EXPECT_EQ(screen::byte_at(c.byte), c.expected) << c.name;
        // Byte 0 has no predecessor and the index is unsigned, so its neighbour is byte 1 instead.
        EXPECT_EQ(screen::byte_at(c.byte == 0 ? 1 : c.byte - 1), 0u)
            << c.name << ": neighbour byte";
    }
}

TEST_F(Lcd, GetPixelReadsEachNibbleOnItsOwn)
{
    lcd_putpixel(6, 3, DARKGRAY);
    lcd_putpixel(7, 3, BLACK);
    EXPECT_EQ(lcd_getpixel(6, 3), DARKGRAY);
    EXPECT_EQ(lcd_getpixel(7, 3), BLACK);
    EXPECT_EQ(screen::byte_at(3 * 160 + 3), 0xafu);
}

TEST_F(Lcd, PixelsOffTheScreenAreDropped)
{
    lcd_putpixel(320, 0, BLACK);
    lcd_putpixel(0, 240, BLACK);
    lcd_putpixel(65535, 65535, BLACK);
    EXPECT_EQ(screen::differences([](int, int) { return WHITE; }), "");
    EXPECT_EQ(lcd_getpixel(320, 0), WHITE);
    EXPECT_EQ(lcd_getpixel(0, 240), WHITE);
}

TEST_F(Lcd, PutPixelLeavesTheInterruptMaskAsItFoundIt)
{
    // The status register is a global of the fake, so it is put back for the tests that run later.
    const uint32_t saved = mmio::cpsr;
    // These are both interrupts open, both masked, and IRQ alone masked in IRQ mode. A putpixel
    // that simply enabled interrupts at its end would fail the last two.
    for (const uint32_t cpsr : {0x13u, 0xd3u, 0x92u}) {
        mmio::cpsr = cpsr;
        lcd_putpixel(1, 1, BLACK);
        EXPECT_EQ(mmio::cpsr, cpsr);
    }
    mmio::cpsr = saved;
}

TEST_F(Lcd, ClearWhitensEveryByte)
{
    // Without black pixels beforehand the test would pass even if the clear did nothing, since the
    // fixture has already whitened the buffer.
    screen::fill(BLACK);
    lcd_clear();
    for (uint32_t i = 0; i < LCD_BUFFER_SIZE; i++)
        ASSERT_EQ(screen::byte_at(i), 0u) << "byte " << i;
}

struct ShapeCase {
    const char* name;
    std::function<void()> draw;
    std::function<bool(int x, int y)> black;
};

TEST_F(Lcd, LinesAndBoxesCoverTheirHalfOpenRanges)
{
    using screen::inside;
    // The drawing calls exclude their right and lower ends, while inside() includes both corners:
    // a line from 10 to 20 at row 5 with width 3 covers x 10 to 19 and y 5 to 7.
    const ShapeCase cases[] = {
        {"hline with xright = xleft", [] { lcd_draw_hline(10, 10, 5, BLACK, 3); },
         [](int, int) { return false; }},
        {"hline of width 0", [] { lcd_draw_hline(10, 20, 5, BLACK, 0); },
         [](int, int) { return false; }},
        {"hline over the top row", [] { lcd_draw_hline(0, 320, 0, BLACK, 1); },
         [](int, int y) { return y == 0; }},
        {"hline grows downward", [] { lcd_draw_hline(10, 20, 5, BLACK, 3); },
         [](int x, int y) { return inside(x, y, 10, 5, 19, 7); }},
        {"vline grows rightward", [] { lcd_draw_vline(10, 20, 5, BLACK, 2); },
         [](int x, int y) { return inside(x, y, 5, 10, 6, 19); }},
        {"vline with ydown = yup", [] { lcd_draw_vline(7, 7, 5, BLACK, 2); },
         [](int, int) { return false; }},
        {"box of width 1: the menu's first cell", [] { lcd_draw_box(0, 25, 79, 84, BLACK, 1); },
         [](int x, int y) { return inside(x, y, 0, 25, 78, 83) && !inside(x, y, 1, 26, 77, 82); }},
        {"box of width half its side fills it", [] { lcd_draw_box(0, 0, 5, 5, BLACK, 5); },
         [](int x, int y) { return inside(x, y, 0, 0, 4, 4); }},
        {"box at the corner leaves column 319 and row 239",
         [] { lcd_draw_box(314, 234, 319, 239, BLACK, 5); },
         [](int x, int y) { return inside(x, y, 314, 234, 318, 238); }},
        {"box of width larger than its side spills left and up",
         [] { lcd_draw_box(158, 118, 162, 122, BLACK, 5); },
         [](int x, int y) {
             // Each side is 4 long but 5 thick. The lower band starts at 122 - 5 = 117 and the
             // right one at 157, while no band is longer than its side, so the four outermost
             // corners stay white.
             const bool corner = (x == 157 || x == 162) && (y == 117 || y == 122);
             return inside(x, y, 157, 117, 162, 122) && !corner;
         }},
        {"bands past the screen's edge are cut, not wrapped",
         [] { lcd_draw_hline(300, 400, 236, BLACK, 10); },
         [](int x, int y) { return inside(x, y, 300, 236, 319, 239); }},
        {"bands that would start before 0 are dropped, not wrapped",
         [] { lcd_draw_box(0, 0, 3, 3, BLACK, 5); },
         [](int x, int y) { return inside(x, y, 0, 0, 2, 4) || inside(x, y, 0, 0, 4, 2); }},
    };
    for (const ShapeCase& c : cases) {
        lcd_clear();
        c.draw();
        EXPECT_EQ(screen::differences([&](int x, int y) { return c.black(x, y) ? BLACK : WHITE; }),
                  "")
            << c.name;
    }
}

TEST_F(Lcd, LinesDrawTheirOwnLevelOverOtherPixels)
{
    // The background matters: light grey is 5 and dark grey is 10, so a line that merged its bits
    // into the old pixel would give 15, black.
    screen::fill(LIGHTGRAY);
    lcd_draw_vline(0, 240, 1, DARKGRAY, 1);
    EXPECT_EQ(screen::differences([](int x, int) { return x == 1 ? DARKGRAY : LIGHTGRAY; }), "");
}

} // namespace
