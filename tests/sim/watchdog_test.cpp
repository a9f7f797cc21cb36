// Watchdog: running with its reset from the chip's reset, interrupt-only mode, WTCNT reloads.

#include "board_fixture.h"

namespace sim {
namespace {

TEST_F(BoardTest, WatchdogResetsTheChipAbout1sAfterReset)
{
    std::vector<Cycle> resets;
    board.on_watchdog_reset = [&] { resets.push_back(scheduler.now()); };
    board.reset();
    const Cycle due = Cycle(0x8000) * 129 * 16; // WTCNT 0x8000, prescaler 128, divider 16
    run_until(due - 1);
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(r(WTCNT), 1u);
    run_until(due);
    EXPECT_EQ(resets, std::vector<Cycle>{due});
    EXPECT_FALSE(pending(BIT_WDT)); // its interrupt is off from reset
}

TEST_F(BoardTest, WatchdogInterruptModeReloadsFromWtdat)
{
    int resets = 0;
    board.on_watchdog_reset = [&] { ++resets; };
    w(WTDAT, 50);
    w(WTCNT, 100);
    w(WTCON, 0x0024); // on, interrupt, no reset, prescaler 0, divider 16
    run(100 * 16 - 1);
    EXPECT_FALSE(pending(BIT_WDT));
    run(1);
    EXPECT_TRUE(pending(BIT_WDT));
    clear(BIT_WDT);
    EXPECT_EQ(r(WTCNT), 50u);
    run(50 * 16);
    EXPECT_TRUE(pending(BIT_WDT));
    w(WTCON, 0);
    run(cycles_from_ms(100));
    EXPECT_EQ(resets, 0);
}

TEST_F(BoardTest, ResetStopsTheDevicesAndKeepsTheClock)
{
    w(TCFG0, 0);
    w(kCountBuffers[0], 100);
    w(TCON, 0xa);
    w(TCON, 0x9); // timer 0 auto-reload
    board.serial_in('x');
    board.key(3, true);
    board.reset();
    w(WTCON, 0);
    run(cycles_from_ms(10));
    EXPECT_EQ(r(INTPND), 0u);
    EXPECT_EQ(r(INTMSK), 0x07ffffffu);
    EXPECT_EQ(r(PDATG) & 0x2, 0u); // the key is still held
    EXPECT_EQ(r(KEYPAD_ADDR + 0x1c, 1) & 0xf, 0xeu);
}

} // namespace
} // namespace sim
