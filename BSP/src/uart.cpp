// UART0 as a polled console: 8N1 with FIFOs, divisor 34 at MCLK 64 MHz (114 286 baud).
// Registers: ULCON0, UCON0, UFCON0, UMCON0, UBRDIV0 set up; UFSTAT0 polled; UTXH0, URXH0.
// The transmit and receive pins (PE1, PE2) are set up by the port start-up.

#include "uart.h"

#include "number_text.h"

#include "s3c44b0x.h"

void uart0_init(void)
{
    UFCON0 = 0x1; // FIFOs on
    UMCON0 = 0x0; // no flow control
    ULCON0 = 0x3; // 8 data bits, 1 stop bit, no parity
    UBRDIV0 = 0x22;
    UCON0 = 0x5; // transmit and receive polled
}

void uart0_putchar(char ch)
{
    while (UFSTAT0 & UFSTAT_TX_FULL)
        ;
    UTXH0 = (uint8)ch;
}

char uart0_getchar(void)
{
    // Sixteen unread bytes read as count 0 with the full flag set: data all the same.
    while ((UFSTAT0 & (UFSTAT_RX_COUNT | UFSTAT_RX_FULL)) == 0)
        ;
    return (char)(uint8)URXH0;
}

void uart0_puts(const char* s)
{
    while (*s)
        uart0_putchar(*s++);
}

void uart0_putint(int32 i)
{
    char buf[NUMBER_TEXT_SIZE];
    uart0_puts(decimal_text(buf, i));
}

void uart0_puthex(uint32 i)
{
    char buf[NUMBER_TEXT_SIZE];
    uart0_puts(hex_text(buf, i));
}

uint32 uart0_gets(char* s, uint32 size)
{
    uint32 length = 0;
    for (;;) {
        const char c = uart0_getchar();
        if (c == '\n')
            break;
        if (length + 1 < size)
            s[length] = c;
        length++;
    }
    if (size > 0)
        s[length + 1 < size ? length : size - 1] = '\0';
    return length;
}

int32 uart0_getint(void)
{
    char buf[NUMBER_TEXT_SIZE];
    uart0_gets(buf, sizeof buf);
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        p++;
    // No byte is validated: each adds its code minus '0' as a digit would (modulo 2^32).
    uint32 n = 0;
    for (; *p; p++)
        n = n * 10 + ((uint32)(uint8)*p - 0x30);
    return negative ? (int32)(0u - n) : (int32)n;
}

uint32 uart0_gethex(void)
{
    char buf[NUMBER_TEXT_SIZE];
    uart0_gets(buf, sizeof buf);
    uint32 n = 0;
    for (const char* p = buf; *p; p++) {
        const uint32 c = (uint8)*p;
        const uint32 value = c <= 0x39 ? c - 0x30 : c - 55;
        n = n * 16 + value;
    }
    return n;
}
