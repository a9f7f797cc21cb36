// The board's resistive touch screen: presses as LCD pixel coordinates, through a calibration
// taken at start-up from three touches on marks drawn on the LCD.

#ifndef TS_H
#define TS_H

#include "common_types.h"

#define TS_OK 1
#define TS_TIMEOUT 0xfe

#define TS (1u << 2) // pen-down bit in PDATG: 0 while the panel is pressed
#define PX_ERROR 5   // pixels the centre mark may be missed by in the calibration

void ts_init(void);
void ts_on(void);
void ts_off(void);
uint8 ts_status(void);
void ts_wait_down(void);
void ts_wait_up(void);
void ts_getpos(uint16* x, uint16* y);
void ts_getpostime(uint16* x, uint16* y, uint16* ms);
uint8 ts_timeout_getpos(uint16* x, uint16* y, uint16 ms);
void ts_open(void (*isr)(void));
void ts_close(void);

#endif
