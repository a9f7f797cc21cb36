// Interrupt controller: vectored priorities, masking with BIT_GLOBAL, I_ISPC write-1-to-clear,
// level sources latching again, FIQ sources kept out of I_ISPR.

#include <gtest/gtest.h>

#include <initializer_list>

#include "soc/intc.h"

namespace sim {
namespace {

using S = Source;

struct PriorityCase {
    const char* name;
    uint32_t pslv, pmst;
    std::initializer_list<S> pending;
    S served;
};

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
    IntcTest() : intc([this](const std::string&) { ++errors; })
    {
        intc.write(0x00, 0x1, 4); // vectored, IRQ on, FIQ off
        intc.write(0x0c, 0, 4);
    }
    uint32_t ispr() { return intc.read(0x20, 4); }

    int errors = 0;
    Intc intc;
};

TEST_F(IntcTest, ServesTheHighestPriorityPendingSource)
{
    for (const PriorityCase& c : kPriorityCases) {
        SCOPED_TRACE(c.name);
        intc.reset();
        intc.write(0x00, 0x1, 4);
        intc.write(0x0c, 0, 4);
        intc.write(0x10, c.pslv, 4);
        intc.write(0x14, c.pmst, 4);
        for (S s : c.pending)
            intc.pulse(s);
        EXPECT_EQ(ispr(), source_bit(c.served));
        EXPECT_TRUE(intc.irq());
    }
    EXPECT_EQ(errors, 0);
}

TEST_F(IntcTest, RotatingUnitMovesTheServedSourceLast)
{
    intc.write(0x14, 0x1d1b, 4); // timer unit (mGC) rotating, the rest fixed
    intc.pulse(S::Timer0);
    intc.pulse(S::Timer1);
    EXPECT_EQ(ispr(), source_bit(S::Timer0));
    intc.write(0x24, source_bit(S::Timer0), 4);
    EXPECT_EQ(intc.read(0x18, 4), 0x1b1bc61bu); // I_CSLV: timer 0 now last of the four
    intc.pulse(S::Timer0);
    EXPECT_EQ(ispr(), source_bit(S::Timer1));
    intc.write(0x14, 0x1f1b, 4); // fixed again: the programmed order
    intc.write(0x10, 0x1b1b1b1b, 4);
    EXPECT_EQ(ispr(), source_bit(S::Timer0));
}

TEST_F(IntcTest, MaskedSourcesLatchButRaiseNoLine)
{
    intc.write(0x0c, 1u << 26, 4);
    intc.pulse(S::Timer0);
    EXPECT_FALSE(intc.irq());
    EXPECT_EQ(ispr(), 0u);
    EXPECT_EQ(intc.read(0x04, 4), source_bit(S::Timer0)); // INTPND
    intc.write(0x0c, source_bit(S::Timer0), 4);           // global on, timer 0 masked
    EXPECT_FALSE(intc.irq());
    intc.write(0x0c, 0, 4);
    EXPECT_TRUE(intc.irq());
    EXPECT_EQ(ispr(), source_bit(S::Timer0));
}

TEST_F(IntcTest, IspcClearsOnlyTheBitsWrittenAsOne)
{
    intc.pulse(S::Timer0);
    intc.pulse(S::Tick);
    intc.write(0x24, 0, 4);
    EXPECT_EQ(intc.read(0x04, 4), source_bit(S::Timer0) | source_bit(S::Tick));
    intc.write(0x24, source_bit(S::Tick), 4);
    EXPECT_EQ(intc.read(0x04, 4), source_bit(S::Timer0));
    intc.write(0x24, source_bit(S::Timer0), 4);
    EXPECT_EQ(intc.read(0x04, 4), 0u);
    EXPECT_FALSE(intc.irq());
}

TEST_F(IntcTest, ActiveLevelLatchesAgainAfterIspc)
{
    intc.set_level(S::Eint0, true);
    intc.write(0x24, source_bit(S::Eint0), 4);
    EXPECT_TRUE(intc.irq());
    intc.set_level(S::Eint0, false);
    intc.write(0x24, source_bit(S::Eint0), 4);
    EXPECT_FALSE(intc.irq());
}

TEST_F(IntcTest, FiqSourcesRaiseTheFiqLineOnly)
{
    intc.write(0x00, 0x0, 4); // FIQ line on too
    intc.write(0x08, source_bit(S::Timer0), 4);
    intc.pulse(S::Timer0);
    EXPECT_TRUE(intc.fiq());
    EXPECT_FALSE(intc.irq());
    EXPECT_EQ(ispr(), 0u);
    EXPECT_EQ(intc.read(0x38, 4), source_bit(S::Timer0)); // F_ISPR
    intc.write(0x24, source_bit(S::Timer0), 4);           // I_ISPC leaves FIQ sources
    EXPECT_TRUE(intc.fiq());
    intc.write(0x3c, source_bit(S::Timer0), 4);
    EXPECT_FALSE(intc.fiq());
}

} // namespace
} // namespace sim
