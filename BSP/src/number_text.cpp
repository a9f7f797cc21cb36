// Number texts for the console and the LCD, written backwards from the buffer's end.

#include "number_text.h"

// Both limits take eight characters, the minus sign costing one digit.
#define DECIMAL_MIN (-9999999)
#define DECIMAL_MAX 99999999

// The returned text starts inside buf, not necessarily at buf[0], and lives only as long as buf.
const char* decimal_text(char (&buf)[NUMBER_TEXT_SIZE], int32 i)
{
    char* p = &buf[NUMBER_TEXT_SIZE - 1];
    *p = '\0';
    if (i < DECIMAL_MIN || i > DECIMAL_MAX) {
        while (p != buf)
            *--p = '#';
        return p;
    }
    const bool neg = i < 0;
    uint32 u = neg ? 0u - static_cast<uint32>(i) : static_cast<uint32>(i);
    // Runs at least once, so 0 still gives one digit.
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (neg)
        *--p = '-';
    return p;
}

const char* hex_text(char (&buf)[NUMBER_TEXT_SIZE], uint32 i)
{
    char* p = &buf[NUMBER_TEXT_SIZE - 1];
    *p = '\0';
    // No range check, as 32 bits need at most eight digits; 0x2f stores f, then 2.
    do {
        const uint32 c = i & 0xfu;
        *--p = static_cast<char>(c <= 9 ? '0' + c : 'a' + (c - 10));
        i >>= 4;
    } while (i != 0);
    return p;
}
