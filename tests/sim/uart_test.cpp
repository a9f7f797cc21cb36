// UART0: frame times from UBRDIV and ULCON, FIFO counts and full flags, overrun.

#include "board_fixture.h"

namespace sim {
namespace {

class UartTest : public BoardTest {
protected:
    // The console's set-up: FIFOs on, 8N1, divisor 34, polled transmit and receive.
    UartTest()
    {
        w(UFCON0, 0x1);
        w(ULCON0, 0x3);
        w(UBRDIV0, 34);
        w(UCON0, 0x5);
    }
    static constexpr Cycle kFrame = 10 * 16 * 35; // 114 286 baud, 10 bits a frame
};

struct FrameCase {
    uint32_t ulcon, ubrdiv;
    unsigned bits;
};
constexpr FrameCase kFrames[] = {
    {0x03, 34, 10},  // 8N1
    {0x07, 34, 11},  // 8N2
    {0x2b, 34, 11},  // 8 odd 1
    {0x00, 0, 7},    // 5N1, fastest divisor
    {0x26, 416, 11}, // 7 even 2 at 9600 baud
};

TEST_F(UartTest, ByteLeavesAtTheEndOfItsFrame)
{
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(c.ulcon);
        serial.clear();
        w(ULCON0, c.ulcon);
        w(UBRDIV0, c.ubrdiv);
        const Cycle frame = Cycle(c.bits) * 16 * (c.ubrdiv + 1);
        const Cycle start = scheduler.now();
        w(UTXH0, 'A', 1);
        w(UTXH0, 'B', 1);
        EXPECT_EQ(r(UTRSTAT0) & 0x6, 0u);
        run_until(start + frame - 1);
        EXPECT_EQ(serial, "");
        run_until(start + frame);
        EXPECT_EQ(serial, (c.ulcon & 3) == 0 ? "\x01" : "A"); // 5 data bits keep 'A''s low five
        run_until(start + 2 * frame);
        EXPECT_EQ(serial.size(), 2u);
        EXPECT_EQ(r(UTRSTAT0) & 0x6, 0x6u);
    }
}

TEST_F(UartTest, TransmitFifoCountsAndFillsAtSixteen)
{
    w(UTXH0, '0', 1); // straight into the shifter
    for (int i = 1; i <= 16; ++i) {
        EXPECT_EQ(r(UFSTAT0) & 0x2f0, unsigned(i - 1) << 4);
        w(UTXH0, 'a' + i);
    }
    EXPECT_EQ(r(UFSTAT0) & 0x2f0, 0x200u); // full: count 0, bit 9
    EXPECT_TRUE(errors.empty());
    w(UTXH0, 'X', 1);
    EXPECT_EQ(errors.size(), 1u); // the lost byte is reported
    run(kFrame);
    EXPECT_EQ(r(UFSTAT0) & 0x2f0, 15u << 4);
    run(16 * kFrame);
    EXPECT_EQ(serial, "0bcdefghijklmnopq");
}

TEST_F(UartTest, ReceiveFifoCountsFillsAndOverruns)
{
    for (int i = 0; i < 17; ++i)
        board.serial_in(uint8_t('A' + i));
    run(kFrame - 1);
    EXPECT_EQ(r(UFSTAT0) & 0x10f, 0u);
    EXPECT_EQ(r(UTRSTAT0) & 1, 0u);
    run(1);
    EXPECT_EQ(r(UFSTAT0) & 0x10f, 1u);
    EXPECT_EQ(r(UTRSTAT0) & 1, 1u);
    run(14 * kFrame);
    EXPECT_EQ(r(UFSTAT0) & 0x10f, 15u);
    EXPECT_EQ(r(UERSTAT0), 0u);
    run(kFrame);
    EXPECT_EQ(r(UFSTAT0) & 0x10f, 0x100u); // full: count 0, bit 8
    run(kFrame);
    EXPECT_EQ(r(UERSTAT0), 1u); // the seventeenth byte found the FIFO full
    EXPECT_EQ(r(UERSTAT0), 0u); // and the read cleared the flag
    std::string received;
    while (r(UFSTAT0) & 0x10f)
        received += char(r(URXH0, 1));
    EXPECT_EQ(received, "ABCDEFGHIJKLMNOP");
}

TEST_F(UartTest, ReceiveInterruptAtTheTriggerLevel)
{
    w(UFCON0, 0x1 | 1u << 4); // trigger at 8 bytes
    clear(BIT_URXD0);
    for (int i = 0; i < 8; ++i)
        board.serial_in('x');
    run(7 * kFrame);
    EXPECT_FALSE(pending(BIT_URXD0));
    run(kFrame);
    EXPECT_TRUE(pending(BIT_URXD0));
}

TEST_F(UartTest, StatusRegistersAreReadOnly)
{
    w(UTRSTAT0, 0);
    w(UERSTAT0, 1);
    w(URXH0, 'x', 1);
    EXPECT_EQ(errors, (std::vector<std::string>{"UART0: write to read-only UTRSTAT0",
                                                "UART0: write to read-only UERSTAT0",
                                                "UART0: write to read-only URXH0"}));
    EXPECT_EQ(r(UTRSTAT0), 0x6u);
    EXPECT_EQ(r(UFSTAT0), 0u);
}

} // namespace
} // namespace sim
