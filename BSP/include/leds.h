// The board's two LEDs, on port B pins 9 and 10 (outputs). An LED is lit while its pin is 0.

#ifndef LEDS_H
#define LEDS_H

#include "common_types.h"

// The LEDs as a mask: either or both.
#define LEFT_LED 1
#define RIGHT_LED 2

// PDATB (and PCONB) bits of the LEDs in a LEFT_LED / RIGHT_LED mask: the left LED on PB9,
// the right one on PB10.
#define LEDS_PORTB_BITS(leds) ((uint32)(leds) << 9)

static_assert(LEDS_PORTB_BITS(LEFT_LED | RIGHT_LED) == 0x600u, "PB9 and PB10");

#endif
