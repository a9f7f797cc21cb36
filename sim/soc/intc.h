// Interrupt controller of the S3C44B0X: 26 sources, each IRQ or FIQ (INTMOD), masked one by
// one and all together (INTMSK bit 26), with the vectored-mode priority logic.
//
// Priorities: four slave units of six sources each (mGA: EINT0-3, EINT4567, TICK; mGB: ZDMA0/1,
// BDMA0/1, WDT, UERR01; mGC: TIMER0-5; mGD: URXD0/1, IIC, SIO, UTXD0/1). In a unit the first
// four are ordered by their field of I_PSLV and the last two come after them in that order; the
// master orders the four units by I_PMST, then RTC alarm, then ADC. A unit or the master set to
// rotate (its I_PMST mode bit 0) moves the source just served to the last programmable place.
//
// Requests: a pulse source (timers, UART, RTC, edge-triggered EINT) latches its INTPND bit
// whether masked or not; a level source (level-triggered EINT0-3, EINT4567 while EXTINTPND
// holds a bit) latches it again after I_ISPC while its level is still active. I_ISPR shows the
// one highest-priority pending, unmasked IRQ source; I_ISPC and F_ISPC clear by writing 1.
// Not modelled: the interrupt acknowledge latency; I_ISPR is computed from the pending state.

#ifndef SIM_SOC_INTC_H
#define SIM_SOC_INTC_H

#include <functional>

#include "soc/registers.h"

namespace sim {

class Intc final : public MappedDevice {
public:
    // I_ISPR and F_ISPR, I_ISPC and F_ISPC: a bank of two (IRQ, FIQ) each.
    enum Reg : unsigned {
        INTCON,
        INTPND,
        INTMOD,
        INTMSK,
        I_PSLV,
        I_PMST,
        I_CSLV,
        I_CMST,
        ISPR,
        ISPC
    };
    enum Line : unsigned { Irq, Fiq };

    explicit Intc(GuestErrorFn error);

    void reset() override;

    void pulse(Source source);
    void set_level(Source source, bool active);

    bool irq() const { return irq_; }
    bool fiq() const { return fiq_; }

    // irq() or fiq() changed.
    std::function<void()> on_lines_changed;

private:
    void write_register(unsigned id, unsigned n, uint32_t value) override;
    void update_irq();
    uint32_t highest_priority(uint32_t candidates) const;
    void rotate_after_service(unsigned source);
    void check_priorities(const char* reg, uint32_t value, int fields);

    void inner_state(StateIo& io) override
    {
        io.field("level sources", levels_);
        io.field("irq", irq_);
        io.field("fiq", fiq_);
    }

    uint32_t levels_ = 0; // level sources now active
    bool irq_ = false, fiq_ = false;
};

} // namespace sim

#endif
