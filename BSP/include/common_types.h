// Fixed-width integers, truth and power values and the limits of each type.

#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

#include <stddef.h>
#include <stdint.h>

// Short aliases for the stdint.h types, with limit macros each cast to its own type; arithmetic
// still promotes the narrow ones to int, so MAX_UINT8 + 1 is 256, not 0.
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;

#define TRUE 1
#define FALSE 0

#define ON 1
#define OFF 0

#define MAX_UINT8 ((uint8)0xff)
#define MIN_UINT8 ((uint8)0)
#define MAX_UINT16 ((uint16)0xffff)
#define MIN_UINT16 ((uint16)0)
#define MAX_UINT32 ((uint32)0xffffffff)
#define MIN_UINT32 ((uint32)0)
#define MAX_UINT64 ((uint64)0xffffffffffffffffULL)
#define MIN_UINT64 ((uint64)0)
#define MAX_INT8 ((int8)0x7f)
// Built as -max - 1 because the positive magnitude does not fit the signed type.
#define MIN_INT8 ((int8)(-0x7f - 1))
#define MAX_INT16 ((int16)0x7fff)
#define MIN_INT16 ((int16)(-0x7fff - 1))
#define MAX_INT32 ((int32)0x7fffffff)
#define MIN_INT32 ((int32)(-0x7fffffff - 1))
#define MAX_INT64 ((int64)0x7fffffffffffffffLL)
#define MIN_INT64 ((int64)(-0x7fffffffffffffffLL - 1))

#endif
