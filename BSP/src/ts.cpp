// The S3CEV40's resistive touch screen. Port E pins 4-7 switch the panel's drive transistors
// (PDATE, written whole); the pressed panel pulls port G pin 2 low (PDATG bit 2), which is
// also EINT2, the pen-down interrupt BIT_TS. A position is measured by driving one axis and
// sampling the other plate with the converter: X on input 1, Y on input 0. Raw samples map to
// pixels through four calibration values taken at start-up from touches on marks on the LCD.

#include "ts.h"

#include "adc.h"
#include "lcd.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

#define PDATE_IDLE 0xb0 // pen-down detection
#define PDATE_MEASURE_X 0x60
#define PDATE_MEASURE_Y 0x90

#define CALIBRATION_RELEASE_DELAY 100 // ms after each calibration touch is released
#define MARK_WIDTH 5

// Samples of the screen's edges: X grows to the right, Y falls towards the bottom.
static uint16 Vxmin = 0;
static uint16 Vxmax = 0;
static uint16 Vymin = 0;
static uint16 Vymax = 0;

static bool pen_down(void)
{
    return (PDATG & TS) == 0;
}

static void ts_scan(uint16* Vx, uint16* Vy)
{
    PDATE = PDATE_MEASURE_X;
    *Vx = adc_getSample(ADC_AIN1);
    PDATE = PDATE_MEASURE_Y;
    *Vy = adc_getSample(ADC_AIN0);
    PDATE = PDATE_IDLE;
}

// offset * size / span, at most size - 1; an axis whose two calibration samples are equal
// maps to 0, without dividing.
static uint16 scale(uint32 offset, uint32 span, uint32 size)
{
    if (span == 0)
        return 0;
    const uint32 position = offset * size / span;
    return (uint16)(position < size ? position : size - 1);
}

// Samples beyond the calibrated range are clamped to the screen's edges.
static void ts_sample2coord(uint16 Vx, uint16 Vy, uint16* x, uint16* y)
{
    if (Vx < Vxmin)
        *x = 0;
    else if (Vx > Vxmax)
        *x = LCD_WIDTH - 1;
    else
        *x = scale(Vx - Vxmin, Vxmax - Vxmin, LCD_WIDTH);

    if (Vy < Vymin)
        *y = LCD_HEIGHT - 1;
    else if (Vy > Vymax)
        *y = 0;
    else
        *y = scale(Vymax - Vy, Vymax - Vymin, LCD_HEIGHT);
}

struct CalibrationMark {
    uint16 text_x, text_y;
    uint16 left, top, right, bottom;
};

// The corner marks stand for the screen's outer edges: their samples map to 0 and to the
// last pixel of each axis.
static constexpr CalibrationMark TOP_LEFT = {0, 20, 0, 0, 5, 5};
static constexpr CalibrationMark BOTTOM_RIGHT = {280, 198, 314, 234, 319, 239};
static constexpr CalibrationMark CENTRE = {140, 135, 158, 118, 162, 122};

static void touch_mark(const CalibrationMark& mark, uint16* Vx, uint16* Vy)
{
    lcd_puts(mark.text_x, mark.text_y, BLACK, "Pulse");
    lcd_draw_box(mark.left, mark.top, mark.right, mark.bottom, BLACK, MARK_WIDTH);
    ts_wait_down();
    ts_scan(Vx, Vy);
    ts_wait_up();
    sw_delay_ms(CALIBRATION_RELEASE_DELAY);
}

static bool within_tolerance(uint16 position, uint16 target)
{
    return position + PX_ERROR >= target && position <= target + PX_ERROR;
}

// Repeats the three marks until the centre one maps to within PX_ERROR of the screen's centre.
static void ts_calibrate(void)
{
    lcd_clear();
    lcd_on();
    lcd_puts(38, 113, BLACK, "Pulse la pantalla para calibrar");
    while (!pen_down()) {
    }
    lcd_clear();

    uint16 x, y;
    do {
        touch_mark(TOP_LEFT, &Vxmin, &Vymax);
        lcd_clear();
        touch_mark(BOTTOM_RIGHT, &Vxmax, &Vymin);
        lcd_clear();
        uint16 Vx, Vy;
        touch_mark(CENTRE, &Vx, &Vy);
        ts_sample2coord(Vx, Vy, &x, &y);
        lcd_clear();
    } while (!within_tolerance(x, LCD_WIDTH / 2) || !within_tolerance(y, LCD_HEIGHT / 2));
}

// Leaves the display on, as the calibration switched it, and the converter asleep.
void ts_init(void)
{
    lcd_init();
    adc_init();
    PDATE = PDATE_IDLE;
    ts_on();
    ts_calibrate();
    ts_off();
}

void ts_on(void)
{
    adc_on();
}

void ts_off(void)
{
    adc_off();
}

uint8 ts_status(void)
{
    return adc_status();
}

void ts_wait_down(void)
{
    while (!pen_down()) {
    }
    sw_delay_ms(TS_DOWN_DELAY);
}

void ts_wait_up(void)
{
    while (pen_down()) {
    }
}

// The position is stored before the release is awaited.
void ts_getpos(uint16* x, uint16* y)
{
    uint16 Vx, Vy;
    ts_wait_down();
    ts_scan(&Vx, &Vy);
    ts_sample2coord(Vx, Vy, x, y);
    ts_wait_up();
}

// *ms runs from the end of the press delay to the release, in whole milliseconds.
void ts_getpostime(uint16* x, uint16* y, uint16* ms)
{
    uint16 Vx, Vy;
    ts_wait_down();
    timer3_start();
    ts_scan(&Vx, &Vy);
    ts_sample2coord(Vx, Vy, x, y);
    ts_wait_up();
    *ms = timer3_stop() / 10;
}

// ms counts timer-3 ticks of 0.1 ms. TS_OK: pressed, measured and released in time.
// TS_TIMEOUT: no press in time, or one seen as the limit expired (x and y untouched), or one
// measured in time but still held at the limit (x and y written).
uint8 ts_timeout_getpos(uint16* x, uint16* y, uint16 ms)
{
    timer3_start_timeout(ms);
    while (!pen_down() && !timer3_timeout()) {
    }
    if (!timer3_timeout()) {
        uint16 Vx, Vy;
        sw_delay_ms(TS_DOWN_DELAY);
        ts_scan(&Vx, &Vy);
        ts_sample2coord(Vx, Vy, x, y);
    }
    while (pen_down() && !timer3_timeout()) {
    }
    return timer3_timeout() ? TS_TIMEOUT : TS_OK;
}

void ts_open(void (*isr)(void))
{
    pISR_TS = isr;
    intmsk_unmask(BIT_TS);
}

void ts_close(void)
{
    intmsk_mask(BIT_TS);
    pISR_TS = isr_TS_dummy;
}
