#include "soc/clock_power.h"

#include "core/scheduler.h"

namespace sim {

namespace {

// Offset  Register  Reset       Access
// 0x00    PLLCON    0x00038080  R/W  19-12 MDIV, 9-4 PDIV, 1-0 SDIV
// 0x04    CLKCON    0x00007ff8  R/W  14-3 peripheral clocks, 2 IDLE, 1 SL_IDLE, 0 STOP
// 0x08    CLKSLOW   0x00000009  R/W  5 PLL off, 4 slow mode, 3-0 slow divider
// 0x0c    LOCKTIME  0x00000fff  R/W  12 bits
constexpr const char* kBlock = "clock and power";
constexpr uint64_t kCrystalHz = 8'000'000;

} // namespace

ClockPower::ClockPower(std::function<bool()> request, GuestErrorFn error)
    : request_(std::move(request)), error_(std::move(error))
{
    reset();
}

void ClockPower::reset()
{
    pllcon_ = 0x38080;
    clkcon_ = 0x7ff8;
    clkslow_ = 0x9;
    locktime_ = 0xfff;
}

uint32_t ClockPower::read(uint32_t offset, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return 0;
    switch (offset) {
    case 0x00:
        return pllcon_;
    case 0x04:
        return clkcon_;
    case 0x08:
        return clkslow_;
    case 0x0c:
        return locktime_;
    default:
        report_unknown(error_, kBlock, offset, false);
        return 0;
    }
}

void ClockPower::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return;
    switch (offset) {
    case 0x00: {
        pllcon_ = value & 0xff3f3;
        const uint64_t mdiv = (value >> 12) & 0xff, pdiv = (value >> 4) & 0x3f, sdiv = value & 3;
        const uint64_t hz = (mdiv + 8) * kCrystalHz / ((pdiv + 2) << sdiv);
        if (hz != MCLK_HZ)
            error_(std::string(kBlock) + ": PLLCON = " + hex(value) + " gives " +
                   std::to_string(hz) + " Hz; the virtual board runs at 64 MHz");
        return;
    }
    case 0x04: {
        const bool was_idle = idle();
        clkcon_ = value & 0x7fff;
        // A request already waiting lets the core run on at once.
        if (idle() && request_())
            wake();
        if (idle() != was_idle && on_idle_changed)
            on_idle_changed();
        return;
    }
    case 0x08:
        if (value & 0x10)
            error_(std::string(kBlock) + ": slow mode (CLKSLOW bit 4) is not modelled");
        clkslow_ = value & 0x3f;
        return;
    case 0x0c:
        locktime_ = value & 0xfff;
        return;
    default:
        report_unknown(error_, kBlock, offset, true);
        return;
    }
}

void ClockPower::save(StateWriter& out) const
{
    out.begin_part(kBlock, 1);
    for (uint32_t v : {pllcon_, clkcon_, clkslow_, locktime_})
        out.u32(v);
    out.end_part();
}

void ClockPower::restore(StateReader& outer)
{
    StateReader in = outer.part(kBlock, 1);
    for (uint32_t* v : {&pllcon_, &clkcon_, &clkslow_, &locktime_})
        *v = in.u32();
    in.finish();
}

} // namespace sim
