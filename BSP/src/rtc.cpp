// Real-time clock: BCD date and time registers, reachable only while RTCCON bit 0 is set, and
// the tick generator (TICNT) whose interrupt reaches the controller as BIT_TICK.
// Registers: RTCCON, RTCALM, ALMSEC-ALMYEAR, RTCRST, BCDSEC-BCDYEAR, TICNT; INTMSK, I_ISPC and
// the slot pISR_TICK.

#include "rtc.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

#define TICNT_ONE_PER_SECOND (TICNT_ENABLE | 127u)

uint8 BCDToDecimal(uint8 bcdByte)
{
    return (uint8)((bcdByte >> 4) * 10 + (bcdByte & 0xf));
}

uint8 DecimalToBCD(uint8 decimalByte)
{
    return (uint8)(((decimalByte / 10) << 4) | (decimalByte % 10));
}

// From the year down to the seconds, the order of every access to them.
static void write_bcd_fields(const rtc_time_t* rtc_time)
{
    BCDYEAR = DecimalToBCD(rtc_time->year);
    BCDMON = DecimalToBCD(rtc_time->mon);
    BCDDAY = DecimalToBCD(rtc_time->mday);
    BCDDATE = DecimalToBCD(rtc_time->wday);
    BCDHOUR = DecimalToBCD(rtc_time->hour);
    BCDMIN = DecimalToBCD(rtc_time->min);
    BCDSEC = DecimalToBCD(rtc_time->sec);
}

void rtc_init(void)
{
    TICNT = TICNT_ONE_PER_SECOND; // the source stays masked until rtc_open
    RTCALM = 0;
    RTCRST = 0;
    RTCCON = RTCCON_ACCESS;

    const rtc_time_t default_date = {
        .sec = 0, .min = 0, .hour = 0, .mday = 1, .wday = 3, .mon = 1, .year = 13};
    write_bcd_fields(&default_date);

    ALMYEAR = DecimalToBCD(0);
    ALMMON = DecimalToBCD(0);
    ALMDAY = DecimalToBCD(0);
    ALMHOUR = DecimalToBCD(0);
    ALMMIN = DecimalToBCD(0);
    ALMSEC = DecimalToBCD(0);

    RTCCON = 0;
}

void rtc_puttime(rtc_time_t* rtc_time)
{
    RTCCON |= RTCCON_ACCESS;
    write_bcd_fields(rtc_time);
    RTCCON = 0;
}

static void read_bcd_fields(rtc_time_t* rtc_time)
{
    rtc_time->year = BCDToDecimal((uint8)BCDYEAR);
    rtc_time->mon = BCDToDecimal((uint8)BCDMON);
    rtc_time->mday = BCDToDecimal((uint8)BCDDAY);
    rtc_time->wday = BCDToDecimal((uint8)BCDDATE);
    rtc_time->hour = BCDToDecimal((uint8)BCDHOUR);
    rtc_time->min = BCDToDecimal((uint8)BCDMIN);
    rtc_time->sec = BCDToDecimal((uint8)BCDSEC);
}

void rtc_gettime(rtc_time_t* rtc_time)
{
    RTCCON |= RTCCON_ACCESS;
    read_bcd_fields(rtc_time);
    // The seconds are read last: a 0 may follow a carry into the fields read before them
    if (rtc_time->sec == 0)
        read_bcd_fields(rtc_time);
    RTCCON = 0;
}

void rtc_open(void (*isr)(void), uint8 tick_count)
{
    pISR_TICK = isr;
    I_ISPC = BIT_TICK; // a stale tick is discarded
    intmsk_unmask(BIT_TICK);
    TICNT = TICNT_ENABLE | (tick_count & TICNT_COUNT);
}

void rtc_close(void)
{
    TICNT = 0;
    intmsk_mask(BIT_TICK);
    pISR_TICK = isr_TICK_dummy;
}
