// Interrupt controller: vectored priorities, masking with BIT_GLOBAL, I_ISPC write-1-to-clear,
// level sources latching again, FIQ sources kept out of I_ISPR.

#include <gtest/gtest.h>

#include <initializer_list>

#include "soc/intc.h"

namespace sim {
namespace {

using S = Source;

// One row of the priority table: the two priority registers, the sources pulsed together, and the
// one that must win.
struct PriorityCase {
    const char* name;
    uint32_t pslv, pmst;
    // The list doesn't own its elements. They live as long as the table because each row is
    // brace-initialised in place, so a row built at run time from a temporary list would dangle.
    std::initializer_list<S> pending;
    S served;
};

// Each byte of pslv ranks the four sources of a unit, two bits each from the top, 0 first. 0x1b
// reads 0,1,2,3, the natural order, while 0xe4 reads 3,2,1,0, so EINT3 beats EINT0. The low byte
// of pmst ranks the units the same way: 0x93 reads 2,1,0,3, which puts the timers' unit first.
const PriorityCase kPriorityCases[] = {
    {"units in reset order", 0x1b1b1b1b, 0x1f1b, {S::Timer0, S::Eint0, S::Urxd0}, S::Eint0},
    {"first slot of a unit", 0x1b1b1b1b, 0x1f1b, {S::Timer3, S::Timer1}, S::Timer1},
    {"programmable slots before the fixed", 0x1b1b1b1b, 0x1f1b, {S::Tick, S::Eint3}, S::Eint3},
    {"fixed slots in order", 0x1b1b1b1b, 0x1f1b, {S::Tick, S::Eint4567}, S::Eint4567},
    {"units before the alarm and the ADC", 0x1b1b1b1b, 0x1f1b, {S::Adc, S::Utxd1}, S::Utxd1},
    {"alarm before the ADC", 0x1b1b1b1b, 0x1f1b, {S::Adc, S::RtcAlarm}, S::RtcAlarm},
    {"slave order programmed", 0xe41b1b1b, 0x1f1b, {S::Eint0, S::Eint3}, S::Eint3},
    {"master order programmed", 0x1b1b1b1b, 0x1f93, {S::Eint0, S::Timer0, S::Zdma0}, S::Timer0},
};

class IntcTest : public ::testing::Test {
protected:
    // The callback counts refused accesses. errors is declared before intc, so it is already zero
    // when the controller is built with this callback.
    IntcTest() : intc([this](const std::string&) { ++errors; })
    {
        w(Intc::INTCON, 0x1); // vectored, IRQ on, FIQ off
        w(Intc::INTMSK, 0);
    }
    // Register `id` of the controller's map (member n of a bank: Intc::Irq or Intc::Fiq).
    void w(Intc::Reg id, uint32_t value, unsigned n = 0)
    {
        intc.write(intc.offset_of(id, n), value, 4);
    }
    uint32_t r(Intc::Reg id, unsigned n = 0) { return intc.read(intc.offset_of(id, n), 4); }
    uint32_t ispr() { return r(Intc::ISPR, Intc::Irq); }

    int errors = 0;
    Intc intc;
};

TEST_F(IntcTest, ServesTheHighestPriorityPendingSource)
{
    for (const PriorityCase& c : kPriorityCases) {
        SCOPED_TRACE(c.name);
        // The rows share one controller, so the reset drops what the last row left pending. INTCON
        // and INTMSK then need the constructor's setup again.
        intc.reset();
        w(Intc::INTCON, 0x1);
        w(Intc::INTMSK, 0);
        w(Intc::I_PSLV, c.pslv);
        w(Intc::I_PMST, c.pmst);
        for (S s : c.pending)
            intc.pulse(s);
        EXPECT_EQ(ispr(), source_bit(c.served));
        EXPECT_TRUE(intc.irq());
    }
    EXPECT_EQ(errors, 0);
}

// Ranks change when a source is served and cleared: timer byte 0xc6 reads 3,0,1,2, so timer 1,
// still pending, now beats a new timer 0 pulse.
TEST_F(IntcTest, RotatingUnitMovesTheServedSourceLast)
{
    w(Intc::I_PMST, 0x1d1b); // timer unit (mGC) rotating, the rest fixed
    intc.pulse(S::Timer0);
    intc.pulse(S::Timer1);
    EXPECT_EQ(ispr(), source_bit(S::Timer0));
    w(Intc::ISPC, source_bit(S::Timer0), Intc::Irq);
    EXPECT_EQ(r(Intc::I_CSLV), 0x1b1bc61bu); // I_CSLV: timer 0 now last of the four
    intc.pulse(S::Timer0);
    EXPECT_EQ(ispr(), source_bit(S::Timer1));
    w(Intc::I_PMST, 0x1f1b); // fixed again: the programmed order
    w(Intc::I_PSLV, 0x1b1b1b1b);
    // No new pulse is needed: the served source is chosen afresh from those pending once the order
    // changes.
    EXPECT_EQ(ispr(), source_bit(S::Timer0));
}

TEST_F(IntcTest, MaskedSourcesLatchButRaiseNoLine)
{
    w(Intc::INTMSK, 1u << 26);
    intc.pulse(S::Timer0);
    EXPECT_FALSE(intc.irq());
    EXPECT_EQ(ispr(), 0u);
    EXPECT_EQ(r(Intc::INTPND), source_bit(S::Timer0)); // INTPND
    w(Intc::INTMSK, source_bit(S::Timer0));            // global on, timer 0 masked
    EXPECT_FALSE(intc.irq());
    // The pulse latched under the mask is delivered now, without a second one.
    w(Intc::INTMSK, 0);
    EXPECT_TRUE(intc.irq());
    EXPECT_EQ(ispr(), source_bit(S::Timer0));
}

TEST_F(IntcTest, IspcClearsOnlyTheBitsWrittenAsOne)
{
    intc.pulse(S::Timer0);
    intc.pulse(S::Tick);
    w(Intc::ISPC, 0, Intc::Irq);
    EXPECT_EQ(r(Intc::INTPND), source_bit(S::Timer0) | source_bit(S::Tick));
    w(Intc::ISPC, source_bit(S::Tick), Intc::Irq);
    EXPECT_EQ(r(Intc::INTPND), source_bit(S::Timer0));
    w(Intc::ISPC, source_bit(S::Timer0), Intc::Irq);
    EXPECT_EQ(r(Intc::INTPND), 0u);
    EXPECT_FALSE(intc.irq());
}

TEST_F(IntcTest, ActiveLevelLatchesAgainAfterIspc)
{
    intc.set_level(S::Eint0, true);
    // The line is still high, so the cleared bit is set again at once.
    w(Intc::ISPC, source_bit(S::Eint0), Intc::Irq);
    EXPECT_TRUE(intc.irq());
    intc.set_level(S::Eint0, false);
    w(Intc::ISPC, source_bit(S::Eint0), Intc::Irq);
    EXPECT_FALSE(intc.irq());
}

TEST_F(IntcTest, FiqSourcesRaiseTheFiqLineOnly)
{
    // The fixture leaves FIQ off through bit 0, so it must be cleared before the FIQ line can
    // rise.
    w(Intc::INTCON, 0x0); // FIQ line on too
    w(Intc::INTMOD, source_bit(S::Timer0));
    intc.pulse(S::Timer0);
    EXPECT_TRUE(intc.fiq());
    EXPECT_FALSE(intc.irq());
    EXPECT_EQ(ispr(), 0u);
    EXPECT_EQ(r(Intc::ISPR, Intc::Fiq), source_bit(S::Timer0)); // F_ISPR
    w(Intc::ISPC, source_bit(S::Timer0), Intc::Irq);            // I_ISPC leaves FIQ sources
    EXPECT_TRUE(intc.fiq());
    w(Intc::ISPC, source_bit(S::Timer0), Intc::Fiq);
    EXPECT_FALSE(intc.fiq());
}

TEST_F(IntcTest, StatusRegistersRefuseWritesAndClearRegistersRefuseReads)
{
    intc.pulse(S::Timer0);
    for (Intc::Reg id : {Intc::INTPND, Intc::I_CSLV, Intc::I_CMST})
        w(id, 0);
    w(Intc::ISPR, 0, Intc::Irq);
    w(Intc::ISPR, 0, Intc::Fiq);
    EXPECT_EQ(r(Intc::ISPC, Intc::Irq), 0u);
    EXPECT_EQ(r(Intc::ISPC, Intc::Fiq), 0u);
    // Five refused writes, three in the loop and two to ISPR, plus two refused reads of ISPC.
    EXPECT_EQ(errors, 7);
    EXPECT_EQ(r(Intc::INTPND), source_bit(S::Timer0));
    EXPECT_EQ(ispr(), source_bit(S::Timer0));
    EXPECT_EQ(intc.register_name(intc.offset_of(Intc::ISPC, Intc::Fiq)), "F_ISPC");
}

} // namespace
} // namespace sim
