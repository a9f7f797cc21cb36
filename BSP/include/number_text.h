// Number texts as the console and the LCD show them: at most eight characters and the
// terminating zero, built from the right end of a caller's 9-byte buffer.

#ifndef NUMBER_TEXT_H
#define NUMBER_TEXT_H

#include "common_types.h"

// Bytes a number's text may take, terminating zero included.
#define NUMBER_TEXT_SIZE 9

// Signed decimal. A value below -9 999 999 or above 99 999 999 needs nine or more characters:
// it reads "########", never a number cut short.
const char* decimal_text(char (&buf)[NUMBER_TEXT_SIZE], int32 i);
// Lower-case hexadecimal without prefix; every 32-bit value fits.
const char* hex_text(char (&buf)[NUMBER_TEXT_SIZE], uint32 i);

#endif
