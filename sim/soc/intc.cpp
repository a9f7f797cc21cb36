#include "soc/intc.h"

namespace sim {

namespace {

constexpr const char* kBlock = "interrupt controller";
constexpr uint32_t kSources = 0x03ffffff;

// I_PSLV and I_CSLV hold one byte per slave unit (mGA in bits 31-24), 2 bits a source; I_PMST
// bits 12-8 are fixed (1) or rotating (0) for the master, mGA ... mGD, bits 7-0 the units'
// priorities (mGA in bits 7-6), as I_CMST bits 7-0.
constexpr const char* kPendingRegisters[] = {"I_ISPR", "F_ISPR"};
constexpr const char* kPendingClears[] = {"I_ISPC", "F_ISPC"};

using A = Access;
constexpr RegisterDef kMap[] = {
    // bit 2 non-vectored, bit 1 IRQ off, bit 0 FIQ off
    single(Intc::INTCON, "INTCON", 0x00, A::ReadWrite, 0x7, 0x7),
    single(Intc::INTPND, "INTPND", 0x04, A::ReadOnly),
    single(Intc::INTMOD, "INTMOD", 0x08, A::ReadWrite, 0, kSources), // 1 = FIQ
    // 1 = masked; bit 26 masks all
    single(Intc::INTMSK, "INTMSK", 0x0c, A::ReadWrite, 0x07ffffff, 0x07ffffff),
    single(Intc::I_PSLV, "I_PSLV", 0x10, A::ReadWrite, 0x1b1b1b1b),
    single(Intc::I_PMST, "I_PMST", 0x14, A::ReadWrite, 0x1f1b, 0x1fff),
    single(Intc::I_CSLV, "I_CSLV", 0x18, A::ReadOnly, 0x1b1b1b1b),
    single(Intc::I_CMST, "I_CMST", 0x1c, A::ReadOnly, 0x1b),
    // the IRQ source being served, the FIQ sources requesting
    bank(Intc::ISPR, kPendingRegisters, 0x20, 0x18, A::ReadOnly),
    // 1 clears a source's request
    bank(Intc::ISPC, kPendingClears, 0x24, 0x18, A::WriteOnly, 0, kSources),
};
static_assert(ids_in_order(kMap));

constexpr Field kGlobalMask{26, 1};           // INTMSK
constexpr Field kIrqOff{1, 1}, kFiqOff{0, 1}; // INTCON
constexpr Field kMasterFixedMode{12, 1};      // I_PMST
constexpr Field unit_fixed(int unit)          // I_PMST, mGA ... mGD
{
    return {11u - unsigned(unit), 1};
}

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

Intc::Intc(GuestErrorFn error) : MappedDevice(kBlock, kMap, std::move(error))
{
    reset();
}

void Intc::reset()
{
    MappedDevice::reset();
    levels_ = 0;
    update_irq();
}

void Intc::write_register(unsigned id, unsigned n, uint32_t value)
{
    switch (id) {
    case I_PSLV:
        check_priorities("I_PSLV", value, 4);
        reg(I_PSLV) = reg(I_CSLV) = value;
        break;
    case I_PMST:
        check_priorities("I_PMST", value & 0xff, 1);
        store(I_PMST, 0, value);
        reg(I_CMST) = value & 0xff;
        break;
    case ISPC: {
        // I_ISPC clears IRQ sources, F_ISPC FIQ sources; a level still active latches again.
        const uint32_t fiq_sources = reg(INTMOD);
        const uint32_t clear = value & kSources & (n == Irq ? ~fiq_sources : fiq_sources);
        for (unsigned s = 0; s < 26; ++s)
            if ((clear & reg(INTPND) & (1u << s)) && n == Irq)
                rotate_after_service(s);
        reg(INTPND) = (reg(INTPND) & ~clear) | levels_;
        break;
    }
    default:
        store(id, n, value);
        break;
    }
    update_irq();
}

void Intc::pulse(Source source)
{
    reg(INTPND) |= source_bit(source);
    update_irq();
}

void Intc::set_level(Source source, bool active)
{
    const uint32_t bit = source_bit(source);
    if (active) {
        levels_ |= bit;
        reg(INTPND) |= bit;
    } else {
        levels_ &= ~bit;
    }
    update_irq();
}

void Intc::update_irq()
{
    const uint32_t mask = reg(INTMSK);
    const uint32_t active = kGlobalMask.in(mask) ? 0 : reg(INTPND) & ~mask & kSources;
    reg(ISPR, Irq) = highest_priority(active & ~reg(INTMOD));
    reg(ISPR, Fiq) = active & reg(INTMOD);
    const bool irq = !kIrqOff.in(reg(INTCON)) && reg(ISPR, Irq) != 0;
    const bool fiq = !kFiqOff.in(reg(INTCON)) && reg(ISPR, Fiq) != 0;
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
            const unsigned field = slave_field(reg(I_CSLV), unit, slot);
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
        if (best_unit < 0 ||
            master_field(reg(I_CMST), unit) < master_field(reg(I_CMST), best_unit)) {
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
            const uint32_t pmst = reg(I_PMST);
            if (slot < 4 && !unit_fixed(unit).in(pmst)) {
                const int shift = 24 - 8 * unit;
                uint32_t& cslv = reg(I_CSLV);
                const uint32_t byte = make_last((cslv >> shift) & 0xff, slot);
                cslv = (cslv & ~(0xffu << shift)) | (byte << shift);
            }
            if (!kMasterFixedMode.in(pmst))
                reg(I_CMST) = make_last(reg(I_CMST) & 0xff, unit);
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
