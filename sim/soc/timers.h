// PWM timers 0-5 of the S3C44B0X as clocks and interrupt sources.
//
// Timer n ticks at MCLK / (prescaler + 1) / divider: TCFG0 holds the prescalers of timers 0-1,
// 2-3 and 4-5, TCFG1 a divider selector per timer (1/2, 1/4, 1/8, 1/16, 1/32; for timers 4 and
// 5 the fifth setting is an external clock, which this board does not wire: such a timer does
// not count). TCON per timer: start, manual update, inverter, auto-reload (timer 5: start,
// update, auto-reload). A manual update copies TCNTBn and TCMPBn into the counter and holds it
// there while the bit stays set; a started timer counts down one per tick and requests its
// interrupt when the count reaches 0. With auto-reload the next tick loads TCNTBn again (a
// period of TCNTBn + 1 ticks); without it the timer stops at 0 and TCNTOn reads 0. A timer
// started at 0 requests its interrupt at its first tick.
// TCNTOn is computed from virtual time; changing a running timer's clock restarts its current
// tick. Not modelled: PWM outputs, TCMPBn compare, inverters, dead zone, DMA requests.

#ifndef SIM_SOC_TIMERS_H
#define SIM_SOC_TIMERS_H

#include <array>
#include <memory>

#include "core/scheduler.h"
#include "soc/intc.h"

namespace sim {

class Timers final : public MappedDevice {
public:
    enum Reg : unsigned { TCFG0, TCFG1, TCON, TCNTB, TCMPB, TCNTO, TCNTO5 };

    Timers(Scheduler& scheduler, Intc& intc, GuestErrorFn error);

    void reset() override;

    // The next cycle at which a running timer's TCNTOn changes, or NEVER.
    Cycle next_visible_change(Cycle after) const override;
    // TCNTOn counts by itself; the timer model tells when it first reads outside a range.
    bool counts_by_itself(uint32_t offset) const override { return counter_at(offset) >= 0; }
    Cycle next_visible_change_outside(Cycle after, uint32_t offset, uint32_t lo,
                                      uint32_t hi) const override;

private:
    enum class Phase {
        Stopped,     // holds `count`
        Counting,    // `count` at `base`, minus one per tick
        AwaitReload, // reached 0 at `base`; auto-reload at the next tick
        Done,        // one-shot at 0
    };
    struct Timer {
        uint32_t tcmp = 0;
        uint32_t count = 0;
        Cycle base = 0;
        Cycle tick = 0; // cycles per tick; 0: no clock
        Phase phase = Phase::Stopped;
    };

    uint32_t register_value(unsigned id, unsigned n) const override;
    void write_register(unsigned id, unsigned n, uint32_t value) override;

    uint32_t count_now(int n) const;
    // What timer n's count reads at `when` (not before its start).
    uint32_t count_at(int n, Cycle when) const;
    // The timer whose TCNTOn is at offset, or -1.
    int counter_at(uint32_t offset) const;
    // Timer n's next change of TCNTOn after `after`; the first cycle from `after` on at which
    // it reads outside [lo, hi] (its count steps down to 0, then an event reloads it).
    Cycle next_change(int n, Cycle after) const;
    Cycle next_outside(int n, Cycle after, uint32_t lo, uint32_t hi) const;
    Cycle tick_cycles(int n) const;
    void load_buffers(int n);
    void apply_control(uint32_t tcon);
    void clocks_changed();
    void schedule(int n);
    void underflow(int n);
    void reload(int n);
    bool auto_reload(int n) const;
    // Each timer's buffers, count, base, tick and phase (its event is the scheduler's).
    void inner_state(StateIo& io) override;
    uint16_t state_version() const override { return 2; }

    Scheduler& scheduler_;
    Intc& intc_;
    std::array<Timer, 6> timers_{};
    // Each timer's next underflow, or its reload while it waits for one.
    std::array<std::unique_ptr<Event>, 6> events_;
};

} // namespace sim

#endif
