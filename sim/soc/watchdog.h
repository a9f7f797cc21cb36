// Watchdog timer of the S3C44B0X.
//
// While enabled (WTCON bit 5) WTCNT counts down at MCLK / (prescaler + 1) / (16, 32, 64 or
// 128); at 0 it requests the WDT interrupt (bit 2), resets the chip (bit 0) and reloads from
// WTDAT. Writing WTCNT sets the count. From reset the watchdog runs with its reset on, as on the
// chip: about 1.06 s until it fires. WTCNT is computed from virtual time.

#ifndef SIM_SOC_WATCHDOG_H
#define SIM_SOC_WATCHDOG_H

#include <functional>

#include "core/scheduler.h"
#include "soc/intc.h"

namespace sim {

class Watchdog final : public MappedDevice {
public:
    enum Reg : unsigned { WTCON, WTDAT, WTCNT };

    Watchdog(Scheduler& scheduler, Intc& intc, std::function<void()> reset_chip,
             GuestErrorFn error);

    void reset() override;

    Cycle next_visible_change(Cycle after) const override;

private:
    uint32_t register_value(unsigned id, unsigned n) const override;
    void write_register(unsigned id, unsigned n, uint32_t value) override;
    bool running() const;
    Cycle tick_cycles() const;
    uint32_t count_now() const;
    void restart(uint32_t count);
    void expire();
    // When WTCNT was set (the expiry on its way is the scheduler's).
    void inner_state(StateIo& io) override;
    uint16_t state_version() const override { return 2; }

    Scheduler& scheduler_;
    Intc& intc_;
    std::function<void()> reset_chip_;
    Cycle base_ = 0; // when WTCNT was last set
    Event expiry_;
};

} // namespace sim

#endif
