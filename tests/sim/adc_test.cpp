// Converter: start bit cleared when the conversion begins, end flag after the ADCPSR-derived
// time, the selected input's value, no conversion while asleep.

#include "board_fixture.h"

namespace sim {
namespace {

class AdcTest : public BoardTest {
protected:
    AdcTest()
    {
        w(PCONE, 0x5500);
        w(PDATE, 0x60); // X plate driven: input 1 reads the touch's X
        board.touch(319, 0);
    }
};

TEST_F(AdcTest, ConversionTakesSeventeenConverterClocks)
{
    for (uint32_t psr : {0u, 25u, 255u}) {
        SCOPED_TRACE(psr);
        const Cycle clock = 2 * (psr + 1);
        w(ADCPSR, psr);
        w(ADCCON, 1u << 2);
        const Cycle start = scheduler.now();
        w(ADCCON, 1u << 2 | 1);
        // Until the conversion begins, the start bit stays set and the old flag shows.
        run_until(start + clock - 1);
        EXPECT_EQ(r(ADCCON) & 1, 1u);
        run_until(start + clock);
        EXPECT_EQ(r(ADCCON) & 0x41, 0u);
        run_until(start + 17 * clock - 1);
        EXPECT_EQ(r(ADCCON) & 0x40, 0u);
        EXPECT_FALSE(pending(BIT_ADC));
        run_until(start + 17 * clock);
        EXPECT_EQ(r(ADCCON) & 0x40, 0x40u);
        EXPECT_EQ(r(ADCDAT), 900u);
        EXPECT_TRUE(pending(BIT_ADC));
        clear(BIT_ADC);
    }
}

TEST_F(AdcTest, ReadStartConvertsAgainOnEachDataRead)
{
    w(ADCCON, 1u << 2 | 0x2);
    r(ADCDAT);
    run(17 * 2);
    EXPECT_EQ(r(ADCCON) & 0x40, 0x40u);
    EXPECT_EQ(r(ADCDAT), 900u); // and this read starts the next one
    EXPECT_EQ(r(ADCCON) & 0x01, 0x01u);
}

TEST_F(AdcTest, SleepingConverterDoesNotStart)
{
    EXPECT_EQ(r(ADCCON) & 0x20, 0x20u); // asleep from reset
    w(ADCCON, 0x20 | 1u << 2 | 1);
    run(cycles_from_ms(1));
    EXPECT_EQ(r(ADCCON) & 0x41, 0u);
    EXPECT_EQ(r(ADCDAT), 0u);
    EXPECT_FALSE(pending(BIT_ADC));
    EXPECT_EQ(errors.size(), 1u);
    w(ADCCON, 1u << 2 | 1); // awake: it converts
    run(cycles_from_ms(1));
    EXPECT_EQ(r(ADCDAT), 900u);
}

} // namespace
} // namespace sim
