// The board's register window as debuggers, the monitor and traces see it: every register the
// firmware's headers name answers to that name at that address, and peeks change nothing.

#include "board_fixture.h"

namespace sim {
namespace {

// Holds the board to two promises: a register's name and address lead to each other, and a peek
// leaves the devices as they were. A hand-written table pairs addresses with names, and the first
// test looks up each pair in both directions. The tests on PeekTest set devices up with w, let
// time pass with run, then set peek against r, the read whose side effects count. The fixture's
// errors list shows that the peeks raise no guest errors either.
struct NamedRegister {
    uint32_t addr;
    const char* name;
};

// The # operator takes the argument as written, so NAMED(UTXH0) gives {UTXH0.address(), "UTXH0"}
// and the expected name cannot drift from the identifier.
#define NAMED(reg)                                                                                 \
    NamedRegister                                                                                  \
    {                                                                                              \
        reg.address(), #reg                                                                        \
    }
const NamedRegister kFirmwareRegisters[] = {
    NAMED(SYSCFG),    NAMED(NCACHBE0), NAMED(NCACHBE1),  NAMED(SBUSCON),   NAMED(BWSCON),
    NAMED(BANKCON0),  NAMED(BANKCON1), NAMED(BANKCON2),  NAMED(BANKCON3),  NAMED(BANKCON4),
    NAMED(BANKCON5),  NAMED(BANKCON6), NAMED(BANKCON7),  NAMED(REFRESH),   NAMED(BANKSIZE),
    NAMED(MRSRB6),    NAMED(MRSRB7),   NAMED(ULCON0),    NAMED(UCON0),     NAMED(UFCON0),
    NAMED(UMCON0),    NAMED(UTRSTAT0), NAMED(UERSTAT0),  NAMED(UFSTAT0),   NAMED(UMSTAT0),
    NAMED(UTXH0),     NAMED(URXH0),    NAMED(UBRDIV0),   NAMED(ULCON1),    NAMED(UCON1),
    NAMED(UFCON1),    NAMED(UMCON1),   NAMED(UTRSTAT1),  NAMED(UERSTAT1),  NAMED(UFSTAT1),
    NAMED(UMSTAT1),   NAMED(UTXH1),    NAMED(URXH1),     NAMED(UBRDIV1),   NAMED(PCONA),
    NAMED(PDATA),     NAMED(PCONB),    NAMED(PDATB),     NAMED(PCONC),     NAMED(PDATC),
    NAMED(PUPC),      NAMED(PCOND),    NAMED(PDATD),     NAMED(PUPD),      NAMED(PCONE),
    NAMED(PDATE),     NAMED(PUPE),     NAMED(PCONF),     NAMED(PDATF),     NAMED(PUPF),
    NAMED(PCONG),     NAMED(PDATG),    NAMED(PUPG),      NAMED(SPUCR),     NAMED(EXTINT),
    NAMED(EXTINTPND), NAMED(WTCON),    NAMED(WTDAT),     NAMED(WTCNT),     NAMED(ADCCON),
    NAMED(ADCPSR),    NAMED(ADCDAT),   NAMED(TCFG0),     NAMED(TCFG1),     NAMED(TCON),
    NAMED(TCNTB0),    NAMED(TCMPB0),   NAMED(TCNTO0),    NAMED(TCNTB1),    NAMED(TCMPB1),
    NAMED(TCNTO1),    NAMED(TCNTB2),   NAMED(TCMPB2),    NAMED(TCNTO2),    NAMED(TCNTB3),
    NAMED(TCMPB3),    NAMED(TCNTO3),   NAMED(TCNTB4),    NAMED(TCMPB4),    NAMED(TCNTO4),
    NAMED(TCNTB5),    NAMED(TCNTO5),   NAMED(RTCCON),    NAMED(RTCALM),    NAMED(ALMSEC),
    NAMED(ALMMIN),    NAMED(ALMHOUR),  NAMED(ALMDAY),    NAMED(ALMMON),    NAMED(ALMYEAR),
    NAMED(RTCRST),    NAMED(BCDSEC),   NAMED(BCDMIN),    NAMED(BCDHOUR),   NAMED(BCDDAY),
    NAMED(BCDDATE),   NAMED(BCDMON),   NAMED(BCDYEAR),   NAMED(TICNT),     NAMED(PLLCON),
    NAMED(CLKCON),    NAMED(CLKSLOW),  NAMED(LOCKTIME),  NAMED(INTCON),    NAMED(INTPND),
    NAMED(INTMOD),    NAMED(INTMSK),   NAMED(I_PSLV),    NAMED(I_PMST),    NAMED(I_CSLV),
    NAMED(I_CMST),    NAMED(I_ISPR),   NAMED(I_ISPC),    NAMED(F_ISPR),    NAMED(F_ISPC),
    NAMED(LCDCON1),   NAMED(LCDCON2),  NAMED(LCDSADDR1), NAMED(LCDSADDR2), NAMED(LCDSADDR3),
    NAMED(REDLUT),    NAMED(GREENLUT), NAMED(BLUELUT),   NAMED(DP1_2),     NAMED(DP4_7),
    NAMED(DP3_5),     NAMED(DP2_3),    NAMED(DP5_7),     NAMED(DP3_4),     NAMED(DP4_5),
    NAMED(DP6_7),     NAMED(LCDCON3),  NAMED(DITHMODE),  NAMED(SEGS),
};
#undef NAMED

TEST_F(BoardTest, EveryRegisterOfTheFirmwareHeadersHasItsNameInTheModels)
{
    for (const NamedRegister& reg : kFirmwareRegisters) {
        SCOPED_TRACE(reg.name);
        EXPECT_EQ(board.register_name(reg.addr), reg.name);
        // Cleared on each pass, so that a failed lookup cannot succeed on the address left by the
        // row before.
        uint32_t addr = 0;
        EXPECT_TRUE(board.find_register(reg.name, addr));
        EXPECT_EQ(addr, reg.addr);
    }
    EXPECT_EQ(board.register_name(KEYPAD_ADDR + 0x1c), "KEYPAD");
    EXPECT_EQ(board.register_name(0x01d60000), ""); // a gap of the window
    EXPECT_EQ(board.register_name(0x01e00028), ""); // a gap inside a block
    uint32_t addr = 0;
    // The table's timers end at TCNTB5; a name of the same pattern one further must not be found.
    EXPECT_FALSE(board.find_register("TCNTB6", addr));
}

class PeekTest : public BoardTest {
protected:
    // A refused peek fails the test and prints the address in hex, but EXPECT does not return, so
    // value starts at 0 to give the caller something defined.
    uint32_t peek(uint32_t addr)
    {
        uint32_t value = 0;
        EXPECT_TRUE(board.peek(addr, value)) << std::hex << addr;
        return value;
    }
    template <typename T> uint32_t peek(const mmio::Reg<T>& reg) { return peek(reg.address()); }
};

TEST_F(PeekTest, PeekingTheReceiverNeitherPopsItsFifoNorClearsItsErrors)
{
    w(UFCON0, 0x1);
    w(ULCON0, 0x3);
    w(UCON0, 0x5);
    // Seventeen bytes for a FIFO of sixteen: 'a' to 'p' fill it and 'q' overruns, which gives the
    // peeks an error flag to leave alone.
    for (int i = 0; i < 17; ++i)
        board.serial_in(uint8_t('a' + i));
    // Seventeen frames of 10 bits at 16 clocks a bit; UBRDIV0 is not written, and the last factor
    // is its divisor of 0 plus 1. That makes 2720 cycles.
    run(17 * 10 * 16 * 1);
    EXPECT_EQ(peek(URXH0), uint32_t('a'));
    // A peek that popped the FIFO would show 'b' here.
    EXPECT_EQ(peek(URXH0), uint32_t('a'));
    EXPECT_EQ(peek(UERSTAT0), 1u);
    EXPECT_EQ(peek(UFSTAT0), 0x100u); // full
    EXPECT_EQ(r(UERSTAT0), 1u);       // the read clears it, the peeks did not
    EXPECT_EQ(peek(UERSTAT0), 0u);
    EXPECT_EQ(r(URXH0, 1), uint32_t('a'));
    EXPECT_EQ(peek(URXH0), uint32_t('b'));
    EXPECT_EQ(peek(UTXH0), 0u); // write-only
    EXPECT_TRUE(errors.empty());
}

TEST_F(PeekTest, PeekingTheConverterDataStartsNoConversion)
{
    w(ADCCON, 1u << 2 | 0x2); // read start on
    peek(ADCDAT);
    run(cycles_from_ms(1));
    EXPECT_EQ(r(ADCCON) & 0x41, 0u); // nothing started, no end flag
    EXPECT_FALSE(pending(BIT_ADC));
}

TEST_F(PeekTest, PeeksShowCountsAndDatesAsTheyAreNow)
{
    w(TCFG0, 0);
    w(kCountBuffers[0], 1000);
    // The first write loads 1000 into the counter by manual update, the second starts it without
    // auto-reload.
    w(TCON, 0x2);
    w(TCON, 0x1);
    // At 2 cycles a tick, 600 cycles are 300 ticks, and 1000 - 300 leaves 700.
    run(2 * 300);
    EXPECT_EQ(peek(TCNTO0), 700u);
    run(MCLK_HZ); // the date's registers change without being read
    EXPECT_EQ(peek(BCDSEC), 0x01u);
    EXPECT_EQ(r(BCDSEC), 0x01u);
    EXPECT_EQ(peek(KEYPAD_ADDR + 0x1c), 0xffu);
    uint32_t value = 0;
    // In a gap peek answers false, and the empty errors list shows that this is no guest error.
    EXPECT_FALSE(board.peek(0x01d60000, value));
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace sim
