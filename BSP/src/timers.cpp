// The chip's PWM timers as clocks. Timer 3 is the foreground's stopwatch, time-out and
// delay at 0.1 ms ticks; timer 0 an interrupt source; timers 4 and 5 belong to the scale
// emulator and timers 1 and 2 are only reset. The busy-wait delays are calibrated against
// timer 3. Registers: TCFG0, TCFG1, TCON, TCNTBn, TCMPBn, TCNTO3; INTMSK and I_ISPC for timer 0.

#include "timers.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

#define PRESCALER_10KHZ 199  // with 1/32: 10 kHz, 0.1 ms a tick
#define PRESCALER_31250HZ 63 // with 1/32: 31 250 Hz
#define TICKS_PER_SECOND_31250HZ 31250
#define TICKS_PER_MS_10KHZ 10
#define STOPWATCH_COUNT 65535

#define CALIBRATION_LOOPS 1000000u

static uint32 loop_ms = 0;
static uint32 loop_s = 0;

void timer_tcon_update(uint32 clear, uint32 set)
{
    INT_DISABLE;
    TCON = (TCON & ~clear) | set;
    INT_ENABLE;
}

// The prescaler shared by the timer's pair and the timer's own divider.
static void timer_clock(unsigned timer, uint32 prescaler, uint32 divider)
{
    TCFG0 = (TCFG0 & ~TCFG0_PRESCALER(timer)) | (prescaler << TCFG0_PRESCALER_SHIFT(timer));
    TCFG1 = (TCFG1 & ~TCFG1_DIVIDER(timer)) | (divider << TCFG1_DIVIDER_SHIFT(timer));
}

static void timer3_clock(uint32 prescaler)
{
    timer_clock(3, prescaler, TCFG1_DIV_32);
}

// Polls of TCNTO3 that outlast two ticks of timer 3's slowest clock (10 kHz, 12 800 MCLK
// cycles; a poll, a load, a compare and a taken branch, costs at least 7): a count still read
// as 0 after them has run out already.
#define TAKE_OVER_POLLS 2048

// Loads count into timer 3, starts it one-shot and waits until the count has been taken over.
// Interrupts are held off from the load to the end of that wait: a handler that outlasted the
// count in between would leave it at 0 for good, and the wait would never end. The wait is
// bounded too, so a count that runs out under it all the same (a single tick) ends it; a count
// of 0, which no count observation ever shows, is not waited for.
static void timer3_load_and_start(uint16 count)
{
    INT_DISABLE;
    TCNTB3 = count;
    timer_tcon_update(TCON_FIELD(3), TCON_MANUAL_UPDATE(3));
    timer_tcon_update(TCON_FIELD(3), TCON_START(3));
    for (uint32 polls = 0; count != 0 && TCNTO3 == 0 && polls < TAKE_OVER_POLLS; polls++) {
    }
    INT_ENABLE;
}

// The loop every software delay and the calibration run: the counter lives in memory, so
// each iteration costs the same and none is optimised away.
static void busy_loop(uint32 iterations)
{
    volatile uint32 i = iterations;
    while (i != 0)
        i = i - 1;
}

static void sw_delay_init(void)
{
    timer3_start();
    busy_loop(CALIBRATION_LOOPS);
    uint32 t = timer3_stop();
    if (t == 0) // faster than one tick: count it as one rather than divide by zero
        t = 1;
    loop_s = (uint32)(10000000000ull / t);
    loop_ms = loop_s / 1000;
}

void timers_init(void)
{
    TCFG0 = 0;
    TCFG1 = 0;
    TCNTB0 = 0;
    TCMPB0 = 0;
    TCNTB1 = 0;
    TCMPB1 = 0;
    TCNTB2 = 0;
    TCMPB2 = 0;
    TCNTB3 = 0;
    TCMPB3 = 0;
    TCNTB4 = 0;
    TCMPB4 = 0;
    TCNTB5 = 0;
    TCON = TCON_ALL_MANUAL_UPDATE; // the zero counts into every counter
    TCON = 0;
    sw_delay_init();
}

uint32 sw_delay_loops_ms(void)
{
    return loop_ms;
}

uint32 sw_delay_loops_s(void)
{
    return loop_s;
}

void sw_delay_ms(uint16 n)
{
    busy_loop(n * loop_ms);
}

void sw_delay_s(uint16 n)
{
    busy_loop(n * loop_s);
}

void timer3_start(void)
{
    timer3_clock(PRESCALER_10KHZ);
    timer3_load_and_start(STOPWATCH_COUNT);
}

uint16 timer3_stop(void)
{
    timer_tcon_update(TCON_START(3), 0);
    return (uint16)(STOPWATCH_COUNT - TCNTO3);
}

void timer3_start_timeout(uint16 n)
{
    timer3_clock(PRESCALER_10KHZ);
    timer3_load_and_start(n);
}

uint16 timer3_timeout(void)
{
    return TCNTO3 == 0 ? TRUE : FALSE;
}

// n one-shot passes of count ticks each, each waited from its start to its end. The end
// stays 0 once reached, so a handler running meanwhile only lengthens the pass.
static void timer3_passes(uint16 n, uint32 prescaler, uint16 count)
{
    for (uint16 i = 0; i < n; i++) {
        timer3_clock(prescaler);
        timer3_load_and_start(count);
        while (TCNTO3 != 0)
            ;
    }
}

void timer3_delay_s(uint16 n)
{
    timer3_passes(n, PRESCALER_31250HZ, TICKS_PER_SECOND_31250HZ);
}

void timer3_delay_ms(uint16 n)
{
    timer3_passes(n, PRESCALER_10KHZ, TICKS_PER_MS_10KHZ);
}

static void timer0_install(void (*isr)(void))
{
    pISR_TIMER0 = isr;
    I_ISPC = BIT_TIMER0; // a stale request is discarded
    intmsk_unmask(BIT_TIMER0);
}

struct TickRow {
    uint16 max_tps;
    uint8 prescaler;
    uint8 divider;
    uint32 numerator;
};

static constexpr TickRow TICK_ROWS[] = {
    {10, 49, TCFG1_DIV_32, 40000},
    {100, 19, TCFG1_DIV_8, 400000},
    {1000, 1, TCFG1_DIV_8, 4000000},
    {65535, 0, TCFG1_DIV_2, 32000000},
};

void timer0_open_tick(void (*isr)(void), uint16 tps)
{
    if (tps == 0) { // no rate to program: the timer stays stopped and masked
        timer0_close();
        return;
    }
    timer0_install(isr);
    const TickRow* row = TICK_ROWS;
    while (tps > row->max_tps)
        row++;
    timer_clock(0, row->prescaler, row->divider);
    TCNTB0 = row->numerator / tps;
    timer_tcon_update(TCON_START(0), TCON_MANUAL_UPDATE(0) | TCON_AUTO_RELOAD(0));
    timer_tcon_update(TCON_MANUAL_UPDATE(0), TCON_START(0));
}

void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode)
{
    if (ms == 0) { // a zero count would never interrupt: stopped and masked
        timer0_close();
        return;
    }
    timer0_install(isr);
    timer_clock(0, PRESCALER_10KHZ, TCFG1_DIV_32);
    TCNTB0 = (uint32)ms * TICKS_PER_MS_10KHZ;
    if (mode == TIMER_INTERVAL)
        timer_tcon_update(TCON_START(0), TCON_MANUAL_UPDATE(0) | TCON_AUTO_RELOAD(0));
    else if (mode == TIMER_ONE_SHOT)
        timer_tcon_update(TCON_START(0) | TCON_AUTO_RELOAD(0), TCON_MANUAL_UPDATE(0));
    timer_tcon_update(TCON_MANUAL_UPDATE(0), TCON_START(0));
}

void timer0_close(void)
{
    TCNTB0 = 0;
    TCMPB0 = 0;
    timer_tcon_update(TCON_START(0), TCON_MANUAL_UPDATE(0));
    timer_tcon_update(TCON_MANUAL_UPDATE(0), 0);
    intmsk_mask(BIT_TIMER0);
    pISR_TIMER0 = isr_TIMER0_dummy;
}
