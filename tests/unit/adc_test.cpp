// The converter driver against a converter model whose end flag still shows the previous
// conversion until the next one has begun.
#include <gtest/gtest.h>

#include "adc.h"
#include "input_board.h"

using namespace input_board;

namespace {

// Checks the converter driver through the registers it writes and the conversions the model
// records. convert() queues the results, the driver takes its sample, and the test then looks at
// the value returned, the write log and the state of the converter at each conversion. The sleep
// bit in ADCCON and the driver's own adc_status() are checked separately because sampling may
// leave them different.
constexpr uint32_t SLEEP = 1u << 5;

struct AdcFixture : testing::Test {
    FakeBus bus;
    Adc adc{bus};

    // The next conversions give these values, then 0.
    void convert(std::vector<uint32_t> values)
    {
        // The lambda owns its copy of the values and its position, hence mutable; each call of
        // convert() starts again at the first value.
        adc.input = [values, next = size_t{0}](unsigned) mutable {
            return next < values.size() ? values[next++] : 0u;
        };
    }
};

TEST_F(AdcFixture, PowerStateFollowsOnAndOff)
{
    adc_init();
    EXPECT_EQ(bus.writes_to(ADCPSR.address()), std::vector<uint32_t>{25});
    EXPECT_EQ(adc_status(), OFF);
    EXPECT_TRUE(bus.get(ADCCON.address()) & SLEEP);

    adc_on();
    EXPECT_EQ(adc_status(), ON);
    EXPECT_FALSE(bus.get(ADCCON.address()) & SLEEP);

    adc_off();
    EXPECT_EQ(adc_status(), OFF);
    EXPECT_TRUE(bus.get(ADCCON.address()) & SLEEP);
}

struct SampleCase {
    uint8_t ch;
    std::vector<uint32_t> conversions;
    uint16_t sample;
};

TEST_F(AdcFixture, SampleIsTheTruncatedMeanOfFiveDistinctConversionsOfTenBits)
{
    // Differing values reveal a result read twice: 0, 1, 2, 3, 4 gives 10 / 5 = 2, while 0, 0, 1,
    // 2, 3 would give 1. In the fourth case 0xffff counts as 1023 and 0xfc00 as 0, so 1023 / 5 is
    // cut to 204.
    const SampleCase cases[] = {
        {ADC_AIN1, {100, 101, 101, 101, 101}, 100}, // 504 / 5
        {ADC_AIN0, {0, 1, 2, 3, 4}, 2},
        {ADC_AIN7, {0x7ff, 0x7ff, 0x7ff, 0x7ff, 0x7ff}, 1023},
        {ADC_AIN3, {0xffff, 0xfc00, 0xfc00, 0xfc00, 0xfc00}, 204}, // only bits 9-0 count
        {ADC_AIN2, {1023, 1023, 1023, 1023, 1022}, 1022},
    };
    adc_init();
    adc_on();
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << int(c.ch));
        convert(c.conversions);
        // The model and the bus keep their records across cases; clearing both makes the counts
        // and the first write below belong to this sample.
        adc.conversions.clear();
        bus.clear_log();

        EXPECT_EQ(adc_getSample(c.ch), c.sample);

        // The input is selected with the converter awake before any conversion starts.
        ASSERT_FALSE(bus.writes_to(ADCCON.address()).empty());
        // The whole register is compared, so this also demands a clear sleep bit: channel 7 gives
        // 28, below bit 5.
        EXPECT_EQ(bus.writes_to(ADCCON.address()).front(), uint32_t{c.ch} << 2);
        ASSERT_EQ(adc.conversions.size(), 5u);
        for (const Adc::Conversion& conversion : adc.conversions) {
            EXPECT_EQ(conversion.input, c.ch);
            EXPECT_FALSE(conversion.asleep);
        }
    }
}

TEST_F(AdcFixture, SampleWakesTheConverterWithoutChangingItsState)
{
    adc_init();
    convert({500, 500, 500, 500, 500});

    // adc_on() is not called here, so the sample itself has to wake the converter.
    EXPECT_EQ(adc_getSample(ADC_AIN1), 500);
    EXPECT_FALSE(bus.get(ADCCON.address()) & SLEEP);
    EXPECT_EQ(adc_status(), OFF);
}

} // namespace
