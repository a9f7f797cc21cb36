// Registers of the Samsung S3C44B0X used by this firmware, at their bus addresses, and the
// interrupt controller's source masks. All registers are 32 bits wide.

#ifndef S3C44B0X_H
#define S3C44B0X_H

#include "mmio.h"

// System, bus and cache
#define SYSCFG REG32(0x01c00000u)
#define NCACHBE0 REG32(0x01c00004u)
#define NCACHBE1 REG32(0x01c00008u)
#define SBUSCON REG32(0x01c40000u)

// Memory controller
#define BWSCON REG32(0x01c80000u)
#define BANKCON0 REG32(0x01c80004u)
#define BANKCON1 REG32(0x01c80008u)
#define BANKCON2 REG32(0x01c8000cu)
#define BANKCON3 REG32(0x01c80010u)
#define BANKCON4 REG32(0x01c80014u)
#define BANKCON5 REG32(0x01c80018u)
#define BANKCON6 REG32(0x01c8001cu)
#define BANKCON7 REG32(0x01c80020u)
#define REFRESH REG32(0x01c80024u)
#define BANKSIZE REG32(0x01c80028u)
#define MRSRB6 REG32(0x01c8002cu)
#define MRSRB7 REG32(0x01c80030u)

// UART0 and UART1
#define UART0_BASE 0x01d00000u
#define UART1_BASE 0x01d04000u
#define ULCON0 REG32(0x01d00000u)
#define UCON0 REG32(0x01d00004u)
#define UFCON0 REG32(0x01d00008u)
#define UMCON0 REG32(0x01d0000cu)
#define UTRSTAT0 REG32(0x01d00010u)
#define UERSTAT0 REG32(0x01d00014u)
#define UFSTAT0 REG32(0x01d00018u)
#define UMSTAT0 REG32(0x01d0001cu)
#define UTXH0 REG32(0x01d00020u)
#define URXH0 REG32(0x01d00024u)
#define UBRDIV0 REG32(0x01d00028u)
#define ULCON1 REG32(0x01d04000u)
#define UCON1 REG32(0x01d04004u)
#define UFCON1 REG32(0x01d04008u)
#define UMCON1 REG32(0x01d0400cu)
#define UTRSTAT1 REG32(0x01d04010u)
#define UERSTAT1 REG32(0x01d04014u)
#define UFSTAT1 REG32(0x01d04018u)
#define UMSTAT1 REG32(0x01d0401cu)
#define UTXH1 REG32(0x01d04020u)
#define URXH1 REG32(0x01d04024u)
#define UBRDIV1 REG32(0x01d04028u)

// I/O ports A-G and external interrupts
#define PCONA REG32(0x01d20000u)
#define PDATA REG32(0x01d20004u)
#define PCONB REG32(0x01d20008u)
#define PDATB REG32(0x01d2000cu)
#define PCONC REG32(0x01d20010u)
#define PDATC REG32(0x01d20014u)
#define PUPC REG32(0x01d20018u)
#define PCOND REG32(0x01d2001cu)
#define PDATD REG32(0x01d20020u)
#define PUPD REG32(0x01d20024u)
#define PCONE REG32(0x01d20028u)
#define PDATE REG32(0x01d2002cu)
#define PUPE REG32(0x01d20030u)
#define PCONF REG32(0x01d20034u)
#define PDATF REG32(0x01d20038u)
#define PUPF REG32(0x01d2003cu)
#define PCONG REG32(0x01d20040u)
#define PDATG REG32(0x01d20044u)
#define PUPG REG32(0x01d20048u)
#define SPUCR REG32(0x01d2004cu)
#define EXTINT REG32(0x01d20050u)
#define EXTINTPND REG32(0x01d20054u)

// Watchdog
#define WTCON REG32(0x01d30000u)
#define WTDAT REG32(0x01d30004u)
#define WTCNT REG32(0x01d30008u)

// Analog-to-digital converter
#define ADCCON REG32(0x01d40000u)
#define ADCPSR REG32(0x01d40004u)
#define ADCDAT REG32(0x01d40008u)

// PWM timers 0-5
#define TCFG0 REG32(0x01d50000u)
#define TCFG1 REG32(0x01d50004u)
#define TCON REG32(0x01d50008u)
#define TCNTB0 REG32(0x01d5000cu)
#define TCMPB0 REG32(0x01d50010u)
#define TCNTO0 REG32(0x01d50014u)
#define TCNTB1 REG32(0x01d50018u)
#define TCMPB1 REG32(0x01d5001cu)
#define TCNTO1 REG32(0x01d50020u)
#define TCNTB2 REG32(0x01d50024u)
#define TCMPB2 REG32(0x01d50028u)
#define TCNTO2 REG32(0x01d5002cu)
#define TCNTB3 REG32(0x01d50030u)
#define TCMPB3 REG32(0x01d50034u)
#define TCNTO3 REG32(0x01d50038u)
#define TCNTB4 REG32(0x01d5003cu)
#define TCMPB4 REG32(0x01d50040u)
#define TCNTO4 REG32(0x01d50044u)
#define TCNTB5 REG32(0x01d50048u)
#define TCNTO5 REG32(0x01d5004cu)

// Real-time clock: every date and time register holds two BCD digits in its low byte
#define RTCCON REG32(0x01d70040u)
#define RTCALM REG32(0x01d70050u)
#define ALMSEC REG32(0x01d70054u)
#define ALMMIN REG32(0x01d70058u)
#define ALMHOUR REG32(0x01d7005cu)
#define ALMDAY REG32(0x01d70060u)
#define ALMMON REG32(0x01d70064u)
#define ALMYEAR REG32(0x01d70068u)
#define RTCRST REG32(0x01d7006cu)
#define BCDSEC REG32(0x01d70070u)
#define BCDMIN REG32(0x01d70074u)
#define BCDHOUR REG32(0x01d70078u)
#define BCDDAY REG32(0x01d7007cu)  // day of the month
#define BCDDATE REG32(0x01d70080u) // day of the week
#define BCDMON REG32(0x01d70084u)
#define BCDYEAR REG32(0x01d70088u)
#define TICNT REG32(0x01d7008cu)

// Clock and power
#define PLLCON REG32(0x01d80000u)
#define CLKCON REG32(0x01d80004u)
#define CLKSLOW REG32(0x01d80008u)
#define LOCKTIME REG32(0x01d8000cu)

// Interrupt controller
#define INTCON REG32(0x01e00000u)
#define INTPND REG32(0x01e00004u)
#define INTMOD REG32(0x01e00008u)
#define INTMSK REG32(0x01e0000cu)
#define I_PSLV REG32(0x01e00010u)
#define I_PMST REG32(0x01e00014u)
#define I_CSLV REG32(0x01e00018u)
#define I_CMST REG32(0x01e0001cu)
#define I_ISPR REG32(0x01e00020u)
#define I_ISPC REG32(0x01e00024u)
#define F_ISPR REG32(0x01e00038u)
#define F_ISPC REG32(0x01e0003cu)

// LCD controller
#define LCDCON1 REG32(0x01f00000u)
#define LCDCON2 REG32(0x01f00004u)
#define LCDSADDR1 REG32(0x01f00008u)
#define LCDSADDR2 REG32(0x01f0000cu)
#define LCDSADDR3 REG32(0x01f00010u)
#define REDLUT REG32(0x01f00014u)
#define GREENLUT REG32(0x01f00018u)
#define BLUELUT REG32(0x01f0001cu)
#define DP1_2 REG32(0x01f00020u)
#define DP4_7 REG32(0x01f00024u)
#define DP3_5 REG32(0x01f00028u)
#define DP2_3 REG32(0x01f0002cu)
#define DP5_7 REG32(0x01f00030u)
#define DP3_4 REG32(0x01f00034u)
#define DP4_5 REG32(0x01f00038u)
#define DP6_7 REG32(0x01f0003cu)
#define LCDCON3 REG32(0x01f00040u)
#define DITHMODE REG32(0x01f00044u)

// Interrupt sources: bit n of INTPND, INTMSK, I_ISPR and I_ISPC; source n's handler slot
// is the n-th after the exception slots
#define BIT_ADC (0x1u << 0)
#define BIT_RTC (0x1u << 1)
#define BIT_UTXD1 (0x1u << 2)
#define BIT_UTXD0 (0x1u << 3)
#define BIT_SIO (0x1u << 4)
#define BIT_IIC (0x1u << 5)
#define BIT_URXD1 (0x1u << 6)
#define BIT_URXD0 (0x1u << 7)
#define BIT_TIMER5 (0x1u << 8)
#define BIT_TIMER4 (0x1u << 9)
#define BIT_TIMER3 (0x1u << 10)
#define BIT_TIMER2 (0x1u << 11)
#define BIT_TIMER1 (0x1u << 12)
#define BIT_TIMER0 (0x1u << 13)
#define BIT_UERR01 (0x1u << 14)
#define BIT_WDT (0x1u << 15)
#define BIT_BDMA1 (0x1u << 16)
#define BIT_BDMA0 (0x1u << 17)
#define BIT_ZDMA1 (0x1u << 18)
#define BIT_ZDMA0 (0x1u << 19)
#define BIT_TICK (0x1u << 20)
#define BIT_EINT4567 (0x1u << 21)
#define BIT_EINT3 (0x1u << 22)
#define BIT_EINT2 (0x1u << 23)
#define BIT_EINT1 (0x1u << 24)
#define BIT_EINT0 (0x1u << 25)
#define BIT_GLOBAL (0x1u << 26)

static_assert(BIT_TIMER5 == 1u << 8 && BIT_TIMER0 == 1u << 13 && BIT_TICK == 1u << 20);
static_assert(BIT_EINT0 == 1u << 25 && BIT_GLOBAL == 1u << 26);

// Every source's bit of INTPND, INTMSK, I_ISPR and I_ISPC, BIT_GLOBAL aside
constexpr uint32_t INT_ALL_SOURCES = BIT_GLOBAL - 1;
// EXTINTPND: the pending bits of EINT4-7, cleared by writing 1
constexpr uint32_t EXTINTPND_ALL = 0xfu;

// Register fields the drivers use

// CLKCON: IDLE stops the core's clock until an interrupt; the peripherals' clock enables
constexpr uint32_t CLKCON_IDLE = 1u << 2;
constexpr uint32_t CLKCON_TIMERS = 1u << 3;
constexpr uint32_t CLKCON_BDMA = 1u << 7;
constexpr uint32_t CLKCON_GPIO = 1u << 10;

// UFSTATn: the receive FIFO's count (bits 3-0, 0 also when full) and the full flags
constexpr uint32_t UFSTAT_RX_COUNT = 0xfu;
constexpr uint32_t UFSTAT_RX_FULL = 1u << 8;
constexpr uint32_t UFSTAT_TX_FULL = 1u << 9;

// ADCCON: the start bit clears itself once the conversion has begun; ADCDAT: the result
constexpr uint32_t ADCCON_START = 1u << 0;
constexpr unsigned ADCCON_INPUT_SHIFT = 2; // bits 4-2: the input converted
constexpr uint32_t ADCCON_SLEEP = 1u << 5;
constexpr uint32_t ADCCON_END_FLAG = 1u << 6;
constexpr uint32_t ADCDAT_RESULT = 0x3ffu;

// TCFG0: prescaler 0 for timers 0 and 1, 1 for timers 2 and 3, 2 for timers 4 and 5 (8 bits
// each); TCFG1: each timer's divider (4 bits), one of the TCFG1_DIV_ values
constexpr unsigned TCFG0_PRESCALER_SHIFT(unsigned timer)
{
    return 8 * (timer / 2);
}
constexpr uint32_t TCFG0_PRESCALER(unsigned timer)
{
    return 0xffu << TCFG0_PRESCALER_SHIFT(timer);
}
constexpr unsigned TCFG1_DIVIDER_SHIFT(unsigned timer)
{
    return 4 * timer;
}
constexpr uint32_t TCFG1_DIVIDER(unsigned timer)
{
    return 0xfu << TCFG1_DIVIDER_SHIFT(timer);
}
constexpr uint32_t TCFG1_DIV_2 = 0;
constexpr uint32_t TCFG1_DIV_8 = 2;
constexpr uint32_t TCFG1_DIV_16 = 3;
constexpr uint32_t TCFG1_DIV_32 = 4;

// TCON: a control field per timer, timer 0 in bits 3-0 (and its dead zone in bit 4), timer n
// in bits 4n + 7 to 4n + 4: start, manual update, output inverter, auto-reload; timer 5 has no
// inverter, its auto-reload is bit 26
constexpr unsigned TCON_SHIFT(unsigned timer)
{
    return timer == 0 ? 0 : 4 * timer + 4;
}
constexpr uint32_t TCON_FIELD(unsigned timer)
{
    return 0xfu << TCON_SHIFT(timer);
}
constexpr uint32_t TCON_START(unsigned timer)
{
    return 0x1u << TCON_SHIFT(timer);
}
constexpr uint32_t TCON_MANUAL_UPDATE(unsigned timer)
{
    return 0x2u << TCON_SHIFT(timer);
}
constexpr uint32_t TCON_INVERTER(unsigned timer)
{
    return timer == 5 ? 0 : 0x4u << TCON_SHIFT(timer);
}
constexpr uint32_t TCON_AUTO_RELOAD(unsigned timer)
{
    return (timer == 5 ? 0x4u : 0x8u) << TCON_SHIFT(timer);
}
constexpr uint32_t TCON_DEAD_ZONE = 1u << 4;
constexpr uint32_t TCON_ALL_MANUAL_UPDATE = TCON_MANUAL_UPDATE(0) | TCON_MANUAL_UPDATE(1) |
                                            TCON_MANUAL_UPDATE(2) | TCON_MANUAL_UPDATE(3) |
                                            TCON_MANUAL_UPDATE(4) | TCON_MANUAL_UPDATE(5);

static_assert(TCON_START(0) == 1u << 0 && TCON_AUTO_RELOAD(0) == 1u << 3);
static_assert(TCON_START(1) == 1u << 8 && TCON_INVERTER(2) == 1u << 14);
static_assert(TCON_FIELD(3) == 0xfu << 16 && TCON_MANUAL_UPDATE(4) == 1u << 21);
static_assert(TCON_START(5) == 1u << 24 && TCON_AUTO_RELOAD(5) == 1u << 26);
static_assert(TCON_ALL_MANUAL_UPDATE == 0x02222202u);

// RTCCON: the BCD registers may be accessed; TICNT: tick interrupt enable and count
constexpr uint32_t RTCCON_ACCESS = 1u << 0;
constexpr uint32_t TICNT_ENABLE = 1u << 7;
constexpr uint32_t TICNT_COUNT = 0x7fu;

// LCDCON1: video output; LCDSADDR1: 16-level grey (MODESEL = 2); LCDSADDR2: byte swap, which
// makes the controller show the bytes in address order, high nibble first
constexpr uint32_t LCDCON1_ENVID = 1u << 0;
constexpr uint32_t LCDSADDR1_MODESEL_GREY16 = 2u << 27;
constexpr uint32_t LCDSADDR2_BSWP = 1u << 29;

#endif
