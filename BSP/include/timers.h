// The chip's PWM timers as clocks: calibrated busy-wait delays, the timer-3 stopwatch,
// time-out and delays (0.1 ms ticks), and timer 0 as an interrupt source.

#ifndef TIMERS_H
#define TIMERS_H

#include "common_types.h"

#define TIMER_ONE_SHOT 0
#define TIMER_INTERVAL 1

void timers_init(void);
// Changes TCON's fields as one read-modify-write that no interrupt handler can split:
// the bits of clear go to 0, then those of set to 1.
void timer_tcon_update(uint32 clear, uint32 set);
// Busy-loop iterations per millisecond and per second measured by the last timers_init.
uint32 sw_delay_loops_ms(void);
uint32 sw_delay_loops_s(void);
void sw_delay_ms(uint16 n);
void sw_delay_s(uint16 n);
void timer3_delay_ms(uint16 n);
void timer3_delay_s(uint16 n);
void timer3_start(void);
uint16 timer3_stop(void);
void timer3_start_timeout(uint16 n);
uint16 timer3_timeout(void);
void timer0_open_tick(void (*isr)(void), uint16 tps);
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode);
void timer0_close(void);

#endif
