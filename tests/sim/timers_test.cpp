// PWM timers: tick rates from the prescalers and dividers, one-shot stop at 0, auto-reload.

#include "board_fixture.h"

namespace sim {
namespace {

struct TimerCase {
    int timer;
    uint32_t tcfg0, tcfg1, tcon_start; // tcon_start: the timer's start bit
    uint32_t count;
    Cycle tick; // MCLK cycles per tick
};

// Timer 3 at 10 kHz (stopwatch and time-out), timer 0 at 40 kHz and 32 MHz, timer 5 at
// 15 625 Hz (lock-out).
constexpr TimerCase kCases[] = {
    {3, 199u << 8, 4u << 12, 1u << 16, 10, 6400},
    {0, 49, 4, 1u << 0, 4000, 1600},
    {0, 0, 0, 1u << 0, 488, 2},
    {5, 255u << 16, 3u << 20, 1u << 24, 15625, 4096},
};

uint32_t update_bit(uint32_t start)
{
    return start << 1;
}
uint32_t reload_bit(int timer, uint32_t start)
{
    return timer == 5 ? start << 2 : start << 3;
}
uint32_t source_of(int timer)
{
    constexpr uint32_t kSources[6] = {BIT_TIMER0, BIT_TIMER1, BIT_TIMER2,
                                      BIT_TIMER3, BIT_TIMER4, BIT_TIMER5};
    return kSources[timer];
}

class TimersTest : public BoardTest {
protected:
    // On a board reset afresh: the case's clock and count, loaded by a manual update, then the
    // timer started with `also` (more of its TCON bits) set in both writes.
    void start_timer(const TimerCase& c, uint32_t also = 0)
    {
        board.reset();
        w(WTCON, 0);
        w(TCFG0, c.tcfg0);
        w(TCFG1, c.tcfg1);
        w(kCountBuffers[c.timer], c.count);
        w(TCON, update_bit(c.tcon_start) | also);
        w(TCON, c.tcon_start | also);
    }
};

TEST_F(TimersTest, OneShotTimerCountsDownOnceAndStopsAtZero)
{
    for (const TimerCase& c : kCases) {
        SCOPED_TRACE(c.timer);
        start_timer(c);
        const Cycle start = scheduler.now();
        EXPECT_EQ(r(kCountObservations[c.timer]), c.count);
        run_until(start + c.tick * (c.count / 2) + c.tick - 1);
        EXPECT_EQ(r(kCountObservations[c.timer]), c.count - c.count / 2);
        run_until(start + c.tick * c.count - 1);
        EXPECT_EQ(r(kCountObservations[c.timer]), 1u);
        EXPECT_FALSE(pending(source_of(c.timer)));
        run_until(start + c.tick * c.count);
        EXPECT_EQ(r(kCountObservations[c.timer]), 0u);
        EXPECT_TRUE(pending(source_of(c.timer)));
        clear(source_of(c.timer));
        run(10 * c.tick * c.count);
        EXPECT_EQ(r(kCountObservations[c.timer]), 0u);
        EXPECT_FALSE(pending(source_of(c.timer)));
    }
}

TEST_F(TimersTest, AutoReloadTimerRequestsEveryCountPlusOneTicks)
{
    for (const TimerCase& c : kCases) {
        SCOPED_TRACE(c.timer);
        start_timer(c, reload_bit(c.timer, c.tcon_start));
        Cycle due = scheduler.now() + c.tick * c.count;
        for (int period = 0; period < 3; ++period) {
            run_until(due - 1);
            EXPECT_FALSE(pending(source_of(c.timer))) << period;
            run_until(due);
            EXPECT_TRUE(pending(source_of(c.timer))) << period;
            clear(source_of(c.timer));
            due += c.tick * (c.count + 1);
        }
        run_until(due - c.tick); // one tick before the fourth request: the count reads 1
        EXPECT_EQ(r(kCountObservations[c.timer]), 1u);
    }
}

TEST_F(TimersTest, StoppedTimerHoldsItsCountAndManualUpdateReloads)
{
    const TimerCase& c = kCases[0];
    w(TCFG0, c.tcfg0);
    w(TCFG1, c.tcfg1);
    w(kCountBuffers[3], 65535);
    w(TCON, update_bit(c.tcon_start));
    w(TCON, c.tcon_start);
    run(c.tick * 1234);
    w(TCON, 0);
    run(c.tick * 5000);
    EXPECT_EQ(65535 - r(kCountObservations[3]), 1234u);
    w(TCON, update_bit(c.tcon_start));
    EXPECT_EQ(r(kCountObservations[3]), 65535u);
}

TEST_F(TimersTest, RunningTimerAnnouncesItsNextCountChange)
{
    w(TCFG0, 199u << 8);
    w(TCFG1, 4u << 12);
    w(kCountBuffers[3], 100);
    w(TCON, 1u << 17);
    w(TCON, 1u << 16);
    const Cycle start = scheduler.now();
    run(6400 * 3 + 17);
    EXPECT_EQ(board.next_visible_change(scheduler.now()), start + 6400 * 4);
    // Asked from an earlier time (a loop's reads began then), the change after that time.
    EXPECT_EQ(board.next_visible_change(start + 6400 * 2 + 5), start + 6400 * 3);
    // To a loop that reads only other registers, the count changes nothing it sees.
    const uint32_t timer_reads[] = {INTMSK.address(), TCNTO3.address()};
    EXPECT_EQ(board.next_visible_change(scheduler.now(), timer_reads), start + 6400 * 4);
    const uint32_t other_reads[] = {INTMSK.address()};
    EXPECT_EQ(board.next_visible_change(scheduler.now(), other_reads), sim::NEVER);
}

TEST_F(TimersTest, CountObservationIsReadOnly)
{
    start_timer(kCases[0]); // timer 3
    w(TCNTO3, 7);
    w(TCNTO5, 7);
    EXPECT_EQ(r(TCNTO3), kCases[0].count);
    EXPECT_EQ(errors, (std::vector<std::string>{"timers: write to read-only TCNTO3",
                                                "timers: write to read-only TCNTO5"}));
}

} // namespace
} // namespace sim
