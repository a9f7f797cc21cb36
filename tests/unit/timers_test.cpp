// Timers as clocks: reset, delay calibration, the timer-3 stopwatch and time-out, timer 0.
#include <gtest/gtest.h>

#include <functional>

#include "fake_bus.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

// Only its address matters: the tests compare it with pISR_TIMER0 and never call it, so the body
// stays empty.
void tick_handler() {}

struct Timers : ::testing::Test {
    FakeBus bus;
    // Each test starts in supervisor mode with interrupts enabled, so a masked access in the log
    // shows that the timer code did the masking itself.
    void SetUp() override { mmio::cpsr = SVCMODE; }
    // Every TCON change is made with interrupts masked, so no handler can split it.
    void expect_tcon_writes_masked()
    {
        // Covers every access since the last clear_log and also passes when no TCON write was
        // logged, so check the expected writes separately.
        for (const Access& a : bus.log())
            if (a.addr == TCON.address()) {
                EXPECT_TRUE(a.irq_masked);
            }
    }
};

TEST_F(Timers, InitResetsEveryTimerThenCalibratesAgainstTimerThree)
{
    // The first value answers the wait for the count to be taken over, the second the stopwatch's
    // final reading: 65535 - 60535 = 5000 ticks of 0.1 ms.
    bus.script(TCNTO3.address(), {65535, 65535 - 5000}); // the loop took 0.5 s
    timers_init();
    const std::vector<Write> writes = bus.writes();
    // Only the reset is compared, because calibration adds its own writes after it. The 15 are two
    // configuration registers, six count buffers, five compare buffers (timer 5 has none) and two
    // TCON writes. 0x02222202 sets the manual update bit of all six timers to load the zeros, and
    // the final 0 leaves them stopped.
    const std::vector<Write> reset(writes.begin(), writes.begin() + 15);
    EXPECT_EQ(reset, (std::vector<Write>{{TCFG0.address(), 0},
                                         {TCFG1.address(), 0},
                                         {TCNTB0.address(), 0},
                                         {TCMPB0.address(), 0},
                                         {TCNTB1.address(), 0},
                                         {TCMPB1.address(), 0},
                                         {TCNTB2.address(), 0},
                                         {TCMPB2.address(), 0},
                                         {TCNTB3.address(), 0},
                                         {TCMPB3.address(), 0},
                                         {TCNTB4.address(), 0},
                                         {TCMPB4.address(), 0},
                                         {TCNTB5.address(), 0},
                                         {TCON.address(), 0x02222202},
                                         {TCON.address(), 0}}));
    EXPECT_EQ(sw_delay_loops_s(), 2000000u); // 1 000 000 iterations in 5000 ticks
    EXPECT_EQ(sw_delay_loops_ms(), 2000u);
}

// The rate is 1 000 000 iterations x 10 000 ticks a second / elapsed ticks, and the value per
// millisecond is that rate / 1000, rounded down. One tick gives 10^10, which wraps to 10^10 - 2 x
// 2^32 = 1410065408; three ticks give 3333333333, which still fits.
TEST_F(Timers, CalibrationArithmetic)
{
    const std::tuple<uint16_t, uint32_t, uint32_t> cases[] = {
        {1, 1410065408u, 1410065}, // 10^10 kept in 32 bits
        {3, 3333333333u, 3333333},
        {65535, 152590, 152},
        {0, 1410065408u, 1410065}, // under one tick counts as one: no division by zero
    };
    for (const auto& [ticks, per_s, per_ms] : cases) {
        bus.script(TCNTO3.address(), {65535, static_cast<uint32_t>(65535 - ticks)});
        timers_init();
        EXPECT_EQ(sw_delay_loops_s(), per_s) << ticks;
        EXPECT_EQ(sw_delay_loops_ms(), per_ms) << ticks;
    }
}

TEST_F(Timers, StopwatchProgramsTenKilohertzOneShotAndCountsElapsedTicks)
{
    // The other timers' fields start filled with ones, so a write that disturbs them shows. Only
    // bits 8-15 of TCFG0 (0xc7 = 199) and bits 12-15 of TCFG1 (4) may change.
    bus.set(TCFG0.address(), 0x00ff00ff);
    bus.set(TCFG1.address(), 0x00ffffff);
    bus.set(TCON.address(), 0x00f0000f | 0x00030000);
    // The two zeros stand for a count not yet taken over. timer3_start has to read past them to
    // 65535, or timer3_stop would not get the value that makes 1234.
    bus.script(TCNTO3.address(), {0, 0, 65535, 65535 - 1234});
    timer3_start();
    EXPECT_EQ(bus.get(TCFG0.address()), 0x00ffc7ffu);
    EXPECT_EQ(bus.get(TCFG1.address()), 0x00ff4fffu);
    EXPECT_EQ(bus.writes_to(TCNTB3.address()), (std::vector<uint32_t>{65535}));
    // Timer 3's field is bits 16-19: 2 loads the count, then 1 starts it. The reload bit (8) stays
    // clear, so the count stops at 0 instead of beginning again.
    EXPECT_EQ(bus.writes_to(TCON.address()), (std::vector<uint32_t>{0x00f2000f, 0x00f1000f}));
    EXPECT_EQ(timer3_stop(), 1234);
    EXPECT_EQ(bus.get(TCON.address()), 0x00f0000fu);
    bus.script(TCNTO3.address(), {0}); // after more than 6.5 s the one-shot count stands at 0
    EXPECT_EQ(timer3_stop(), 65535);
    expect_tcon_writes_masked();
}

TEST_F(Timers, TimeoutIsTrueOnceTheCountRunsOut)
{
    // The first 10 is used up by the start's wait for the take-over; the two false results read 10
    // and 4. The count stays at 0 afterwards, so the time-out remains true.
    bus.script(TCNTO3.address(), {10, 10, 4, 0});
    timer3_start_timeout(10);
    EXPECT_EQ(bus.writes_to(TCNTB3.address()), (std::vector<uint32_t>{10}));
    EXPECT_FALSE(timer3_timeout());
    EXPECT_FALSE(timer3_timeout());
    EXPECT_TRUE(timer3_timeout());
    EXPECT_TRUE(timer3_timeout());
}

TEST_F(Timers, ZeroTimeoutHasExpiredAtOnce)
{
    bus.script(TCNTO3.address(), {0});
    timer3_start_timeout(0); // would wait for ever for a non-zero count
    EXPECT_TRUE(timer3_timeout());
}

TEST_F(Timers, DelaysOnTimerThreeWaitForEachPass)
{
    // Two passes of one second: 31250 is seen taken over, then the count is read until 0, then the
    // same again. Prescaler 63 gives 31250 ticks a second, while the millisecond delay uses 199
    // for 10 ticks a millisecond.
    bus.script(TCNTO3.address(), {31250, 7, 0, 31250, 0});
    timer3_delay_s(2);
    EXPECT_EQ(bus.writes_to(TCNTB3.address()), (std::vector<uint32_t>{31250, 31250}));
    EXPECT_EQ(bus.get(TCFG0.address()) & 0xff00, 63u << 8);
    bus.clear_log();
    bus.script(TCNTO3.address(), {10, 0});
    timer3_delay_ms(1);
    EXPECT_EQ(bus.writes_to(TCNTB3.address()), (std::vector<uint32_t>{10}));
    EXPECT_EQ(bus.get(TCFG0.address()) & 0xff00, 199u << 8);
    bus.clear_log();
    timer3_delay_s(0);
    timer3_delay_ms(0);
    // A zero delay returns before it touches any register, reads included.
    EXPECT_TRUE(bus.log().empty());
}

// A handler that outlasts the count, arriving as soon as the start lets interrupts in again:
// from then on the count reads 0. Each timer-3 start must have seen its count taken over before
// that, and every wait goes on.
TEST_F(Timers, HandlerOutlastingTheCountAfterAStartHangsNoWait)
{
    const std::pair<const char*, std::function<void()>> starts[] = {
        {"delay_ms", [] { timer3_delay_ms(3); }},
        {"delay_s", [] { timer3_delay_s(2); }},
        {"start", [] { timer3_start(); }},
        {"start_timeout",
         [] {
             timer3_start_timeout(10);
             while (!timer3_timeout()) {
             }
         }},
    };
    for (const auto& [name, run] : starts) {
        SCOPED_TRACE(name);
        bus.clear_log();
        // Each load of the count buffer replaces the script with that count, and the hook below
        // replaces it with 0 once interrupts are enabled. A non-zero read is therefore possible
        // only between the two.
        bus.on_write(TCNTB3.address(), [this](uint32_t count) {
            bus.script(TCNTO3.address(), {count}); // taken over at once
        });
        bus.on_irq_enabled = [this] { bus.script(TCNTO3.address(), {0}); };
        run();
        for (const Access& a : bus.log())
            if (a.addr == TCNTO3.address() && a.value != 0) {
                EXPECT_TRUE(a.irq_masked); // the take-over is seen before any handler runs
            }
        size_t reads = 0;
        for (const Access& a : bus.log())
            reads += a.addr == TCNTO3.address();
        // The bound comes from the longest case, three passes of one millisecond.
        EXPECT_LE(reads, 3u * 2u); // a read for the take-over and one for the end, a pass
        expect_tcon_writes_masked();
    }
}

// A count that reads 0 after its start (a single tick already gone, or a handler that held
// the core meanwhile) ends the wait for its take-over.
TEST_F(Timers, CountAlreadyRunOutEndsTheWaitForItsTakeOver)
{
    bus.script(TCNTO3.address(), {0});
    timer3_start_timeout(1);
    EXPECT_TRUE(timer3_timeout());
    timer3_start();
    timer3_delay_ms(2);
    timer3_delay_s(1);
    // Every start still loads its count although it reads 0: one for the time-out, 65535 for the
    // stopwatch, 10 for each of two milliseconds and 31250 for the second.
    EXPECT_EQ(bus.writes_to(TCNTB3.address()), (std::vector<uint32_t>{1, 65535, 10, 10, 31250}));
}

// prescaler and divider are the raw register fields: the clock is divided by prescaler + 1, and
// divider codes 0, 2 and 4 mean 1/2, 1/8 and 1/32.
struct TickRow {
    uint16_t tps;
    uint32_t prescaler, divider, count;
};

TEST_F(Timers, OpenTickPicksTheClockRowAndKeepsTheOtherTimersFields)
{
    // The rows sit on both sides of each change of clock: 40 kHz up to 10 ticks a second, 400 kHz
    // up to 100, 4 MHz up to 1000, then 32 MHz. The count is that clock / tps rounded down, such
    // as 400000 / 11 = 36363, and has to fit in 16 bits.
    constexpr TickRow rows[] = {
        {1, 49, 4, 40000},  {10, 49, 4, 4000},  {11, 19, 2, 36363},  {100, 19, 2, 4000},
        {101, 1, 2, 39603}, {1000, 1, 2, 4000}, {1001, 0, 0, 31968}, {65535, 0, 0, 488},
    };
    for (const TickRow& r : rows) {
        bus.set(TCFG0.address(), 0x00abcd77);
        bus.set(TCFG1.address(), 0x00654327);
        bus.set(TCON.address(), 0x00bbbb15); // timer 0 running with inverter and dead zone
        bus.set(INTMSK.address(), 0x7ffffff);
        bus.clear_log();
        timer0_open_tick(tick_handler, r.tps);
        EXPECT_EQ(pISR_TIMER0, tick_handler);
        EXPECT_EQ(bus.get(TCFG0.address()), 0x00abcd00 | r.prescaler) << r.tps;
        EXPECT_EQ(bus.get(TCFG1.address()), 0x00654320 | r.divider) << r.tps;
        EXPECT_EQ(bus.writes_to(TCNTB0.address()), (std::vector<uint32_t>{r.count})) << r.tps;
        // From 0x15, the first write clears start and sets manual update and reload (0x1e); the
        // second swaps update for start (0x1d). Inverter (4) and dead zone (0x10) survive both.
        EXPECT_EQ(bus.writes_to(TCON.address()), (std::vector<uint32_t>{0x00bbbb1e, 0x00bbbb1d}));
        EXPECT_EQ(bus.writes_to(I_ISPC.address()), (std::vector<uint32_t>{BIT_TIMER0}));
        EXPECT_EQ(bus.get(INTMSK.address()), 0x7ffffffu & ~(BIT_GLOBAL | BIT_TIMER0));
        expect_tcon_writes_masked();
    }
}

TEST_F(Timers, OpenMsLoadsTenTicksAMillisecondOnceOrRepeatedly)
{
    const std::tuple<uint8_t, uint32_t, uint32_t> modes[] = {
        {TIMER_ONE_SHOT, 0x02, 0x01},
        {TIMER_INTERVAL, 0x0a, 0x09},
        {7, 0x08, 0x09}, // an unknown mode changes no reload setting
    };
    for (const auto& [mode, loaded, started] : modes) {
        // Reload is already on, so one-shot mode has to clear it, and the unknown mode shows that
        // it is left alone.
        bus.set(TCON.address(), 0x08);
        bus.clear_log();
        timer0_open_ms(tick_handler, 500, mode);
        EXPECT_EQ(bus.writes_to(TCNTB0.address()), (std::vector<uint32_t>{5000}));
        std::vector<uint32_t> tcon = bus.writes_to(TCON.address());
        EXPECT_EQ(tcon.back(), started) << int(mode);
        // For the unknown mode only the final TCON value is compared; its loaded column is not
        // used.
        if (mode != 7) {
            EXPECT_EQ(tcon.front(), loaded) << int(mode);
        }
        EXPECT_EQ(bus.get(TCFG0.address()) & 0xff, 199u);
        EXPECT_EQ(bus.get(TCFG1.address()) & 0xf, 4u);
    }
}

TEST_F(Timers, CloseStopsMasksAndRestoresTheDefaultHandler)
{
    bus.set(TCON.address(), 0x0b);
    bus.set(INTMSK.address(), 0);
    pISR_TIMER0 = tick_handler;
    timer0_close();
    EXPECT_EQ(pISR_TIMER0, isr_TIMER0_dummy);
    EXPECT_EQ(bus.get(INTMSK.address()), BIT_TIMER0);
    EXPECT_EQ(bus.get(TCNTB0.address()), 0u);
    EXPECT_EQ(bus.get(TCMPB0.address()), 0u);
    // Start is cleared first, then manual update; the reload bit stays set.
    EXPECT_EQ(bus.writes_to(TCON.address()), (std::vector<uint32_t>{0x0a, 0x08}));
    expect_tcon_writes_masked();
}

TEST_F(Timers, ZeroRatesLeaveTimerZeroStoppedAndMasked)
{
    for (int zero_ms = 0; zero_ms < 2; zero_ms++) {
        // Timer 0 begins running and unmasked, so the checks pass only if the call itself stops
        // and masks it. A rate or period of zero gives no usable count, and tick_handler must not
        // stay installed.
        bus.set(TCON.address(), 0x09);
        bus.set(INTMSK.address(), 0);
        if (zero_ms)
            timer0_open_ms(tick_handler, 0, TIMER_INTERVAL);
        else
            timer0_open_tick(tick_handler, 0);
        EXPECT_EQ(bus.get(TCON.address()) & 0x1, 0u);
        EXPECT_EQ(bus.get(INTMSK.address()) & BIT_TIMER0, BIT_TIMER0);
        EXPECT_EQ(pISR_TIMER0, isr_TIMER0_dummy);
    }
}

} // namespace
