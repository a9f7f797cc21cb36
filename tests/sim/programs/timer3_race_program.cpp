// Timer 3's waits against an interrupt handler that outlasts their count. While race_armed is
// set, the test presses a push button whenever timer 3 is started, so the handler arrives as
// soon as the start lets interrupts in. First the driver's delays, time-out and stopwatch,
// each of which must go on; then the take-over wait as an unguarded loop, which hangs there.

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

#define HANDLER_MS 20 // longer than a pass of the millisecond delay and than the time-out
#define EINT67_PINS 0xf000u
#define EINT67_FIELDS 0xff000000u
#define EINT67_FALLING 0x22000000u
#define BOTH_BUTTONS (BIT_LEFTPB | BIT_RIGHTPB)

// Read by the test by their names.
extern "C" {
volatile uint32 race_armed;   // the test presses a button at each start of timer 3
volatile uint32 handler_runs; // presses handled
volatile uint32 progress;     // the steps that returned
void unguarded_pass(void);
}

INTERRUPT_HANDLER static void slow_handler(void)
{
    sw_delay_ms(HANDLER_MS);
    handler_runs = handler_runs + 1;
    EXTINTPND = BOTH_BUTTONS;
    I_ISPC = BIT_PB;
}

// One millisecond pass as the delay ran it before: a 0 read after the count has run out is
// taken for a count not yet taken over, for good.
__attribute__((noinline)) void unguarded_pass(void)
{
    TCNTB3 = 10;
    timer_tcon_update(TCON_FIELD(3), TCON_MANUAL_UPDATE(3));
    timer_tcon_update(TCON_FIELD(3), TCON_START(3));
    while (TCNTO3 == 0) {
    }
    while (TCNTO3 != 0) {
    }
}

int main(void)
{
    sys_init();
    timers_init();
    PCONG |= EINT67_PINS;
    EXTINT = (EXTINT & ~EINT67_FIELDS) | EINT67_FALLING;
    pISR_PB = slow_handler;
    EXTINTPND = BOTH_BUTTONS;
    I_ISPC = BIT_PB;
    intmsk_unmask(BIT_PB);

    race_armed = 1;
    timer3_delay_ms(3);
    progress = 1;
    timer3_delay_s(1);
    progress = 2;
    timer3_start_timeout(20);
    while (!timer3_timeout()) {
    }
    progress = 3;
    timer3_start();
    timer3_stop();
    progress = 4;
    unguarded_pass();
    progress = 5;
    for (;;) {
    }
}
