// The clock of the terminal. The operator types the date and the time on the console; the
// real-time clock's tick interrupt then redraws them on the LCD once a second, over whatever
// the checkout cycle shows. Acknowledges its interrupt in I_ISPC (BIT_TICK).

#include "reloj.h"

#include "lcd.h"
#include "s3c44b0x.h"
#include "uart.h"

// A field's line holds at most FIELD_LINE_SIZE - 2 bytes before its line feed (a carriage
// return included); a longer one is refused rather than read in part.
#define FIELD_LINE_SIZE 8

// One console prompt, and the field it fills with a number from min to max (none for a title).
struct tPrompt {
    const char* text;
    uint8 rtc_time_t::*field;
    uint8 min;
    uint8 max;
};

static const tPrompt datePrompts[] = {
    {"\nIntroduzca nueva fecha\n", nullptr, 0, 0},
    {"  - Dia: ", &rtc_time_t::mday, 1, 31},
    {"  - Mes: ", &rtc_time_t::mon, 1, 12},
    {"  - A\xF1o (2 digitos): ", &rtc_time_t::year, 0, 99},
};

static const tPrompt timePrompts[] = {
    {"Introduzca nueva hora\n", nullptr, 0, 0},
    {"  - Hora: ", &rtc_time_t::hour, 0, 23},
    {"  - Minuto: ", &rtc_time_t::min, 0, 59},
    {"  - Segundo: ", &rtc_time_t::sec, 0, 59},
};

// The value of a line of length bytes made of decimal digits only, optionally ended by a
// carriage return (terminals that send CR LF); FALSE for anything else, a NUL byte included.
static int parseNumber(const char* line, uint32 length, uint32* value)
{
    if (length > FIELD_LINE_SIZE - 2)
        return FALSE;
    if (length > 0 && line[length - 1] == '\r')
        length--;
    if (length == 0)
        return FALSE;
    uint32 n = 0;
    for (uint32 i = 0; i < length; i++) {
        if (line[i] < '0' || line[i] > '9')
            return FALSE;
        n = n * 10 + (uint32)(line[i] - '0');
    }
    *value = n;
    return TRUE;
}

// Prompts until the line typed is a whole number from min to max.
static uint8 readField(const tPrompt& prompt)
{
    for (;;) {
        uart0_puts(prompt.text);
        char line[FIELD_LINE_SIZE];
        const uint32 length = uart0_gets(line, sizeof line);
        uint32 value;
        if (parseNumber(line, length, &value) && value >= prompt.min && value <= prompt.max)
            return (uint8)value;
    }
}

// Prints each prompt of the group and reads the fields it names.
template <unsigned N> static void readFields(const tPrompt (&group)[N], rtc_time_t* rtc_time)
{
    for (const tPrompt& prompt : group) {
        if (prompt.field == nullptr)
            uart0_puts(prompt.text);
        else
            rtc_time->*prompt.field = readField(prompt);
    }
}

// The length of a month (1-12); two-digit years stand for 2000 to 2099, in which every
// fourth year is a leap year.
static uint8 daysInMonth(uint8 mon, uint8 year)
{
    static const uint8 days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mon == 2 && year % 4 == 0)
        return 29;
    return days[mon - 1];
}

rtc_time_t getTime(rtc_time_t rtc_time)
{
    // The day is only known to fit once the month and the year are in: a date that does not
    // exist is asked again whole.
    do {
        readFields(datePrompts, &rtc_time);
    } while (rtc_time.mday > daysInMonth(rtc_time.mon, rtc_time.year));
    readFields(timePrompts, &rtc_time);
    rtc_puttime(&rtc_time);
    rtc_open(isr_tick, 127); // one tick a second
    return rtc_time;
}

#define CLOCK_Y 6

// A two-digit field at x: below 10 a "0" and the digit one cell further.
static void drawTwoDigits(uint16 x, uint8 value)
{
    if (value > 9) {
        lcd_putint(x, CLOCK_Y, BLACK, value);
    } else {
        lcd_putchar(x, CLOCK_Y, BLACK, '0');
        lcd_putint(x + 8, CLOCK_Y, BLACK, value);
    }
}

INTERRUPT_HANDLER void isr_tick(void)
{
    rtc_time_t rtc_time;
    rtc_gettime(&rtc_time);
    drawTwoDigits(180, rtc_time.mday);
    lcd_putchar(196, CLOCK_Y, BLACK, '/');
    drawTwoDigits(204, rtc_time.mon);
    lcd_putchar(220, CLOCK_Y, BLACK, '/');
    drawTwoDigits(228, rtc_time.year);
    // x 244 to 251 stays as it is: whatever lies beneath shows between date and time
    drawTwoDigits(252, rtc_time.hour);
    lcd_putchar(268, CLOCK_Y, BLACK, ':');
    drawTwoDigits(276, rtc_time.min);
    I_ISPC = BIT_TICK;
}
