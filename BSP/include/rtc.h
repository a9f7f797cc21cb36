// The chip's real-time clock: the date and time as plain decimal numbers, and its periodic
// tick interrupt.

#ifndef RTC_H
#define RTC_H

#include "common_types.h"

// Each field a plain decimal value (not BCD); the year within the century, two digits.
typedef struct {
    uint8 sec;  // 0-59
    uint8 min;  // 0-59
    uint8 hour; // 0-23
    uint8 mday; // day of the month, 1-31
    uint8 wday; // day of the week, 1-7
    uint8 mon;  // 1-12
    uint8 year; // 0-99
} rtc_time_t;

static_assert(sizeof(rtc_time_t) == 7, "seven one-byte fields");

// Loads the default date (day 1, month 1, year 13, day of the week 3, 00:00:00), clears the
// alarm and starts the tick generator with the interrupt still masked.
void rtc_init(void);
// Every field at most 99.
void rtc_puttime(rtc_time_t* rtc_time);
void rtc_gettime(rtc_time_t* rtc_time);
// Installs isr, which acknowledges BIT_TICK itself, and lets the tick interrupt through every
// (tick_count + 1) / 128 s; bit 7 of tick_count is ignored.
void rtc_open(void (*isr)(void), uint8 tick_count);
// Stops and masks the tick and puts the default handler back.
void rtc_close(void);

uint8 BCDToDecimal(uint8 bcdByte);
// decimalByte 0-99.
uint8 DecimalToBCD(uint8 decimalByte);

#endif
