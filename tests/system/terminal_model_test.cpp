// The terminal model's scale: the weights a weighing may settle on while a weight ramps on.

#include <gtest/gtest.h>

#include <vector>

#include "testing/terminal_model.h"

namespace {

TEST(ScaleModelTest, AWeighingSettlesOnTheFinalWeightOrOnAReadingThatStands170Ms)
{
    const struct {
        uint16_t raw;
        std::vector<uint16_t> weights;
    } cases[] = {
        {0, {0}},              // nothing on: reads 0 throughout
        {9, {0}},              // below 16: loaded, and reads 0
        {18, {1}},             // its one step comes only in the last 111 ms
        {36, {1, 2}},          // steps of 256 ms: the first can end the weighing
        {63, {1, 2, 3}},       // steps of 254 ms
        {80, {1, 2, 3, 4, 5}}, // steps of 200 ms
        {95, {5}},             // steps of 168 ms: too short to be read twice
        {0xffff, {4095}},      // 3.999 kg
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::settling_weights(c.raw), c.weights) << c.raw;
}

TEST(ScaleModelTest, TheReadingRisesFromZeroToTheFinalWeight)
{
    EXPECT_EQ(sim::rising_reading(0xffff, sim::SETTLING_TICKS), 0);
    EXPECT_EQ(sim::rising_reading(0xffff, 7812), 2048);
    EXPECT_EQ(sim::rising_reading(0xffff, 1), 4095);
    EXPECT_EQ(sim::rising_reading(0xffff, 0), 4095);
}

} // namespace
