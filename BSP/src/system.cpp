// Start-up of the S3C44B0X on the S3CEV40: watchdog off, PLL to 64 MHz, bus and cache,
// interrupt controller in vectored mode with every source masked, default handlers in every
// slot, all I/O ports, UART0 and the banner. Also the default handlers themselves.

#include "system.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "uart.h"

static void port_init(void);
static void install_dummy_isr(void);
static void show_sys_info(void);

void sys_init(void)
{
    WTCON = 0x0;
    INTMSK = 0xffffffff;
    LOCKTIME = 0xfff;
    PLLCON = 0x38021; // (56 + 8) * 8 MHz / ((2 + 2) * 2^1) = 64 MHz
    CLKSLOW = 0x8;
    CLKCON = 0x7ff8;
    SBUSCON = 0x8000001b;
    SYSCFG = 0x0; // cache and write buffer off
    I_PMST = 0x1f1b;
    I_PSLV = 0x1b1b1b1b;
    INTMOD = 0x0; // every source is IRQ
    install_dummy_isr();
    // Requests left from before this start-up must not reach the new handlers.
    I_ISPC = INT_ALL_SOURCES;
    EXTINTPND = EXTINTPND_ALL;
    INTCON = 0x1; // vectored mode, IRQ line on, FIQ line off
    SET_OPMODE(SVCMODE);
    SET_IRQFLAG(0);
    SET_FIQFLAG(1);
    port_init();
    uart0_init();
    show_sys_info();
}

// Each port's data before its configuration, so that pins turning into outputs start high.
static void port_init(void)
{
    PDATA = 0xffffffff;
    PCONA = 0xfe;
    PDATB = 0xffffffff;
    PCONB = 0x14f;
    PDATC = 0xffffffff;
    PCONC = 0x5ff555ff;
    PUPC = 0x94fb;
    PDATD = 0xffffffff;
    PCOND = 0xaaaa;
    PUPD = 0xff;
    PDATE = 0xffffffff;
    PCONE = 0x255a9;
    PUPE = 0x1fb;
    PDATF = 0xffffffff;
    PCONF = 0x251a;
    PUPF = 0x74;
    PDATG = 0xffffffff;
    PCONG = 0xf5ff;
    PUPG = 0x30;
    SPUCR = 0x7;
    EXTINT = 0x22000220; // keypad, touch screen and push buttons on their falling edge
}

static void install_dummy_isr(void)
{
    pISR_SWI = isr_SWI_dummy;
    pISR_UNDEF = isr_UNDEF_dummy;
    pISR_IRQ = isr_IRQ_dummy;
    pISR_FIQ = isr_FIQ_dummy;
    pISR_PABORT = isr_PABORT_dummy;
    pISR_DABORT = isr_DABORT_dummy;
    pISR_ADC = isr_ADC_dummy;
    pISR_RTC = isr_RTC_dummy;
    pISR_UTXD1 = isr_UTXD1_dummy;
    pISR_UTXD0 = isr_UTXD0_dummy;
    pISR_SIO = isr_SIO_dummy;
    pISR_IIC = isr_IIC_dummy;
    pISR_URXD1 = isr_URXD1_dummy;
    pISR_URXD0 = isr_URXD0_dummy;
    pISR_TIMER5 = isr_TIMER5_dummy;
    pISR_TIMER4 = isr_TIMER4_dummy;
    pISR_TIMER3 = isr_TIMER3_dummy;
    pISR_TIMER2 = isr_TIMER2_dummy;
    pISR_TIMER1 = isr_TIMER1_dummy;
    pISR_TIMER0 = isr_TIMER0_dummy;
    pISR_UERR01 = isr_UERR01_dummy;
    pISR_WDT = isr_WDT_dummy;
    pISR_BDMA1 = isr_BDMA1_dummy;
    pISR_BDMA0 = isr_BDMA0_dummy;
    pISR_ZDMA1 = isr_ZDMA1_dummy;
    pISR_ZDMA0 = isr_ZDMA0_dummy;
    pISR_TICK = isr_TICK_dummy;
    pISR_PB = isr_PB_dummy;
    pISR_ETHERNET = isr_ETHERNET_dummy;
    pISR_TS = isr_TS_dummy;
    pISR_KEYPAD = isr_KEYPAD_dummy;
    pISR_USB = isr_USB_dummy;
}

// The banner: seven rows, each of 46 characters between the tab and the line's end.
static void show_sys_info(void)
{
    uart0_puts("\n\n\t**********************************************\n");
    uart0_puts("\t****************PR\xC1"
               "CTICAS LUMO****************\n");
    uart0_puts("\t**********************************************\n");
    uart0_puts("\t********************AUTORES*******************\n");
    uart0_puts("\t**********TERMINAL DE PESAJE Y COBRO**********\n");
    uart0_puts("\t******************VERSION 1.0*****************\n");
    uart0_puts("\t**********************************************\n\n");
}

void intmsk_unmask(uint32 source)
{
    INT_DISABLE;
    INTMSK &= ~(source | BIT_GLOBAL);
    INT_ENABLE;
}

void intmsk_mask(uint32 source)
{
    INT_DISABLE;
    INTMSK |= source;
    INT_ENABLE;
}

void sleep(void)
{
    CLKCON |= CLKCON_IDLE;
}

// An event nothing expects: report it, show the fatal code and stop for good.
[[noreturn]] static void fatal(const char* message)
{
    uart0_puts(message);
    SEGS = SEGS_FATAL_CODE;
    cpu_halt();
}

#define DEFAULT_HANDLER(handler, name)                                                             \
    INTERRUPT_HANDLER void handler(void)                                                           \
    {                                                                                              \
        fatal("\n\n*** ERROR FATAL: ejecutando " name);                                            \
    }

DEFAULT_HANDLER(isr_SWI_dummy, "isr_SWI_dummy")
DEFAULT_HANDLER(isr_UNDEF_dummy, "isr_UNDEF_dummy")
DEFAULT_HANDLER(isr_IRQ_dummy, "isr_IRQ_dummy")
DEFAULT_HANDLER(isr_FIQ_dummy, "isr_FIQ_dummy")
DEFAULT_HANDLER(isr_PABORT_dummy, "isr_PABORT_dummy")
DEFAULT_HANDLER(isr_DABORT_dummy, "isr_DABORT_dummy")
DEFAULT_HANDLER(isr_ADC_dummy, "isr_ADC_dummy")
DEFAULT_HANDLER(isr_RTC_dummy, "isr_RTC_dummy")
DEFAULT_HANDLER(isr_UTXD1_dummy, "isr_UTXD1_dummy")
DEFAULT_HANDLER(isr_UTXD0_dummy, "isr_UTXD0_dummy")
DEFAULT_HANDLER(isr_SIO_dummy, "isr_SIO_dummy")
DEFAULT_HANDLER(isr_IIC_dummy, "isr_IIC_dummy")
DEFAULT_HANDLER(isr_URXD1_dummy, "isr_URXD1_dummy")
DEFAULT_HANDLER(isr_URXD0_dummy, "isr_URXD0_dummy")
DEFAULT_HANDLER(isr_TIMER5_dummy, "isr_TIMER5_dummy")
DEFAULT_HANDLER(isr_TIMER4_dummy, "isr_TIMER4_dummy")
DEFAULT_HANDLER(isr_TIMER3_dummy, "isr_TIMER3_dummy")
DEFAULT_HANDLER(isr_TIMER2_dummy, "isr_TIMER2_dummy")
DEFAULT_HANDLER(isr_TIMER1_dummy, "isr_TIMER1_dummy")
DEFAULT_HANDLER(isr_TIMER0_dummy, "isr_TIMER0_dummy")
DEFAULT_HANDLER(isr_UERR01_dummy, "isr_UEER01_dummy") // the message spells UEER01, not UERR01
DEFAULT_HANDLER(isr_WDT_dummy, "isr_WDT_dummy")
DEFAULT_HANDLER(isr_BDMA1_dummy, "isr_BDMA1_dummy")
DEFAULT_HANDLER(isr_BDMA0_dummy, "isr_BDMA0_dummy")
DEFAULT_HANDLER(isr_ZDMA1_dummy, "isr_ZDMA1_dummy")
DEFAULT_HANDLER(isr_ZDMA0_dummy, "isr_ZDMA0_dummy")
DEFAULT_HANDLER(isr_TICK_dummy, "isr_TICK_dummy")
DEFAULT_HANDLER(isr_PB_dummy, "isr_PB_dummy")
DEFAULT_HANDLER(isr_ETHERNET_dummy, "isr_ETHERNET_dummy")
DEFAULT_HANDLER(isr_TS_dummy, "isr_TS_dummy")
DEFAULT_HANDLER(isr_KEYPAD_dummy, "isr_KEYPAD_dummy")
DEFAULT_HANDLER(isr_USB_dummy, "isr_USB_dummy")
