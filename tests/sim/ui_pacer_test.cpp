// Pacing virtual time to the wall clock, and the speed shown in the title bar.

#include <gtest/gtest.h>

#include "ui/pacer.h"

namespace sim {
namespace {

constexpr Cycle SECOND = MCLK_HZ;

TEST(Pacer, VirtualTimeFollowsTheWallClockFromItsStart)
{
    Pacer pacer;
    pacer.start(5 * SECOND, 100.0);
    EXPECT_EQ(pacer.target(5 * SECOND, 100.0), 5 * SECOND);
    EXPECT_EQ(pacer.target(5 * SECOND, 100.1), 5 * SECOND + SECOND / 10);
    EXPECT_EQ(pacer.target(5 * SECOND + SECOND / 20, 100.2), 5 * SECOND + SECOND / 5);
    // A run that is ahead (an idle skip overshot) waits: the target never goes back.
    EXPECT_EQ(pacer.target(6 * SECOND, 100.2), 6 * SECOND);
    EXPECT_EQ(pacer.target(5 * SECOND, 99.0), 5 * SECOND); // a clock before the start
}

TEST(Pacer, ASlowHostOrAPauseDoesNotRaceToCatchUp)
{
    Pacer pacer;
    pacer.start(0, 0.0);
    // Five seconds without progress: only the allowed lag is made up.
    const Cycle lag = static_cast<Cycle>(Pacer::MAX_LAG_SECONDS * SECOND);
    EXPECT_EQ(pacer.target(0, 5.0), lag);
    // From there the pace is the wall clock's again.
    EXPECT_EQ(pacer.target(lag, 5.1), lag + SECOND / 10);
    // Falling behind by less than the lag is made up in full.
    EXPECT_EQ(pacer.target(lag, 5.2), lag + SECOND / 5);
}

TEST(SpeedMeter, ReportsVirtualSecondsPerWallSecond)
{
    SpeedMeter meter;
    EXPECT_FALSE(meter.sample(0, 10.0));
    EXPECT_FALSE(meter.sample(SECOND / 10, 10.2)); // too short a window
    ASSERT_TRUE(meter.sample(SECOND, 11.0));
    EXPECT_DOUBLE_EQ(meter.speed(), 1.0);
    ASSERT_TRUE(meter.sample(SECOND + SECOND / 4, 11.5));
    EXPECT_DOUBLE_EQ(meter.speed(), 0.5);
    ASSERT_TRUE(meter.sample(SECOND + SECOND / 4, 12.5)); // halted
    EXPECT_DOUBLE_EQ(meter.speed(), 0.0);
    EXPECT_FALSE(meter.sample(0, 13.0)); // the board was reset: start over
    ASSERT_TRUE(meter.sample(3 * SECOND, 14.0));
    EXPECT_DOUBLE_EQ(meter.speed(), 3.0);
}

} // namespace
} // namespace sim
