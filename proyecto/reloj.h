// The clock of the terminal: the date and time typed on the console at start-up, then drawn
// in the top right corner of the LCD once a second.

#ifndef RELOJ_H
#define RELOJ_H

#include "rtc.h"

// Asks the date and the time on the console, field by field, until each is a whole number in
// its range, and the date again whole until it exists (years 2000 to 2099); sets the clock
// from them (the day of the week as it came in) and opens the one-second tick with isr_tick.
// Returns the record written to the clock.
rtc_time_t getTime(rtc_time_t rtc_time);

// The tick handler: draws DD/MM/YY HH:MM at y 6, x 180 to 291, leaving the cell at x 244-251.
void isr_tick(void);

#endif
