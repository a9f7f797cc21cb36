// The S3CEV40 board: memory map, the boot firmware's handler slots, the latches and pins of
// the board's devices, and the debounce delays.

#ifndef S3CEV40_H
#define S3CEV40_H

#include "mmio.h"
#include "s3c44b0x.h"

// Crystal: the PLL multiplies it to MCLK = 64 MHz
#define CLKIN 8000000u
#define MCLK 64000000u

// Memory map
#define ROM_START 0x00000000u
#define ROM_END 0x001fffffu
#define REGISTERS_START 0x01c00000u
#define REGISTERS_END 0x0bffffffu
#define RAM_START 0x0c000000u
#define RAM_END 0x0c7fffffu
#define RAM_SIZE 0x00800000u
#define ISRAM_START 0x10000000u
#define ISRAM_END 0x100001ffu
#define PROGRAM_START 0x0c100000u

// The two pictures the host-side loader puts in RAM before the program starts
#define PP_ADDR 0x0c210000u
#define FRUTAS_ADDR 0x0c220000u
#define PP BOARD_AREA(PP_ADDR)
#define FRUTAS BOARD_AREA(FRUTAS_ADDR)

// Handler slots: on an exception, or a request of interrupt source n, the boot firmware
// jumps to the address held in the slot
#define ISR_STARTADDRESS 0x0c7fff00u
#define ISR_SOURCE_SLOT(n) (ISR_STARTADDRESS + 0x20u + 4u * (n))

#define pISR_RESET ISR_SLOT(ISR_STARTADDRESS + 0x00u)
#define pISR_UNDEF ISR_SLOT(ISR_STARTADDRESS + 0x04u)
#define pISR_SWI ISR_SLOT(ISR_STARTADDRESS + 0x08u)
#define pISR_PABORT ISR_SLOT(ISR_STARTADDRESS + 0x0cu)
#define pISR_DABORT ISR_SLOT(ISR_STARTADDRESS + 0x10u)
#define pISR_RESERVED ISR_SLOT(ISR_STARTADDRESS + 0x14u)
#define pISR_IRQ ISR_SLOT(ISR_STARTADDRESS + 0x18u)
#define pISR_FIQ ISR_SLOT(ISR_STARTADDRESS + 0x1cu)

#define pISR_ADC ISR_SLOT(ISR_SOURCE_SLOT(0))
#define pISR_RTC ISR_SLOT(ISR_SOURCE_SLOT(1))
#define pISR_UTXD1 ISR_SLOT(ISR_SOURCE_SLOT(2))
#define pISR_UTXD0 ISR_SLOT(ISR_SOURCE_SLOT(3))
#define pISR_SIO ISR_SLOT(ISR_SOURCE_SLOT(4))
#define pISR_IIC ISR_SLOT(ISR_SOURCE_SLOT(5))
#define pISR_URXD1 ISR_SLOT(ISR_SOURCE_SLOT(6))
#define pISR_URXD0 ISR_SLOT(ISR_SOURCE_SLOT(7))
#define pISR_TIMER5 ISR_SLOT(ISR_SOURCE_SLOT(8))
#define pISR_TIMER4 ISR_SLOT(ISR_SOURCE_SLOT(9))
#define pISR_TIMER3 ISR_SLOT(ISR_SOURCE_SLOT(10))
#define pISR_TIMER2 ISR_SLOT(ISR_SOURCE_SLOT(11))
#define pISR_TIMER1 ISR_SLOT(ISR_SOURCE_SLOT(12))
#define pISR_TIMER0 ISR_SLOT(ISR_SOURCE_SLOT(13))
#define pISR_UERR01 ISR_SLOT(ISR_SOURCE_SLOT(14))
#define pISR_WDT ISR_SLOT(ISR_SOURCE_SLOT(15))
#define pISR_BDMA1 ISR_SLOT(ISR_SOURCE_SLOT(16))
#define pISR_BDMA0 ISR_SLOT(ISR_SOURCE_SLOT(17))
#define pISR_ZDMA1 ISR_SLOT(ISR_SOURCE_SLOT(18))
#define pISR_ZDMA0 ISR_SLOT(ISR_SOURCE_SLOT(19))
#define pISR_TICK ISR_SLOT(ISR_SOURCE_SLOT(20))
#define pISR_EINT4567 ISR_SLOT(ISR_SOURCE_SLOT(21))
#define pISR_EINT3 ISR_SLOT(ISR_SOURCE_SLOT(22))
#define pISR_EINT2 ISR_SLOT(ISR_SOURCE_SLOT(23))
#define pISR_EINT1 ISR_SLOT(ISR_SOURCE_SLOT(24))
#define pISR_EINT0 ISR_SLOT(ISR_SOURCE_SLOT(25))

// The board's devices on the external interrupts
#define pISR_PB pISR_EINT4567    // push buttons, EINT6 and EINT7
#define pISR_ETHERNET pISR_EINT3 // Ethernet controller
#define pISR_TS pISR_EINT2       // touch-screen pen down
#define pISR_KEYPAD pISR_EINT1   // keypad key down
#define pISR_USB pISR_EINT0      // USB controller

#define BIT_PB BIT_EINT4567
#define BIT_ETHERNET BIT_EINT3
#define BIT_TS BIT_EINT2
#define BIT_KEYPAD BIT_EINT1
#define BIT_USB BIT_EINT0

// Push buttons: their pending bits in EXTINTPND
#define BIT_LEFTPB (0x1u << 2)  // EINT6
#define BIT_RIGHTPB (0x1u << 3) // EINT7

// Keypad latch: a byte read at an offset whose address bits 1-4 select the rows
#define KEYPAD_ADDR 0x06000000u
// The keypad's key-down line, PDATG bit 1 (EINT1): low while any key is down
constexpr uint32_t PDATG_KEY_DOWN = 1u << 1;

// Seven-segment display latch
#define SEGS REG8(0x02140000u)

// Debounce delays, in milliseconds
#define KEYPAD_KEYDOWN_DELAY 30
#define KEYPAD_KEYUP_DELAY 100
#define TS_DOWN_DELAY 20

static_assert(ISR_SOURCE_SLOT(24) == 0x0c7fff80u, "keypad slot");
static_assert(ISR_SOURCE_SLOT(0) == 0x0c7fff20u && ISR_SOURCE_SLOT(25) == 0x0c7fff84u);
static_assert(MCLK == (56 + 8) * CLKIN / ((2 + 2) * 2), "PLLCON 0x38021 gives MCLK");

#endif
