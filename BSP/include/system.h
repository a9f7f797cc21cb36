// Processor modes and status-word macros, interrupt masking, start-up of the chip and the
// board, and the default handlers every slot holds until a driver installs its own.

#ifndef SYSTEM_H
#define SYSTEM_H

#include "common_types.h"
#include "mmio.h"

#define USRMODE 0x10
#define FIQMODE 0x11
#define IRQMODE 0x12
#define SVCMODE 0x13
#define ABTMODE 0x17
#define UNDMODE 0x1b
#define SYSMODE 0x1f

#define CPSR_MODE_MASK 0x1fu
#define CPSR_I_BIT (1u << 7)
#define CPSR_F_BIT (1u << 6)

#define SET_OPMODE(mode)                                                                           \
    cpu_set_cpsr_c((cpu_get_cpsr() & ~CPSR_MODE_MASK) | (CPSR_MODE_MASK & (mode)))
#define SET_IRQFLAG(value)                                                                         \
    cpu_set_cpsr_c((value) ? (cpu_get_cpsr() | CPSR_I_BIT) : (cpu_get_cpsr() & ~CPSR_I_BIT))
#define SET_FIQFLAG(value)                                                                         \
    cpu_set_cpsr_c((value) ? (cpu_get_cpsr() | CPSR_F_BIT) : (cpu_get_cpsr() & ~CPSR_F_BIT))

// Masks IRQ and FIQ, keeping the status word in a local of the enclosing block; INT_ENABLE
// puts it back and closes the block, so pairs nest last in, first out within one function.
#define INT_DISABLE                                                                                \
    {                                                                                              \
        const uint32 int_saved_cpsr = cpu_get_cpsr();                                              \
        cpu_set_cpsr_c(int_saved_cpsr | CPSR_I_BIT | CPSR_F_BIT)
#define INT_ENABLE                                                                                 \
    cpu_set_cpsr_c(int_saved_cpsr);                                                                \
    }

// Interrupt-mask changes made from the foreground, as single read-modify-writes of INTMSK
// with IRQ and FIQ masked, so that a handler changing INTMSK meanwhile is never undone.
// An open unmasks its source together with BIT_GLOBAL; a close masks its source only.
void intmsk_unmask(uint32 source);
void intmsk_mask(uint32 source);

void sys_init(void);
void sleep(void);

// Default handlers: report the unexpected event on the console, show 0x75 on the
// seven-segment display and halt.
#define SEGS_FATAL_CODE 0x75

[[noreturn]] void isr_SWI_dummy(void);
[[noreturn]] void isr_UNDEF_dummy(void);
[[noreturn]] void isr_IRQ_dummy(void);
[[noreturn]] void isr_FIQ_dummy(void);
[[noreturn]] void isr_PABORT_dummy(void);
[[noreturn]] void isr_DABORT_dummy(void);
[[noreturn]] void isr_ADC_dummy(void);
[[noreturn]] void isr_RTC_dummy(void);
[[noreturn]] void isr_UTXD1_dummy(void);
[[noreturn]] void isr_UTXD0_dummy(void);
[[noreturn]] void isr_SIO_dummy(void);
[[noreturn]] void isr_IIC_dummy(void);
[[noreturn]] void isr_URXD1_dummy(void);
[[noreturn]] void isr_URXD0_dummy(void);
[[noreturn]] void isr_TIMER5_dummy(void);
[[noreturn]] void isr_TIMER4_dummy(void);
[[noreturn]] void isr_TIMER3_dummy(void);
[[noreturn]] void isr_TIMER2_dummy(void);
[[noreturn]] void isr_TIMER1_dummy(void);
[[noreturn]] void isr_TIMER0_dummy(void);
[[noreturn]] void isr_UERR01_dummy(void);
[[noreturn]] void isr_WDT_dummy(void);
[[noreturn]] void isr_BDMA1_dummy(void);
[[noreturn]] void isr_BDMA0_dummy(void);
[[noreturn]] void isr_ZDMA1_dummy(void);
[[noreturn]] void isr_ZDMA0_dummy(void);
[[noreturn]] void isr_TICK_dummy(void);
[[noreturn]] void isr_PB_dummy(void);
[[noreturn]] void isr_ETHERNET_dummy(void);
[[noreturn]] void isr_TS_dummy(void);
[[noreturn]] void isr_KEYPAD_dummy(void);
[[noreturn]] void isr_USB_dummy(void);

#endif
