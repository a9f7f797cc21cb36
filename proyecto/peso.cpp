// The weighing display. While the emulated weight moves, the line is redrawn digit by digit
// with short waits, which also space the readings that decide when the weight has settled.

#include "peso.h"

#include "lcd.h"
#include "proyecto.h"
#include "scaleEmulator.h"
#include "timers.h"

#define LABEL_Y 185  // normal-size labels, level with the middle of the digits
#define DIGITS_Y 175 // double-size digits
#define INTEGER_X 130
#define POINT_X 150
#define DIGIT_STEP 20
#define WEIGHT_DECIMALS 3

#define POINT_DELAY_MS 20
#define DIGIT_DELAY_MS 50

// The integer part, the point, three decimals and "Kg" (at x 230), waiting pointDelay ms
// after the point and digitDelay ms after each decimal.
static void drawWeight(ufix16 weight, uint16 pointDelay, uint16 digitDelay)
{
    const tDecimal weight_dec = fixToDecimal(weight, WEIGHT_DECIMALS);
    lcd_putint_x2(INTEGER_X, DIGITS_Y, BLACK, (int32)weight_dec.entero);
    lcd_putchar_x2(POINT_X, DIGITS_Y, BLACK, '.');
    uint16 posX = POINT_X;
    sw_delay_ms(pointDelay);
    for (int i = 0; i < WEIGHT_DECIMALS; i++) {
        posX += DIGIT_STEP;
        lcd_putint_x2(posX, DIGITS_Y, BLACK, weight_dec.digitos[i]);
        sw_delay_ms(digitDelay);
    }
    posX += DIGIT_STEP;
    lcd_puts(posX, LABEL_Y, BLACK, "Kg");
}

ufix16 pesoCambiando(void)
{
    ufix16 weight = 0;
    ufix16 lastWeight = 0;
    lcd_puts(80, LABEL_Y, BLACK, "Peso:");
    lcd_putint_x2(INTEGER_X, DIGITS_Y, BLACK, 0);
    lcd_puts(POINT_X, LABEL_Y, BLACK, "Kg");
    do {
        lastWeight = weight;
        weight = scale_getWeight();
        if (weight != lastWeight)
            drawWeight(weight, POINT_DELAY_MS, DIGIT_DELAY_MS);
    } while (weight != lastWeight);
    return weight;
}

void showWeight(ufix16 weight)
{
    drawWeight(weight, 0, 0);
}
