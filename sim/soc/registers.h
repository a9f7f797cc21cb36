// What every register block of the chip shares: the interrupt source numbers, the access check
// for word registers and the wording of guest errors.

#ifndef SIM_SOC_REGISTERS_H
#define SIM_SOC_REGISTERS_H

#include <cstdint>
#include <string>

#include "core/device.h"

namespace sim {

// Interrupt sources: bit n of INTPND, INTMSK, INTMOD, I_ISPR and I_ISPC.
enum class Source : unsigned {
    Adc = 0,
    RtcAlarm = 1,
    Utxd1 = 2,
    Utxd0 = 3,
    Sio = 4,
    Iic = 5,
    Urxd1 = 6,
    Urxd0 = 7,
    Timer5 = 8,
    Timer4 = 9,
    Timer3 = 10,
    Timer2 = 11,
    Timer1 = 12,
    Timer0 = 13,
    Uerr01 = 14,
    Wdt = 15,
    Bdma1 = 16,
    Bdma0 = 17,
    Zdma1 = 18,
    Zdma0 = 19,
    Tick = 20,
    Eint4567 = 21,
    Eint3 = 22,
    Eint2 = 23,
    Eint1 = 24,
    Eint0 = 25,
};

constexpr uint32_t source_bit(Source s)
{
    return 1u << static_cast<unsigned>(s);
}

std::string hex(uint32_t value);

// The chip's registers are word registers: anything but an aligned 32-bit access is reported
// and not performed (false).
bool word_access(const GuestErrorFn& error, const char* block, uint32_t offset, unsigned size);

// Guest-error texts, so that every block words them alike.
void report_unknown(const GuestErrorFn& error, const char* block, uint32_t offset, bool is_write);
void report_read_only(const GuestErrorFn& error, const char* block, const char* reg);
void report_write_only(const GuestErrorFn& error, const char* block, const char* reg);

} // namespace sim

#endif
