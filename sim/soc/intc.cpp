#include "soc/intc.h"

namespace sim {

namespace {

// Offset   Register  Reset       Access
// 0x00     INTCON    0x00000007  R/W  bit 2 non-vectored, bit 1 IRQ off, bit 0 FIQ off
// 0x04     INTPND    0x00000000  R
// 0x08     INTMOD    0x00000000  R/W  1 = FIQ
// 0x0c     INTMSK    0x07ffffff  R/W  1 = masked; bit 26 masks all
// 0x10     I_PSLV    0x1b1b1b1b  R/W  one byte per unit (mGA in bits 31-24), 2 bits a source
// 0x14     I_PMST    0x00001f1b  R/W  bits 12-8 fixed (1) or rotating (0): master, mGA..mGD;
//                                     bits 7-0 unit priorities, mGA in bits 7-6
// 0x18     I_CSLV    0x1b1b1b1b  R    current slave priorities
// 0x1c     I_CMST    0x0000001b  R    current master priorities
// 0x20     I_ISPR    0x00000000  R
// 0x24     I_ISPC    -           W    1 clears an IRQ source's request
// 0x38     F_ISPR    0x00000000  R
// 0x3c     F_ISPC    -           W    1 clears an FIQ source's request
constexpr const char* kBlock = "interrupt controller";
constexpr uint32_t kSources = 0x03ffffff;
constexpr uint32_t kGlobal = 1u << 26;

// Sources of the slave units in priority-slot order: four programmable, then the two fixed.
constexpr unsigned kUnit[4][6] = {
    {25, 24, 23, 22, 21, 20},
    {19, 18, 17, 16, 15, 14},
    {13, 12, 11, 10, 9, 8},
    {7, 6, 5, 4, 3, 2},
};
// The master's two fixed sources after the four units.
constexpr unsigned kMasterFixed[2] = {1, 0};

unsigned slave_field(uint32_t cslv, int unit, int slot)
{
    return (cslv >> (24 - 8 * unit + 6 - 2 * slot)) & 3;
}

unsigned master_field(uint32_t cmst, int unit)
{
    return (cmst >> (6 - 2 * unit)) & 3;
}

// The 2-bit field of `slot` becomes 3 (last), the fields behind it move up one place.
uint32_t make_last(uint32_t byte, int slot)
{
    const unsigned served = (byte >> (6 - 2 * slot)) & 3;
    uint32_t result = 0;
    for (int k = 0; k < 4; ++k) {
        unsigned field = (byte >> (6 - 2 * k)) & 3;
        if (k == slot)
            field = 3;
        else if (field > served)
            field -= 1;
        result |= field << (6 - 2 * k);
    }
    return result;
}

} // namespace

Intc::Intc(GuestErrorFn error) : error_(std::move(error))
{
    reset();
}

void Intc::reset()
{
    intcon_ = 0x7;
    pending_ = 0;
    levels_ = 0;
    intmod_ = 0;
    intmsk_ = 0x07ffffff;
    pslv_ = cslv_ = 0x1b1b1b1b;
    pmst_ = 0x1f1b;
    cmst_ = 0x1b;
    update_irq();
}

uint32_t Intc::read(uint32_t offset, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return 0;
    switch (offset) {
    case 0x00:
        return intcon_;
    case 0x04:
        return pending_;
    case 0x08:
        return intmod_;
    case 0x0c:
        return intmsk_;
    case 0x10:
        return pslv_;
    case 0x14:
        return pmst_;
    case 0x18:
        return cslv_;
    case 0x1c:
        return cmst_;
    case 0x20:
        return ispr_;
    case 0x24:
        report_write_only(error_, kBlock, "I_ISPC");
        return 0;
    case 0x38:
        return fispr_;
    case 0x3c:
        report_write_only(error_, kBlock, "F_ISPC");
        return 0;
    default:
        report_unknown(error_, kBlock, offset, false);
        return 0;
    }
}

void Intc::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return;
    switch (offset) {
    case 0x00:
        intcon_ = value & 0x7;
        break;
    case 0x04:
        report_read_only(error_, kBlock, "INTPND");
        return;
    case 0x08:
        intmod_ = value & kSources;
        break;
    case 0x0c:
        intmsk_ = value & (kSources | kGlobal);
        break;
    case 0x10:
        check_priorities("I_PSLV", value, 4);
        pslv_ = cslv_ = value;
        break;
    case 0x14:
        check_priorities("I_PMST", value & 0xff, 1);
        pmst_ = value & 0x1fff;
        cmst_ = value & 0xff;
        break;
    case 0x18:
        report_read_only(error_, kBlock, "I_CSLV");
        return;
    case 0x1c:
        report_read_only(error_, kBlock, "I_CMST");
        return;
    case 0x20:
        report_read_only(error_, kBlock, "I_ISPR");
        return;
    case 0x24:
    case 0x3c: {
        // I_ISPC clears IRQ sources, F_ISPC FIQ sources; a level still active latches again.
        const uint32_t clear = value & kSources & (offset == 0x24 ? ~intmod_ : intmod_);
        for (unsigned s = 0; s < 26; ++s)
            if ((clear & pending_ & (1u << s)) && offset == 0x24)
                rotate_after_service(s);
        pending_ = (pending_ & ~clear) | levels_;
        break;
    }
    case 0x38:
        report_read_only(error_, kBlock, "F_ISPR");
        return;
    default:
        report_unknown(error_, kBlock, offset, true);
        return;
    }
    update_irq();
}

void Intc::pulse(Source source)
{
    pending_ |= source_bit(source);
    update_irq();
}

void Intc::set_level(Source source, bool active)
{
    const uint32_t bit = source_bit(source);
    if (active) {
        levels_ |= bit;
        pending_ |= bit;
    } else {
        levels_ &= ~bit;
    }
    update_irq();
}

void Intc::update_irq()
{
    const uint32_t active = (intmsk_ & kGlobal) ? 0 : pending_ & ~intmsk_ & kSources;
    ispr_ = highest_priority(active & ~intmod_);
    fispr_ = active & intmod_;
    const bool irq = !(intcon_ & 0x2) && ispr_ != 0;
    const bool fiq = !(intcon_ & 0x1) && fispr_ != 0;
    if (irq != irq_ || fiq != fiq_) {
        irq_ = irq;
        fiq_ = fiq;
        if (on_lines_changed)
            on_lines_changed();
    }
}

uint32_t Intc::highest_priority(uint32_t candidates) const
{
    if (candidates == 0)
        return 0;
    int best_unit = -1;
    unsigned best_source = 0;
    for (int unit = 0; unit < 4; ++unit) {
        // The unit's winner: the programmable source with the smallest field, ties to the
        // earlier slot, else the first fixed one.
        int winner = -1;
        unsigned winner_field = 4;
        for (int slot = 0; slot < 4; ++slot) {
            const unsigned field = slave_field(cslv_, unit, slot);
            if ((candidates & (1u << kUnit[unit][slot])) && field < winner_field) {
                winner = slot;
                winner_field = field;
            }
        }
        for (int slot = 4; slot < 6 && winner < 0; ++slot)
            if (candidates & (1u << kUnit[unit][slot]))
                winner = slot;
        if (winner < 0)
            continue;
        if (best_unit < 0 || master_field(cmst_, unit) < master_field(cmst_, best_unit)) {
            best_unit = unit;
            best_source = kUnit[unit][winner];
        }
    }
    if (best_unit >= 0)
        return 1u << best_source;
    for (unsigned source : kMasterFixed)
        if (candidates & (1u << source))
            return 1u << source;
    return 0;
}

void Intc::rotate_after_service(unsigned source)
{
    for (int unit = 0; unit < 4; ++unit) {
        for (int slot = 0; slot < 6; ++slot) {
            if (kUnit[unit][slot] != source)
                continue;
            const bool unit_fixed = pmst_ & (1u << (11 - unit));
            if (slot < 4 && !unit_fixed) {
                const int shift = 24 - 8 * unit;
                const uint32_t byte = make_last((cslv_ >> shift) & 0xff, slot);
                cslv_ = (cslv_ & ~(0xffu << shift)) | (byte << shift);
            }
            if (!(pmst_ & (1u << 12)))
                cmst_ = make_last(cmst_ & 0xff, unit);
            return;
        }
    }
}

void Intc::check_priorities(const char* reg, uint32_t value, int fields)
{
    for (int byte = 0; byte < fields; ++byte) {
        unsigned seen = 0;
        for (int slot = 0; slot < 4; ++slot)
            seen |= 1u << ((value >> (8 * byte + 2 * slot)) & 3);
        if (seen != 0xf)
            error_(std::string(kBlock) + ": " + reg + " = " + hex(value) +
                   " gives two sources of a unit the same priority");
    }
}

} // namespace sim
