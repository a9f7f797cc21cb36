#include "soc/ports.h"

namespace sim {

namespace {

// Offset  Register   Reset       Access  Pins
// 0x00    PCONA      0x000003ff  R/W     PA0-9, 1 bit a pin: 0 output, 1 function
// 0x04    PDATA      0           R/W
// 0x08    PCONB      0x000007ff  R/W     PB0-10, as port A
// 0x0c    PDATB      0           R/W
// 0x10    PCONC      0xaaaaaaaa  R/W     PC0-15, 2 bits a pin: 00 input, 01 output, 1x function
// 0x14    PDATC      0           R/W
// 0x18    PUPC       0           R/W     1 = pull-up off
// 0x1c    PCOND      0           R/W     PD0-7
// 0x20    PDATD      0           R/W
// 0x24    PUPD       0           R/W
// 0x28    PCONE      0           R/W     PE0-8
// 0x2c    PDATE      0           R/W
// 0x30    PUPE       0           R/W
// 0x34    PCONF      0           R/W     PF0-4 2 bits, PF5-8 3 bits: 000 input, 001 output
// 0x38    PDATF      0           R/W
// 0x3c    PUPF       0           R/W
// 0x40    PCONG      0           R/W     PG0-7, 11 = EINTn
// 0x44    PDATG      0           R/W
// 0x48    PUPG       0           R/W
// 0x4c    SPUCR      0x00000004  R/W
// 0x50    EXTINT     0           R/W     3 bits per EINTn at bit 4n
// 0x54    EXTINTPND  0           R/W1C   EINT4-7 in bits 0-3
constexpr const char* kBlock = "I/O ports";

struct PortLayout {
    uint32_t con, dat, pup; // offsets; pup 0 = none
    int pins;
    uint32_t con_reset, con_mask;
};
constexpr PortLayout kLayout[7] = {
    {0x00, 0x04, 0, 10, 0x3ff, 0x3ff},
    {0x08, 0x0c, 0, 11, 0x7ff, 0x7ff},
    {0x10, 0x14, 0x18, 16, 0xaaaaaaaa, 0xffffffff},
    {0x1c, 0x20, 0x24, 8, 0, 0xffff},
    {0x28, 0x2c, 0x30, 9, 0, 0x3ffff},
    {0x34, 0x38, 0x3c, 9, 0, 0x3fffff},
    {0x40, 0x44, 0x48, 8, 0, 0xffff},
};

constexpr uint32_t pin_mask(int pins)
{
    return (1u << pins) - 1;
}

constexpr Source kEintSource[4] = {Source::Eint0, Source::Eint1, Source::Eint2, Source::Eint3};

} // namespace

Ports::Ports(Intc& intc, GuestErrorFn error) : intc_(intc), error_(std::move(error))
{
    reset();
}

void Ports::reset()
{
    for (int p = 0; p < 7; ++p) {
        ports_[p].con = kLayout[p].con_reset;
        ports_[p].dat = 0;
        ports_[p].pup = 0;
    }
    spucr_ = 0x4;
    extint_ = 0;
    extintpnd_ = 0;
    intc_.set_level(Source::Eint4567, false);
    for (Source s : kEintSource)
        intc_.set_level(s, false);
    update_eints();
    if (on_outputs_changed)
        on_outputs_changed();
}

Ports::Mode Ports::mode(Port port, int pin) const
{
    const uint32_t con = ports_[static_cast<int>(port)].con;
    unsigned field;
    switch (port) {
    case Port::A:
    case Port::B:
        return (con >> pin) & 1 ? Mode::Function : Mode::Output;
    case Port::F:
        field = pin < 5 ? (con >> (2 * pin)) & 3 : (con >> (10 + 3 * (pin - 5))) & 7;
        break;
    default:
        field = (con >> (2 * pin)) & 3;
        break;
    }
    return field == 0 ? Mode::Input : field == 1 ? Mode::Output : Mode::Function;
}

bool Ports::is_output(Port port, int pin) const
{
    return mode(port, pin) == Mode::Output;
}

bool Ports::level(Port port, int pin) const
{
    const int p = static_cast<int>(port);
    const PortState& state = ports_[p];
    if (mode(port, pin) == Mode::Output)
        return (state.dat >> pin) & 1;
    switch (state.drive[pin]) {
    case Drive::Low:
        return false;
    case Drive::High:
        return true;
    case Drive::Released:
        break;
    }
    const bool has_pullups = kLayout[p].pup != 0;
    return !has_pullups || !((state.pup >> pin) & 1);
}

uint32_t Ports::read_dat(Port port) const
{
    uint32_t value = 0;
    for (int pin = 0; pin < kLayout[static_cast<int>(port)].pins; ++pin)
        value |= uint32_t(level(port, pin)) << pin;
    return value;
}

uint32_t Ports::read(uint32_t offset, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return 0;
    switch (offset) {
    case 0x4c:
        return spucr_;
    case 0x50:
        return extint_;
    case 0x54:
        return extintpnd_;
    default:
        break;
    }
    for (int p = 0; p < 7; ++p) {
        const PortLayout& layout = kLayout[p];
        if (offset == layout.con)
            return ports_[p].con;
        if (offset == layout.dat)
            return read_dat(static_cast<Port>(p));
        if (layout.pup && offset == layout.pup)
            return ports_[p].pup;
    }
    report_unknown(error_, kBlock, offset, false);
    return 0;
}

void Ports::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return;
    switch (offset) {
    case 0x4c:
        spucr_ = value & 0x7;
        return;
    case 0x50:
        extint_ = value & 0x77777777;
        update_eints();
        return;
    case 0x54:
        extintpnd_ &= ~(value & 0xf);
        update_eints();
        return;
    default:
        break;
    }
    for (int p = 0; p < 7; ++p) {
        const PortLayout& layout = kLayout[p];
        PortState& state = ports_[p];
        if (offset == layout.con)
            state.con = value & layout.con_mask;
        else if (offset == layout.dat)
            state.dat = value & pin_mask(layout.pins);
        else if (layout.pup && offset == layout.pup)
            state.pup = value & pin_mask(layout.pins);
        else
            continue;
        update_eints();
        if (on_outputs_changed)
            on_outputs_changed();
        return;
    }
    report_unknown(error_, kBlock, offset, true);
}

void Ports::drive(Port port, int pin, Drive drive)
{
    PortState& state = ports_[static_cast<int>(port)];
    if (state.drive[pin] == drive)
        return;
    state.drive[pin] = drive;
    if (port == Port::G)
        update_eints();
}

void Ports::update_eints()
{
    const uint32_t pcong = ports_[static_cast<int>(Port::G)].con;
    uint32_t levels = 0;
    for (int n = 0; n < 8; ++n) {
        const bool high = level(Port::G, n);
        levels |= uint32_t(high) << n;
        const bool was_high = (eint_levels_ >> n) & 1;
        const bool is_eint = ((pcong >> (2 * n)) & 3) == 3;
        bool level_active = false, edge = false;
        if (is_eint) {
            switch ((extint_ >> (4 * n)) & 7) {
            case 0:
                level_active = !high;
                break;
            case 1:
                level_active = high;
                break;
            case 2:
            case 3:
                edge = was_high && !high;
                break;
            case 4:
            case 5:
                edge = !was_high && high;
                break;
            default:
                edge = was_high != high;
                break;
            }
        }
        if (n < 4) {
            intc_.set_level(kEintSource[n], level_active);
            if (edge)
                intc_.pulse(kEintSource[n]);
        } else if (level_active || edge) {
            extintpnd_ |= 1u << (n - 4);
        }
    }
    eint_levels_ = levels;
    intc_.set_level(Source::Eint4567, extintpnd_ != 0);
}

} // namespace sim
