// What every register block of the chip shares: the interrupt source numbers, the access check
// for word registers, the wording of guest errors, and the block of plain registers.

#ifndef SIM_SOC_REGISTERS_H
#define SIM_SOC_REGISTERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/hex.h"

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

// The chip's registers are word registers: anything but an aligned 32-bit access is reported
// and not performed (false).
bool word_access(const GuestErrorFn& error, const char* block, uint32_t offset, unsigned size);

// Guest-error texts, so that every block words them alike.
void report_unknown(const GuestErrorFn& error, const char* block, uint32_t offset, bool is_write);
void report_read_only(const GuestErrorFn& error, const char* block, const char* reg);
void report_write_only(const GuestErrorFn& error, const char* block, const char* reg);

// A block of plain word registers from offset 0 on: reset values and writable bits, no side
// effects.
class PlainRegisters : public Device {
public:
    struct Register {
        uint32_t reset, writable;
    };
    PlainRegisters(const char* block, std::vector<Register> registers, GuestErrorFn error);

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;

protected:
    const char* block_;
    std::vector<Register> registers_;
    std::vector<uint32_t> values_;
    GuestErrorFn error_;

private:
    // Non-virtual, so that the constructor does the same as reset() for every block.
    void load_reset_values();
};

} // namespace sim

#endif
