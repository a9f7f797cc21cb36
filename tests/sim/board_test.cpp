// Board devices behind the chip: keypad latch, touch panel with the converter, seven-segment
// latch, LCD frame, CLKCON idle, the register window's gaps.

#include <functional>

#include "board_fixture.h"

namespace sim {
namespace {

// Row offsets of the keypad latch (one of address bits 1-4 at 0) and their first key.
constexpr uint32_t kRows[4] = {0x1c, 0x1a, 0x16, 0x0e};

// Pressed keys read as 0 in the low four bits, the leftmost column in bit 3. Key 5 is row 1,
// column 1: 8 >> 1 is 4, so its row reads 0xb and the other rows 0xf.
TEST_F(BoardTest, KeypadLatchShowsEachKeyInItsRowAndColumn)
{
    for (int key = 0; key < 16; ++key) {
        SCOPED_TRACE(key);
        board.key(key, true);
        for (int row = 0; row < 4; ++row) {
            const uint32_t expected = row == key / 4 ? 0xf & ~(8u >> key % 4) : 0xf;
            EXPECT_EQ(r(KEYPAD_ADDR + kRows[row], 1) & 0xf, expected) << row;
        }
        board.key(key, false);
    }
    board.key(0x5, true);
    board.key(0xa, true);
    // Key 5 pulls down bit 2 and key 0xa bit 1, which leaves 0x9.
    EXPECT_EQ(r(KEYPAD_ADDR + 0x00, 1) & 0xf, 0x9u); // all rows driven: both columns low
    EXPECT_EQ(r(KEYPAD_ADDR + 0x1e, 1) & 0xf, 0xfu); // no row driven
}

// Sets the ports and the converter's prescaler once; the tests then choose what the panel measures
// by writing PDATE: 0x60 drives the X plate, 0x90 the Y plate, and 0xb0 is the idle pattern that
// lets a touch show on PDATG.
class TouchTest : public BoardTest {
protected:
    TouchTest()
    {
        w(PCONE, 0x5500); // PE4-7 outputs
        w(PCONG, 0xf5ff);
        w(PUPG, 0x30);
        w(ADCPSR, 25);
    }
    // Runs one whole conversion and returns its 10-bit value. The first write selects the input
    // and also clears the sleep bit, 0x20, which is set from reset; the second starts it.
    unsigned convert(unsigned channel)
    {
        w(ADCCON, channel << 2);
        w(ADCCON, r(ADCCON) | 1);
        // Wait for the start bit to drop before looking at the end flag: until the conversion
        // begins, the flag of the previous one still shows, and its old value would be returned.
        // Time moves only through run(), so both loops must advance it.
        while (r(ADCCON) & 1)
            run(1);
        while (!(r(ADCCON) & 0x40))
            run(1);
        return r(ADCDAT) & 0x3ff;
    }
};

TEST_F(TouchTest, PenDownOnlyWhileTouchedAndIdleDriven)
{
    w(PDATE, 0xb0);
    EXPECT_EQ(r(PDATG) & 0x4, 0x4u);
    board.touch(10, 10);
    EXPECT_EQ(r(PDATG) & 0x4, 0u);
    // The touch is still held here: the line goes high because of the drive pattern alone.
    w(PDATE, 0x60);
    EXPECT_EQ(r(PDATG) & 0x4, 0x4u);
    w(PDATE, 0xb0);
    board.release_touch();
    EXPECT_EQ(r(PDATG) & 0x4, 0x4u);
}

// A touched pixel and the converter values expected for it.
struct AxisCase {
    int x, y;
    unsigned raw_x, raw_y;
};
// The values lie on straight lines between the corners, Y falling as the row rises. For (160,
// 120): 100 + 160 * 800 / 319 is 501 and 880 - 120 * 760 / 239 is 498, fractions dropped.
constexpr AxisCase kAxes[] = {{0, 0, 100, 880}, {319, 239, 900, 120}, {160, 120, 501, 498}};

TEST_F(TouchTest, AxesReadOnTheirInputWhileTheirPlateIsDriven)
{
    for (const AxisCase& c : kAxes) {
        SCOPED_TRACE(c.x);
        board.touch(c.x, c.y);
        w(PDATE, 0x60);
        EXPECT_EQ(convert(1), c.raw_x);
        EXPECT_EQ(convert(0), 0u); // input 0 reads nothing while X is driven
        w(PDATE, 0x90);
        EXPECT_EQ(convert(0), c.raw_y);
        EXPECT_EQ(convert(1), 0u);
    }
    // With the pen up, even the driven axis reads 0.
    board.release_touch();
    w(PDATE, 0x60);
    EXPECT_EQ(convert(1), 0u);
}

TEST_F(TouchTest, NoiseStaysWithinItsBound)
{
    // Pixel 160 reads 501 without noise, so a bound of 5 allows 496 to 506.
    board.set_touch_noise(5);
    board.touch(160, 120);
    w(PDATE, 0x60);
    bool varied = false;
    const unsigned first = convert(1);
    for (int i = 0; i < 20; ++i) {
        const unsigned value = convert(1);
        EXPECT_GE(value, 496u);
        EXPECT_LE(value, 506u);
        // One reading that differs from the first is enough; a constant offset within the bound
        // would pass the range checks but not this.
        varied = varied || value != first;
    }
    EXPECT_TRUE(varied);
}

TEST_F(BoardTest, SegmentsLatchTheLastByteWritten)
{
    std::vector<uint8_t> written;
    const Subscription listening = board.on_segments.add([&](uint8_t byte) { written.push_back(byte); });
    EXPECT_EQ(board.segments(), 0xff);
    w(SEGS, 0x75, 1);
    EXPECT_EQ(board.segments(), 0x75);
    // A reset keeps the latched byte and does not notify the listener, so `written` still holds
    // one entry.
    board.reset();
    EXPECT_EQ(board.segments(), 0x75);
    EXPECT_EQ(written, std::vector<uint8_t>{0x75});
}

TEST_F(BoardTest, LcdFrameFollowsTheStartAddressesAndByteSwap)
{
    const uint32_t buffer = 0x0c200000;
    const uint32_t offset = buffer - RAM_START;
    for (uint32_t i = 0; i < 38400; ++i)
        ram[offset + i] = 0;
    ram[offset + 0] = 0x12;   // pixels 0 and 1 of row 0
    ram[offset + 3] = 0xab;   // pixels 6 and 7
    ram[offset + 160] = 0xf0; // row 1, pixel 0
    w(LCDCON1, 0x1c021);      // 4-bit single scan, ENVID
    w(LCDCON2, 0x13cef);      // 320 x 240
    // Addresses are given in half-words, hence the shift. The end address keeps only its low 22
    // bits: 0x0c209600 becomes 0x209600, stored as 0x104b00.
    w(LCDSADDR1, 0x10000000 | (buffer >> 1));
    w(LCDSADDR2, 0x20000000 | (((buffer + 38400) & 0x3fffff) >> 1));
    // 0x50 is 80 half-words, or 160 bytes: 320 pixels at two per byte, with no gap between lines.
    w(LCDSADDR3, 0x50);
    ASSERT_TRUE(board.lcd_enabled());
    LcdFrame frame;
    board.lcd_frame(frame);
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(frame[1], 2);
    EXPECT_EQ(frame[6], 0xa);
    EXPECT_EQ(frame[7], 0xb);
    EXPECT_EQ(frame[320], 15);
    EXPECT_EQ(frame[321], 0);
    // Without byte swap the bytes of each word show from the most significant address down.
    w(LCDSADDR2, ((buffer + 38400) & 0x3fffff) >> 1);
    board.lcd_frame(frame);
    // The first word holds 0x12 at byte 0 and 0xab at byte 3. Read from byte 3 down, 0xab gives
    // pixels 0 and 1, and 0x12 gives pixels 6 and 7.
    EXPECT_EQ(frame[0], 0xa);
    EXPECT_EQ(frame[7], 2);
    w(LCDCON1, 0x1c020);
    EXPECT_FALSE(board.lcd_enabled());
    // Pixel 7 was 2 just before, so a 0 shows that the frame is blanked and not left as it was.
    board.lcd_frame(frame);
    EXPECT_EQ(frame[7], 0);
}

// The generation moves on with what the picture is made from, and only with that: a store of
// the same byte, or into RAM the controller does not scan, leaves it.
TEST_F(BoardTest, LcdGenerationMovesOnWhenThePictureMayHaveChanged)
{
    const uint32_t buffer = 0x0c200000;
    const uint32_t offset = buffer - RAM_START;
    w(LCDCON1, 0x1c021);
    w(LCDCON2, 0x13cef);
    w(LCDSADDR1, 0x10000000 | (buffer >> 1));
    w(LCDSADDR2, 0x20000000 | (((buffer + 38400) & 0x3fffff) >> 1));
    w(LCDSADDR3, 0x50);
    LcdFrame frame;
    uint64_t seen = board.lcd_generation();
    // Tells whether the generation changed since the last call, and takes the new one as seen, so
    // it must be called exactly once per case.
    const auto moved = [&] {
        const uint64_t now = board.lcd_generation();
        const bool changed = now != seen;
        seen = now;
        return changed;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool moves;
    };
    // The cases build on each other and must keep their order: "the same byte again" needs the
    // store before it, and the pixel stored while the output is off must still be there when it
    // comes back on. The frame is 160 * 240 = 38400 bytes, so offset 38399 is its last.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a pixel", [&] { ram[offset + 100] = 0x5f; }, true},
        {"the same byte again", [&] { ram[offset + 100] = 0x5f; }, false},
        {"the last scanned byte", [&] { ram[offset + 38399] = 0x01; }, true},
        {"the byte after the frame", [&] { ram[offset + 38400] = 0xff; }, false},
        {"a register, same picture", [&] { w(LCDSADDR2, r(LCDSADDR2)); }, false},
        {"the output off", [&] { w(LCDCON1, 0x1c020); }, true},
        {"a pixel while off", [&] { ram[offset + 7] = 0xff; }, false},
        {"the output on", [&] { w(LCDCON1, 0x1c021); }, true},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(moved(), c.moves) << c.what;
        board.lcd_frame(frame);
    }
    // Byte 100 holds 0x5f, which is pixels 200 and 201. Pixel 14 comes from byte 7, stored while
    // the output was off.
    EXPECT_EQ(frame[200], 5);
    EXPECT_EQ(frame[201], 15);
    EXPECT_EQ(frame[14], 15);
}

// After each change the picture, remade only where its bytes changed, is the one a board made
// whole from the same registers and RAM: over gaps between lines, a start off a word, byte
// order and pixel sizes changed on the way.
TEST_F(BoardTest, LcdPictureRemadeByLinesIsThePictureMadeWhole)
{
    const uint32_t buffer = 0x0c200002; // off a word: every line's bytes share their words
    const uint32_t offset = buffer - RAM_START;
    const auto registers = [&](uint32_t modesel, uint32_t page_halves, uint32_t gap_halves,
                               bool swap) {
        const uint32_t end = buffer + (page_halves + gap_halves) * 2 * 240;
        w(LCDSADDR1, modesel << 27 | (buffer >> 1));
        w(LCDSADDR2, (swap ? 0x20000000 : 0) | ((end & 0x3fffff) >> 1));
        w(LCDSADDR3, gap_halves << 9 | page_halves);
    };
    w(LCDCON1, 0x1c021);
    w(LCDCON2, 0x13cef);
    registers(2, 0x50, 8, true);
    // The reference picture: a new board has no earlier picture to reuse, reads the same RAM and
    // gets this board's register values. A case that changes another register the picture depends
    // on must add it to this list.
    const auto made_whole = [&] {
        Scheduler other_time;
        Board other(other_time, [this](uint32_t addr, uint32_t len) -> const uint8_t* {
            if (addr < RAM_START || addr - RAM_START + len > RAM_SIZE)
                return nullptr;
            return &ram[addr - RAM_START];
        });
        for (const uint32_t reg : {LCDCON1.address(), LCDCON2.address(), LCDSADDR1.address(),
                                   LCDSADDR2.address(), LCDSADDR3.address(), BLUELUT.address()})
            EXPECT_TRUE(other.write(reg, r(reg), 4));
        LcdFrame frame;
        other.lcd_frame(frame);
        return frame;
    };
    // Stores rising values, wrapping at 256, so that neighbouring bytes differ and a line remade
    // from the wrong place would show.
    const auto fill = [&](uint32_t from, uint32_t n, uint8_t value) {
        for (uint32_t i = 0; i < n; ++i)
            ram[offset + from + i] = static_cast<uint8_t>(value + i);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // Each case changes what the ones before it left, so order matters: the stride is 176 bytes
    // until "two-bit pixels" and 88 from there on.
    const Case cases[] = {
        {"first line's first byte", [&] { ram[offset] = 0x9f; }},
        {"the byte before the start, in its word", [&] { ram[offset - 1] = 0xff; }},
        {"a gap between lines", [&] { fill(160, 16, 0x11); }},
        {"lines in the middle", [&] { fill(176 * 50 + 3, 176 * 70, 0x37); }},
        {"the last line's last byte", [&] { ram[offset + 176 * 239 + 159] = 0x4e; }},
        {"no byte swap", [&] { registers(2, 0x50, 8, false); }},
        {"one line again", [&] { fill(176 * 100, 160, 0xc3); }},
        {"two-bit pixels", [&] {
             // Two bits per pixel put 320 pixels in 80 bytes, so the page is 0x28 half-words.
             registers(1, 0x28, 4, true);
             w(BLUELUT, 0xf930);
         }},
        {"a line of two-bit pixels", [&] { fill(88 * 7 + 1, 40, 0x5a); }},
        {"the levels of two-bit pixels", [&] { w(BLUELUT, 0x3f09); }},
        {"a line shown the same (levels 1 and 2 alike)", [&] {
             // Each pixel value picks a four-bit level, value 0 the lowest. Here 1 and 2 both pick
             // 7, so 0x66 (1, 2, 1, 2) and the next case's 0x99 (2, 1, 2, 1) look alike although
             // the byte changes.
             w(BLUELUT, 0xf770);
             ram[offset + 88 * 9] = 0x66;
         }},
        {"a line shown the same", [&] { ram[offset + 88 * 9] = 0x99; }},
        {"inverted", [&] { w(LCDCON1, 0x1c023); }},
        {"a line, inverted", [&] { fill(88 * 200, 80, 0xe1); }},
    };
    // One frame serves all the cases, so a line wrongly taken as unchanged keeps its old pixels
    // and fails the comparison.
    LcdFrame frame;
    for (const Case& c : cases) {
        c.change();
        board.lcd_frame(frame);
        // EXPECT_TRUE on the comparison, since EXPECT_EQ would print both frames on a failure.
        EXPECT_TRUE(frame == made_whole()) << c.what;
    }
}

TEST_F(BoardTest, LcdRegistersResetToTheirValuesAndStoreOnlyTheirWritableBits)
{
    EXPECT_EQ(r(DP4_7), 0x0ba5da65u);
    // Stored so that the value read after the reset below proves a restore and not merely an
    // untouched register.
    w(DP4_7, 0);
    w(LCDCON1, 0xffffffff);
    EXPECT_EQ(r(LCDCON1), 0x003fffffu); // LINECNT is the controller's
    w(DITHMODE, 0xffffffff);
    EXPECT_EQ(r(DITHMODE), 0x0007ffffu);
    board.reset();
    EXPECT_EQ(r(DP4_7), 0x0ba5da65u);
    EXPECT_EQ(r(LCDCON1), 0u);
    EXPECT_EQ(r(DITHMODE), 0u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(BoardTest, IdleHoldsTheCoreUntilAnInterruptRequest)
{
    int changes = 0;
    board.on_lines_changed = [&] { ++changes; };
    w(INTCON, 0x1);
    // A 1 masks a source, so only timer 0 and the global bit are let through.
    w(INTMSK, ~(BIT_GLOBAL | BIT_TIMER0));
    w(kCountBuffers[0], 100);
    // 0x2 loads the count buffer into timer 0 and 0x1 then starts it, so the buffer must be
    // written first.
    w(TCON, 0x2);
    w(TCON, 0x1);
    w(CLKCON, r(CLKCON) | 0x4);
    EXPECT_TRUE(board.cpu_idle());
    // A count lasts 2 cycles, so the request comes after 2 * 100 = 200. At 198 the core must still
    // be idle; the next 2 wake it, and the idle bit in CLKCON clears itself.
    run(2 * 99);
    EXPECT_TRUE(board.cpu_idle());
    run(2);
    EXPECT_FALSE(board.cpu_idle());
    EXPECT_TRUE(board.irq());
    EXPECT_EQ(r(CLKCON) & 0x4, 0u);
    EXPECT_GE(changes, 2);
}

TEST_F(BoardTest, GapsOfTheWindowAndBadWidthsAreRefusedOrReported)
{
    uint32_t value = 0;
    EXPECT_FALSE(board.read(0x01d60000, 4, value));      // no block there
    EXPECT_FALSE(board.write(0x01e00040, 0, 4));         // past the interrupt controller
    EXPECT_TRUE(board.read(INTMSK.address(), 1, value)); // a byte access to a word register
    // The single error belongs to the byte access, which is carried out but reported. The two
    // refused accesses return false and add no message.
    EXPECT_EQ(errors.size(), 1u);
}

} // namespace
} // namespace sim
