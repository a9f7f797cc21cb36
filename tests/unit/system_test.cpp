// Start-up of the chip and the board, the banner, and the default handlers.
#include <gtest/gtest.h>

#include <string>

#include "fake_bus.h"
#include "s3cev40.h"
#include "system.h"

namespace {

// Checks chip start-up, the banner, the default handlers, sleep and the interrupt mask helpers
// through a recorded bus log, with registers given as numbers. The expected addresses therefore do
// not depend on the header's register definitions: 0x01e0000c is the interrupt mask, 0x01e00024
// clears pending requests and 0x02140000 drives the display. The fixture supplies the bus, the
// console and a known status word, and puts this empty function in the reset slot to show whether
// sys_init touches it. The anonymous namespace keeps these helpers apart from same-named ones in
// other test files.
void unexpected_reset() {}

struct Startup : ::testing::Test {
    FakeBus bus;
    FakeConsole console{bus};
    void SetUp() override
    {
        // 0xd3 is supervisor mode with both interrupt masks set, so a test that expects interrupts
        // enabled can tell that the tested code enabled them.
        mmio::cpsr = 0xd3 | CPSR_I_BIT | CPSR_F_BIT;
        pISR_RESET = unexpected_reset;
    }
};

// Order matters as much as the values: vector equality compares position by position, so moving a
// step in sys_init means moving its row here.
TEST_F(Startup, WritesClocksBusControllerAndPortsInOrder)
{
    sys_init();
    std::vector<Write> registers;
    // Console bytes go through the same bus as the configuration; they are filtered out so that a
    // change of banner text does not disturb this list.
    for (const Write& w : bus.writes())
        if (w.addr != FakeConsole::UTXH0_ADDR)
            registers.push_back(w);
    const std::vector<Write> expected = {
        {0x01d30000, 0x0},
        {0x01e0000c, 0xffffffff},
        {0x01d8000c, 0xfff},
        {0x01d80000, 0x38021},
        {0x01d80008, 0x8},
        {0x01d80004, 0x7ff8},
        {0x01c40000, 0x8000001b},
        {0x01c00000, 0x0},
        {0x01e00014, 0x1f1b},
        {0x01e00010, 0x1b1b1b1b},
        {0x01e00008, 0x0},
        // requests left from before are cleared before the controller is enabled
        {0x01e00024, 0x3ffffff},
        {0x01d20054, 0xf},
        {0x01e00000, 0x1},
        // ports: data, configuration, pull-ups
        {0x01d20004, 0xffffffff},
        {0x01d20000, 0xfe},
        {0x01d2000c, 0xffffffff},
        {0x01d20008, 0x14f},
        {0x01d20014, 0xffffffff},
        {0x01d20010, 0x5ff555ff},
        {0x01d20018, 0x94fb},
        {0x01d20020, 0xffffffff},
        {0x01d2001c, 0xaaaa},
        {0x01d20024, 0xff},
        {0x01d2002c, 0xffffffff},
        {0x01d20028, 0x255a9},
        {0x01d20030, 0x1fb},
        {0x01d20038, 0xffffffff},
        {0x01d20034, 0x251a},
        {0x01d2003c, 0x74},
        {0x01d20044, 0xffffffff},
        {0x01d20040, 0xf5ff},
        {0x01d20048, 0x30},
        {0x01d2004c, 0x7},
        {0x01d20050, 0x22000220},
        // UART0
        {0x01d00008, 0x1},
        {0x01d0000c, 0x0},
        {0x01d00000, 0x3},
        {0x01d00028, 0x22},
        {0x01d00004, 0x5},
    };
    EXPECT_EQ(registers, expected);
    // Of the two masks set by the fixture, start-up must clear the IRQ one and keep the FIQ one,
    // and it must stay in supervisor mode.
    EXPECT_EQ(mmio::cpsr & 0xff, SVCMODE | CPSR_F_BIT); // supervisor, IRQ on, FIQ off
}

TEST_F(Startup, BannerIsTheFirstOutputWithRowsOfFortySixCharacters)
{
    sys_init();
    const std::string& out = console.output();
    ASSERT_EQ(out.rfind("\n\n\t****", 0), 0u);
    // \xC1 is a single byte, the accented A of Latin-1. The same letter in UTF-8 would take two
    // bytes and make this row 47 long.
    EXPECT_NE(out.find("\t****************PR\xC1"
                       "CTICAS LUMO****************\n"),
              std::string::npos);
    EXPECT_NE(out.find("\t********************AUTORES*******************\n"), std::string::npos);
    // The prefix matched above is seven characters long, so size() - 2 cannot wrap around here.
    ASSERT_EQ(out.substr(out.size() - 2), "\n\n");
    size_t rows = 0;
    // The search resumes one past the last tab, so a second tab inside a row would be counted as a
    // row of its own and fail the length check.
    for (size_t tab = out.find('\t'); tab != std::string::npos; tab = out.find('\t', tab + 1)) {
        const size_t end = out.find('\n', tab);
        EXPECT_EQ(end - tab - 1, 46u) << out.substr(tab, end - tab);
        rows++;
    }
    EXPECT_EQ(rows, 7u);
}

// One row per handler slot. Holding the slot by reference makes the later comparison and call use
// its current content, not the content when the table was built.
struct DefaultHandlerCase {
    mmio::Handler& slot;
    void (*handler)(void);
    const char* name;
};

TEST_F(Startup, EverySlotButResetGetsItsDefaultHandler)
{
    const DefaultHandlerCase cases[] = {
        {pISR_SWI, isr_SWI_dummy, "isr_SWI_dummy"},
        {pISR_UNDEF, isr_UNDEF_dummy, "isr_UNDEF_dummy"},
        {pISR_IRQ, isr_IRQ_dummy, "isr_IRQ_dummy"},
        {pISR_FIQ, isr_FIQ_dummy, "isr_FIQ_dummy"},
        {pISR_PABORT, isr_PABORT_dummy, "isr_PABORT_dummy"},
        {pISR_DABORT, isr_DABORT_dummy, "isr_DABORT_dummy"},
        {pISR_ADC, isr_ADC_dummy, "isr_ADC_dummy"},
        {pISR_RTC, isr_RTC_dummy, "isr_RTC_dummy"},
        {pISR_UTXD1, isr_UTXD1_dummy, "isr_UTXD1_dummy"},
        {pISR_UTXD0, isr_UTXD0_dummy, "isr_UTXD0_dummy"},
        {pISR_SIO, isr_SIO_dummy, "isr_SIO_dummy"},
        {pISR_IIC, isr_IIC_dummy, "isr_IIC_dummy"},
        {pISR_URXD1, isr_URXD1_dummy, "isr_URXD1_dummy"},
        {pISR_URXD0, isr_URXD0_dummy, "isr_URXD0_dummy"},
        {pISR_TIMER5, isr_TIMER5_dummy, "isr_TIMER5_dummy"},
        {pISR_TIMER4, isr_TIMER4_dummy, "isr_TIMER4_dummy"},
        {pISR_TIMER3, isr_TIMER3_dummy, "isr_TIMER3_dummy"},
        {pISR_TIMER2, isr_TIMER2_dummy, "isr_TIMER2_dummy"},
        {pISR_TIMER1, isr_TIMER1_dummy, "isr_TIMER1_dummy"},
        {pISR_TIMER0, isr_TIMER0_dummy, "isr_TIMER0_dummy"},
        {pISR_UERR01, isr_UERR01_dummy, "isr_UEER01_dummy"},
        {pISR_WDT, isr_WDT_dummy, "isr_WDT_dummy"},
        {pISR_BDMA1, isr_BDMA1_dummy, "isr_BDMA1_dummy"},
        {pISR_BDMA0, isr_BDMA0_dummy, "isr_BDMA0_dummy"},
        {pISR_ZDMA1, isr_ZDMA1_dummy, "isr_ZDMA1_dummy"},
        {pISR_ZDMA0, isr_ZDMA0_dummy, "isr_ZDMA0_dummy"},
        {pISR_TICK, isr_TICK_dummy, "isr_TICK_dummy"},
        {pISR_PB, isr_PB_dummy, "isr_PB_dummy"},
        {pISR_ETHERNET, isr_ETHERNET_dummy, "isr_ETHERNET_dummy"},
        {pISR_TS, isr_TS_dummy, "isr_TS_dummy"},
        {pISR_KEYPAD, isr_KEYPAD_dummy, "isr_KEYPAD_dummy"},
        {pISR_USB, isr_USB_dummy, "isr_USB_dummy"},
    };
    sys_init();
    // The marker must survive: sys_init fills the other slots but leaves the reset slot as it
    // found it.
    EXPECT_EQ(pISR_RESET, unexpected_reset);
    for (const DefaultHandlerCase& c : cases) {
        EXPECT_EQ(c.slot, c.handler) << c.name;
        // The output is compared whole, so the banner and the previous handler's message have to
        // go first.
        console.clear_output();
        bus.clear_log();
        EXPECT_THROW(c.slot(), mmio::Halted) << c.name;
        EXPECT_EQ(console.output(), std::string("\n\n*** ERROR FATAL: ejecutando ") + c.name);
        // the display code is the last thing written, and the source is never acknowledged
        const std::vector<Write> writes = bus.writes();
        // back() on an empty vector is undefined, so the test stops here if the handler wrote
        // nothing.
        ASSERT_FALSE(writes.empty());
        // The parentheses around the braced value are needed: the preprocessor would otherwise
        // split the macro argument at the comma inside the braces.
        EXPECT_EQ(writes.back(), (Write{0x02140000, 0x75})) << c.name;
        EXPECT_TRUE(bus.writes_to(0x01e00024).empty()) << c.name;
    }
}

// Comparing the full list of writes also shows that bus.set, which presets the register, is not
// recorded as one.
TEST_F(Startup, SleepSetsOnlyTheIdleBit)
{
    bus.set(0x01d80004, 0x7ff8);
    sleep();
    EXPECT_EQ(bus.writes(), (std::vector<Write>{{0x01d80004, 0x7ffc}}));
}

TEST_F(Startup, MaskChangesAreSingleReadModifyWritesWithInterruptsMasked)
{
    mmio::cpsr = SVCMODE;
    bus.set(0x01e0000c, 0x7efffff); // everything masked but the tick
    intmsk_unmask(BIT_KEYPAD);
    intmsk_mask(BIT_TICK);
    // Two values for two calls: each helper writes the mask once, with no intermediate state.
    // 0x7efffff loses 0x5000000 in the first call and 0x2efffff gains 0x100000 in the second.
    EXPECT_EQ(bus.writes_to(0x01e0000c), (std::vector<uint32_t>{0x2efffff, 0x2ffffff}));
    for (const Access& a : bus.log()) {
        EXPECT_TRUE(a.irq_masked);
    }
    // The start value had interrupts enabled, so a helper that left them masked on return would
    // fail here.
    EXPECT_EQ(mmio::cpsr, static_cast<uint32_t>(SVCMODE)); // status word restored
}

} // namespace
