// I/O ports A-G of the S3C44B0X and the external interrupts EINT0-7 on port G.
//
// A pin is an output (its PDAT bit drives it), an input or a function pin; PDAT reads an output
// pin's latch and the level on any other pin. A pin's level is what a board device drives on
// it; an undriven pin reads 1 with its pull-up on (0 in PUPx, or a port without pull-ups), 0
// with it off (floating, modelled as low). Board devices drive their lines open-drain (low or
// released) through drive().
//
// EINTn watches port G pin n while its PCONG field selects the EINT function (11), with the
// trigger of its EXTINT field: 000 low level, 001 high level, 01x falling edge, 10x rising
// edge, 11x both edges. EINT0-3 are sources of their own; EINT4-7 set their EXTINTPND bit
// (write 1 to clear; a level still active sets it again) and request EINT4567 while any of
// those bits is set.
// Not modelled: the pins' electrical effect on the buses, port D/C function signals, SPUCR
// (stored only).

#ifndef SIM_SOC_PORTS_H
#define SIM_SOC_PORTS_H

#include <array>
#include <functional>

#include "soc/intc.h"

namespace sim {

enum class Port { A, B, C, D, E, F, G };
enum class Drive { Released, Low, High };

class Ports final : public MappedDevice {
public:
    // Ports A and B (control and data, stride 8) and the groups of ports C-G (control, data and
    // pull-ups, stride 12) are banks; their member n is port A + n, port C + n.
    enum Reg : unsigned { PCON_AB, PDAT_AB, PCON_CG, PDAT_CG, PUP_CG, SPUCR, EXTINT, EXTINTPND };

    Ports(Intc& intc, GuestErrorFn error);

    void reset() override; // the board's drives stay

    // A board device drives pin `pin` of `port`.
    void drive(Port port, int pin, Drive drive);
    bool level(Port port, int pin) const;
    bool is_output(Port port, int pin) const;

    // Some output pin may have changed level.
    std::function<void()> on_outputs_changed;

private:
    enum class Mode { Input, Output, Function };
    uint32_t register_value(unsigned id, unsigned n) const override;
    void write_register(unsigned id, unsigned n, uint32_t value) override;
    uint32_t con(Port port) const;
    uint32_t dat(Port port) const;
    uint32_t pup(Port port) const; // 0 for ports A and B, which have no pull-ups
    Mode mode(Port port, int pin) const;
    uint32_t read_dat(Port port) const;
    void update_eints();

    Intc& intc_;
    // The drives from the board, pin by pin, and the levels the EINT logic saw.
    void inner_state(StateIo& io) override
    {
        for (auto& port : drives_)
            for (Drive& d : port)
                io.choice("a pin drive", d, Drive::High);
        io.field("EINT levels", eint_levels_);
    }

    std::array<std::array<Drive, 16>, 7> drives_{};
    uint32_t eint_levels_ = 0xff; // port G pin levels as last seen by the EINT logic
};

} // namespace sim

#endif
