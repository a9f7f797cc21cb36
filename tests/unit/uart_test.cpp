// The serial console: set-up, number formats and line input over the fake UART.
#include <gtest/gtest.h>

#include <string>

#include "fake_bus.h"
#include "uart.h"

namespace {

struct Uart : ::testing::Test {
    FakeBus bus;
    FakeConsole console{bus};
};

// Comparing the complete list of writes fixes their order and also shows that uart0_init writes no
// other register.
TEST_F(Uart, InitWritesTheLineSetUpInOrder)
{
    uart0_init();
    EXPECT_EQ(bus.writes(), (std::vector<Write>{{UFCON0.address(), 0x1},
                                                {UMCON0.address(), 0x0},
                                                {ULCON0.address(), 0x3},
                                                {UBRDIV0.address(), 0x22},
                                                {UCON0.address(), 0x5}}));
}

// Uses the bare bus without the console, so the FIFO status comes from the script: 0x200 is the
// transmit-full flag, read twice before it clears.
TEST(UartTransmit, PutcharWaitsWhileTheTransmitFifoIsFull)
{
    FakeBus bus;
    bus.script(UFSTAT0.address(), {0x200, 0x200, 0x0});
    uart0_putchar('A');
    EXPECT_EQ(bus.log().size(), 4u); // three polls, then the byte
    EXPECT_EQ(bus.writes(), (std::vector<Write>{{UTXH0.address(), 'A'}}));
}

struct IntCase {
    int32_t value;
    const char* text;
};

// The sign takes one of the eight characters, so 99999999 is the largest value that prints but
// -9999999 the smallest.
TEST_F(Uart, PutintWritesSignedDecimal)
{
    constexpr IntCase cases[] = {
        {0, "0"},
        {-45, "-45"},
        {7, "7"},
        {99999999, "99999999"},
        {-9999999, "-9999999"},
        // Wider values do not fit the eight characters: marked, never cut to a wrong number.
        {123456789, "########"},
        {-10000000, "########"},
        {INT32_MIN, "########"},
    };
    for (const IntCase& c : cases) {
        console.clear_output();
        uart0_putint(c.value);
        EXPECT_EQ(console.output(), c.text) << c.value;
    }
}

TEST_F(Uart, PuthexWritesLowerCaseWithoutPrefix)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0"}, {0xABCD, "abcd"}, {0xffffffff, "ffffffff"}, {0x10, "10"}};
    for (const auto& [value, text] : cases) {
        console.clear_output();
        uart0_puthex(value);
        EXPECT_EQ(console.output(), text);
    }
}

TEST_F(Uart, PutsSendsTheBytesAsTheyAre)
{
    uart0_puts("");
    EXPECT_EQ(console.output(), "");
    uart0_puts("A\xF1o\n");
    EXPECT_EQ(console.output(), "A\xF1o\n");
}

// Carriage return and backspace are stored as data; only the line feed ends the line, and the
// returned length leaves it out.
TEST_F(Uart, GetsStoresTheLineWithoutItsLineFeed)
{
    console.type("ab\rc\b\nnext\n");
    char line[16];
    EXPECT_EQ(uart0_gets(line, sizeof line), 5u);
    EXPECT_STREQ(line, "ab\rc\b");
    EXPECT_EQ(uart0_gets(line, sizeof line), 4u);
    EXPECT_STREQ(line, "next");
    // A NUL is stored like any other byte: only the length shows the rest of the line
    console.type(std::string("1\0"
                             "6\n",
                             4));
    // The literals are split because \0 followed by 6 would be read as a single octal escape. The
    // explicit length of 4 keeps the string from ending at the NUL, and here it also takes in the
    // terminator after the three stored bytes.
    EXPECT_EQ(uart0_gets(line, sizeof line), 3u);
    EXPECT_EQ(std::string(line, 4), std::string("1\0"
                                                "6\0",
                                                4));
    EXPECT_TRUE(console.all_read());
}

TEST_F(Uart, GetsDropsWhatDoesNotFitAndStopsAtTheLineFeed)
{
    console.type("0123456789\nX\n");
    // Five bytes hold four characters and the terminator. The other six are still read and
    // counted, so the next call starts at X and not at the remains of this line.
    char line[5] = {};
    char guard = 0x55;
    EXPECT_EQ(uart0_gets(line, sizeof line), 10u) << "the whole line's length";
    EXPECT_STREQ(line, "0123");
    EXPECT_EQ(guard, 0x55);
    EXPECT_EQ(uart0_gets(line, sizeof line), 1u);
    EXPECT_STREQ(line, "X");
}

// Sixteen bytes fill the receive FIFO. Its four-bit count cannot express 16 and reads 0, so the
// separate full flag has to count as data too, or the wait would never end.
TEST_F(Uart, GetcharTakesAFullFifoAsData)
{
    console.type(std::string(16, 'z'));
    EXPECT_EQ(uart0_getchar(), 'z');
}

TEST_F(Uart, GetintConvertsWithoutValidation)
{
    // Each character is taken as a digit by subtracting '0'. For 12 followed by a carriage return
    // that is 120 + (13 - 48) = 85, so input must end in a bare line feed. An empty line and a
    // lone minus sign both give 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"-12\n", -12},
        {"\n", 0},
        {"12\r\n", 85},
        {"99999999\n", 99999999},
        {"-\n", 0},
        // a long line is cut to the buffer: only its first eight bytes count
        {"1234567890\n", 12345678},
    };
    for (const auto& [line, value] : cases) {
        console.type(line);
        EXPECT_EQ(uart0_getint(), value) << line;
    }
}

TEST_F(Uart, GethexConvertsUpperCaseDigits)
{
    // Letters are converted as if upper case: 'f' becomes 102 - 65 + 10 = 47, so ff gives 47 * 16
    // + 47 = 799 instead of 255. Eight digits fill the 32-bit result exactly.
    const std::pair<const char*, uint32_t> cases[] = {
        {"FF\n", 255}, {"ff\n", 799}, {"0\n", 0}, {"FFFFFFFF\n", 0xffffffff}, {"1A\n", 26}};
    for (const auto& [line, value] : cases) {
        console.type(line);
        EXPECT_EQ(uart0_gethex(), value) << line;
    }
}

} // namespace
