// A recurring state's watch of its block, arrival by arrival: a known period interrupted by a
// handler that runs the same block with its own registers is taken back when the period's
// registers come round within a period, and only then.

#include <gtest/gtest.h>

#include <cstdint>

#include "accel/recurring_state.h"

namespace {

using sim::RecurringState;
using Verdict = RecurringState::Verdict;

constexpr uint32_t BLOCK = 0x0c100860;
constexpr uint64_t PERIOD = 1000, PERIOD_INSTRUCTIONS = 100;

RecurringState::Snapshot registers(uint32_t r0)
{
    RecurringState::Snapshot regs{};
    regs[0] = r0;
    regs[15] = BLOCK;
    regs[16] = 0x13; // supervisor mode
    return regs;
}

// Watched until its periods are known: picked, measured, copied, compared alike and skipped
// (ten periods); the last arrival's time is returned.
uint64_t known_period(RecurringState& watch, const RecurringState::Snapshot& regs)
{
    for (uint64_t n = 0; n < 3; ++n) {
        const Verdict v = watch.arrive(BLOCK, regs, n * PERIOD, n * PERIOD_INSTRUCTIONS, 0);
        if (v == Verdict::Copy)
            watch.copied();
    }
    EXPECT_EQ(watch.arrive(BLOCK, regs, 3 * PERIOD, 3 * PERIOD_INSTRUCTIONS, 0), Verdict::Compare);
    watch.skipped(13 * PERIOD, 13 * PERIOD_INSTRUCTIONS);
    return 13 * PERIOD;
}

TEST(RecurringState, AKnownPeriodComesBackAfterAHandlerRanItsBlock)
{
    const auto period = registers(1), handler = registers(2);
    struct Case {
        const char* what;
        uint64_t back_after; // the period's registers again, this long after the handler's
        Verdict expected;
    };
    const Case cases[] = {
        {"within a period: copied there", PERIOD - 10, Verdict::Copy},
        {"after more than a period: measured afresh", PERIOD + 10, Verdict::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecurringState watch;
        const uint64_t at = known_period(watch, period);
        // An interrupt (from outside) whose handler runs the watched block.
        EXPECT_EQ(watch.arrive(BLOCK, handler, at + 5, 13 * PERIOD_INSTRUCTIONS + 1, 1),
                  Verdict::None);
        EXPECT_EQ(watch.arrive(BLOCK, period, at + 5 + c.back_after,
                               14 * PERIOD_INSTRUCTIONS, 1),
                  c.expected);
    }
}

} // namespace
