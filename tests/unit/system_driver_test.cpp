// Start-up of the chip and the board, the banner, and the default handlers.
#include <gtest/gtest.h>

#include <string>

#include "fake_bus.h"
#include "s3cev40.h"
#include "system.h"

namespace {

// Runs sys_init and the interrupt-mask and sleep helpers against a fake bus, then checks the
// register writes and console text they leave behind. The fixture starts with a fresh bus and
// console, a supervisor-mode status word with IRQ and FIQ masked, and this empty function as a
// marker in the reset slot. The first three tests call sys_init and then read the log; the last
// two preset a register and call the helpers directly. Registers are given by name, so the
// expected addresses come from the header.
void unexpected_reset() {}

// console is built from bus, so bus must stay declared first: members are constructed in this
// order and destroyed in reverse.
struct SystemDriver : ::testing::Test {
    FakeBus bus;
    FakeConsole console{bus};
    void SetUp() override
    {
        mmio::cpsr = 0xd3 | CPSR_I_BIT | CPSR_F_BIT;
        pISR_RESET = unexpected_reset;
    }
};

// The whole sequence is compared, so a missing, extra or reordered write fails, even one that
// repeats a value the register already holds.
TEST_F(SystemDriver, WritesClocksBusControllerAndPortsInOrder)
{
    sys_init();
    std::vector<Write> registers;
    // Bytes sent to UTXH0 are console text, which the banner test covers; leaving them out keeps
    // this list to configuration writes.
    for (const Write& w : bus.writes())
        if (w.addr != UTXH0.address())
            registers.push_back(w);
    const std::vector<Write> expected = {
        {WTCON.address(), 0x0},
        {INTMSK.address(), 0xffffffff},
        {LOCKTIME.address(), 0xfff},
        {PLLCON.address(), 0x38021},
        {CLKSLOW.address(), 0x8},
        {CLKCON.address(), 0x7ff8},
        {SBUSCON.address(), 0x8000001b},
        {SYSCFG.address(), 0x0},
        {I_PMST.address(), 0x1f1b},
        {I_PSLV.address(), 0x1b1b1b1b},
        {INTMOD.address(), 0x0},
        // requests left from before are cleared before the controller is enabled
        {I_ISPC.address(), 0x3ffffff},
        {EXTINTPND.address(), 0xf},
        {INTCON.address(), 0x1},
        // ports: data, configuration, pull-ups
        {PDATA.address(), 0xffffffff},
        {PCONA.address(), 0xfe},
        {PDATB.address(), 0xffffffff},
        {PCONB.address(), 0x14f},
        {PDATC.address(), 0xffffffff},
        {PCONC.address(), 0x5ff555ff},
        {PUPC.address(), 0x94fb},
        {PDATD.address(), 0xffffffff},
        {PCOND.address(), 0xaaaa},
        {PUPD.address(), 0xff},
        {PDATE.address(), 0xffffffff},
        {PCONE.address(), 0x255a9},
        {PUPE.address(), 0x1fb},
        {PDATF.address(), 0xffffffff},
        {PCONF.address(), 0x251a},
        {PUPF.address(), 0x74},
        {PDATG.address(), 0xffffffff},
        {PCONG.address(), 0xf5ff},
        {PUPG.address(), 0x30},
        {SPUCR.address(), 0x7},
        {EXTINT.address(), 0x22000220},
        // UART0
        {UFCON0.address(), 0x1},
        {UMCON0.address(), 0x0},
        {ULCON0.address(), 0x3},
        {UBRDIV0.address(), 0x22},
        {UCON0.address(), 0x5},
    };
    EXPECT_EQ(registers, expected);
    // The low byte holds the mode and the interrupt masks; the condition flags above it may
    // differ. The fixture's 0xd3 has to become 0x53.
    EXPECT_EQ(mmio::cpsr & 0xff, SVCMODE | CPSR_F_BIT); // supervisor, IRQ on, FIQ off
}

TEST_F(SystemDriver, BannerIsTheFirstOutputWithRowsOfFortySixCharacters)
{
    sys_init();
    const std::string& out = console.output();
    // rfind with position 0 can match at the very start only, so this is a prefix test. It is an
    // ASSERT because the substr below needs at least two characters.
    ASSERT_EQ(out.rfind("\n\n\t****", 0), 0u);
    // The literal is split after \xC1 because a hex escape takes in all hex digits that follow,
    // and the next letter, C, is one.
    EXPECT_NE(out.find("\t****************PR\xC1"
                       "CTICAS LUMO****************\n"),
              std::string::npos);
    EXPECT_NE(out.find("\t********************AUTORES*******************\n"), std::string::npos);
    ASSERT_EQ(out.substr(out.size() - 2), "\n\n");
    size_t rows = 0;
    // A row runs from a tab to the next newline, both left out of the count: 16 stars, 14
    // characters of title and 16 stars make 46. With no closing newline, end is npos and the
    // length check fails.
    for (size_t tab = out.find('\t'); tab != std::string::npos; tab = out.find('\t', tab + 1)) {
        const size_t end = out.find('\n', tab);
        EXPECT_EQ(end - tab - 1, 46u) << out.substr(tab, end - tab);
        rows++;
    }
    EXPECT_EQ(rows, 7u);
}

// slot is a reference, so the table can be filled before sys_init and still show what sys_init
// installs. name is the text the handler prints, compared character by character.
struct DefaultHandlerCase {
    mmio::Handler& slot;
    void (*handler)(void);
    const char* name;
};

TEST_F(SystemDriver, EverySlotButResetGetsItsDefaultHandler)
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
    EXPECT_EQ(pISR_RESET, unexpected_reset);
    for (const DefaultHandlerCase& c : cases) {
        EXPECT_EQ(c.slot, c.handler) << c.name;
        console.clear_output();
        // sys_init itself writes I_ISPC, so without this the check for no acknowledgement would
        // fail on the start-up writes.
        bus.clear_log();
        // The handler must not return: the Halted exception is what brings control back to the
        // loop.
        EXPECT_THROW(c.slot(), mmio::Halted) << c.name;
        EXPECT_EQ(console.output(), std::string("\n\n*** ERROR FATAL: ejecutando ") + c.name);
        // the display code is the last thing written, and the source is never acknowledged
        const std::vector<Write> writes = bus.writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(), (Write{SEGS.address(), 0x75})) << c.name;
        EXPECT_TRUE(bus.writes_to(I_ISPC.address()).empty()) << c.name;
    }
}

// 0x7ff8 becomes 0x7ffc: bit 2 is added, the other bits stay, and no second write is allowed.
TEST_F(SystemDriver, SleepSetsOnlyTheIdleBit)
{
    bus.set(CLKCON.address(), 0x7ff8);
    sleep();
    EXPECT_EQ(bus.writes(), (std::vector<Write>{{CLKCON.address(), 0x7ffc}}));
}

TEST_F(SystemDriver, MaskChangesAreSingleReadModifyWritesWithInterruptsMasked)
{
    // Interrupts start enabled, so the masking seen in the log has to come from the helpers
    // themselves.
    mmio::cpsr = SVCMODE;
    bus.set(INTMSK.address(), 0x7efffff); // everything masked but the tick
    intmsk_unmask(BIT_KEYPAD);
    intmsk_mask(BIT_TICK);
    // Unmasking clears bits 24 and 26, the latter being BIT_GLOBAL; masking the tick then sets bit
    // 20 and leaves BIT_GLOBAL clear.
    EXPECT_EQ(bus.writes_to(INTMSK.address()), (std::vector<uint32_t>{0x2efffff, 0x2ffffff}));
    // The log holds reads as well as writes, so the read half of the update must be masked too.
    for (const Access& a : bus.log()) {
        EXPECT_TRUE(a.irq_masked);
    }
    EXPECT_EQ(mmio::cpsr, static_cast<uint32_t>(SVCMODE)); // status word restored
}

} // namespace
