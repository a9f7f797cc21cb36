// The scale emulator: there is no weighing cell, so a press of either push button puts a
// random weight on the scale or takes it off, each over one second counted by timer 4.

#ifndef SCALE_EMULATOR_H
#define SCALE_EMULATOR_H

#include "common_types.h"
#include "fix_types.h"

// Ticks of timer 4 (15 625 Hz) a weight takes to settle: one second.
#define TICKS2STABLE 15625

// Sets up the push buttons, the LEDs, timers 4 and 5 and the seed of the weight generator.
// Runs after the last timers_init and before rtc_init.
void scale_init(void);

// The weight on the scale at this moment, in kilograms with QM fraction bits (0 to 4095).
ufix16 scale_getWeight(void);

// The weight generator, a 32-bit linear-feedback shift register: advances one step and returns
// the new state; a non-zero seed first replaces the state. Only the emulator draws weights
// from it; it is declared here so that its sequence can be checked.
uint32 random(uint32 seed);

#endif
