// UART0 as a polled text console: 8N1, FIFOs on, 114 286 baud at MCLK 64 MHz.

#ifndef UART_H
#define UART_H

#include "common_types.h"

void uart0_init(void);
void uart0_putchar(char ch);
char uart0_getchar(void);
void uart0_puts(const char* s);
void uart0_putint(int32 i);
void uart0_puthex(uint32 i);
// Reads one line (up to the line feed, which is not stored) into s, which holds size bytes,
// and returns its length. Bytes that do not fit are read and dropped, so the line always ends
// where it ended; a length of size or more says it was cut. The length also counts NUL bytes
// typed within the line, which the stored text cannot show.
uint32 uart0_gets(char* s, uint32 size);
int32 uart0_getint(void);
uint32 uart0_gethex(void);

#endif
