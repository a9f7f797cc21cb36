// Scale emulator. The push buttons (EINT6 and EINT7, one interrupt source BIT_PB) toggle the
// scale between empty and loaded; the weight ramps between its old and new value while timer 4
// counts TICKS2STABLE down to 0, and timer 5, on the same clock and count, keeps the buttons
// masked meanwhile. The LEDs on PB9 and PB10 are lit while a weight is on the scale.
// Registers: BCDMIN/BCDSEC (seed), CLKCON, PCONB/PDATB, PCONG/PUPG, EXTINT/EXTINTPND,
// TCFG0/TCFG1/TCON, TCNTB4/TCNTO4/TCNTB5, INTMSK/I_ISPC and the slots pISR_PB, pISR_TIMER5.

#include "scaleEmulator.h"

#include "leds.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

// Clocks of the timers, the bridge DMA and the I/O ports.
#define CLKCON_SCALE (CLKCON_TIMERS | CLKCON_BDMA | CLKCON_GPIO)

// Timers 4 and 5: prescaler 2 = 255 and divider 1/16 give 64 MHz / 256 / 16 = 15 625 Hz.
#define PRESCALER_15625HZ 255

// PG6 and PG7 as EINT6 and EINT7, their pull-ups on, both on a falling edge.
#define PCONG_EINT67 0xf000u
#define PUPG_PG67 0xc0u
#define EXTINT_EINT67_MASK 0xff000000u
#define EXTINT_EINT67_FALLING 0x22000000u

#define BOTH_BUTTONS (BIT_LEFTPB | BIT_RIGHTPB)
#define BOTH_LEDS LEDS_PORTB_BITS(LEFT_LED | RIGHT_LED)

// The raw weight (sixteen times the reported one) being put on or lying on the scale, and the
// one being taken off. Only the push-button handler writes them.
static volatile ufix16 weightTo;
static volatile ufix16 weightFrom;

// The next random raw weight.
#define RANDOM ((uint16)random(0))

uint32 random(uint32 seed)
{
    static uint32 num = 0;
    if (seed != 0)
        num = seed;
    // XNOR of taps 32, 22, 2 and 1: maximal length, the all-ones state maps to itself
    const uint32 bit = 1u - (((num >> 31) ^ (num >> 21) ^ (num >> 1) ^ num) & 1u);
    num = (num << 1) | bit;
    return num;
}

ufix16 scale_getWeight(void)
{
    if (TCNTO4 == 0)
        return (ufix16)(weightTo >> 4);
    // Divide before the shift: the products stay below 15625 * 65535 and fit 32 bits
    if (weightTo != 0) {
        const uint32 count = TCNTO4;
        return (ufix16)(((TICKS2STABLE - count) * weightTo / TICKS2STABLE) >> 4);
    }
    const uint32 count = TCNTO4;
    return (ufix16)((count * weightFrom / TICKS2STABLE) >> 4);
}

// Sets the timer's whole control field in TCON to value.
static void set_tcon_field(unsigned timer, uint32 value)
{
    timer_tcon_update(TCON_FIELD(timer), value);
}

// Loads the timer's count buffer into its counter and starts it once: it stops at 0.
static void start_one_shot(unsigned timer)
{
    set_tcon_field(timer, TCON_MANUAL_UPDATE(timer));
    set_tcon_field(timer, TCON_START(timer));
}

// Timer 4 or 5 on the 15 625 Hz clock.
static void clock_15625hz(unsigned timer)
{
    TCFG1 = (TCFG1 & ~TCFG1_DIVIDER(timer)) | (TCFG1_DIV_16 << TCFG1_DIVIDER_SHIFT(timer));
}

static void timer5_isr(void);

// A press on either button: starts the lock-out and the settling clock, then toggles the scale.
INTERRUPT_HANDLER static void pbs_isr(void)
{
    intmsk_mask(BIT_PB);

    TCNTB5 = TICKS2STABLE;
    start_one_shot(5);
    pISR_TIMER5 = timer5_isr;
    I_ISPC = BIT_TIMER5;
    intmsk_unmask(BIT_TIMER5);

    EXTINTPND = BOTH_BUTTONS;
    I_ISPC = BIT_PB;

    TCNTB4 = TICKS2STABLE;
    start_one_shot(4);
    // Until the new count shows, the weight model would take the old 0 for a settled weight
    while (TCNTO4 == 0) {
    }

    if (weightTo == 0) {
        weightFrom = 0;
        weightTo = RANDOM;
        PDATB &= ~BOTH_LEDS;
    } else {
        weightFrom = weightTo;
        weightTo = 0;
        PDATB |= BOTH_LEDS;
    }
}

// One second after a press: the buttons are live again, and what came meanwhile is discarded.
INTERRUPT_HANDLER static void timer5_isr(void)
{
    pISR_PB = pbs_isr;
    EXTINTPND = BOTH_BUTTONS;
    I_ISPC = BIT_PB;
    intmsk_unmask(BIT_PB);
    I_ISPC = BIT_TIMER5;
}

void scale_init(void)
{
    weightFrom = 0;
    weightTo = 0;

    // The running clock's minutes and seconds, before rtc_init loads the default date
    const uint32 minutes = BCDMIN;
    const uint32 seconds = BCDSEC;
    random((minutes << 8) | seconds);

    CLKCON |= CLKCON_SCALE;
    PCONB &= ~BOTH_LEDS;

    TCFG0 |= PRESCALER_15625HZ << TCFG0_PRESCALER_SHIFT(4);
    clock_15625hz(4);
    clock_15625hz(5);

    TCNTB4 = 0;
    set_tcon_field(4, TCON_MANUAL_UPDATE(4));
    intmsk_mask(BIT_TIMER4);
    TCNTB5 = 0;
    set_tcon_field(5, TCON_MANUAL_UPDATE(5));
    intmsk_mask(BIT_TIMER5);

    PCONG |= PCONG_EINT67;
    PUPG &= ~PUPG_PG67;
    EXTINT = (EXTINT & ~EXTINT_EINT67_MASK) | EXTINT_EINT67_FALLING;

    pISR_PB = pbs_isr;
    EXTINTPND = BOTH_BUTTONS;
    I_ISPC = BIT_PB;
    intmsk_unmask(BIT_PB);
}
