// Clock and power management of the S3C44B0X: PLL, peripheral clock enables, slow mode, IDLE.
//
// The virtual board's clock is MCLK = 64 MHz from reset on, as the board's boot firmware leaves
// it: a PLLCON value giving another frequency ((MDIV + 8) * 8 MHz / ((PDIV + 2) * 2^SDIV)) and
// slow mode (CLKSLOW bit 4) are reported and change nothing. CLKCON's IDLE bit (2) stops the
// core until an interrupt request reaches it (the IRQ or FIQ line), then clears itself; SL_IDLE
// (bit 1) and STOP (bit 0) idle the core the same way.
// Not modelled: the peripheral clock enables (CLKCON bits 14-3) do not stop the peripherals;
// LOCKTIME is stored.

#ifndef SIM_SOC_CLOCK_POWER_H
#define SIM_SOC_CLOCK_POWER_H

#include <functional>

#include "soc/registers.h"

namespace sim {

class ClockPower final : public MappedDevice {
public:
    enum Reg : unsigned { PLLCON, CLKCON, CLKSLOW, LOCKTIME };
    // request(): an interrupt request reaches the core now.
    ClockPower(std::function<bool()> request, GuestErrorFn error);

    bool idle() const { return reg(CLKCON) & kIdleBits; }
    // An interrupt request arrived: the core runs again.
    void wake() { reg(CLKCON) &= ~kIdleBits; }

    // idle() changed on a write.
    std::function<void()> on_idle_changed;

private:
    static constexpr uint32_t kIdleBits = 0x7; // IDLE, SL_IDLE, STOP
    void write_register(unsigned id, unsigned n, uint32_t value) override;
    std::function<bool()> request_;
};

} // namespace sim

#endif
