/*
 * Stores the clock registers, reports settings that the fixed 64 MHz board does not follow, and
 * keeps the core's idle state in the CLKCON bits themselves. A CLKCON write can set that state,
 * and wake() clears it, at once if a request is already waiting.
 */
#include "soc/clock_power.h"

#include "core/scheduler.h"

namespace sim {

namespace {

constexpr const char* kBlock = "clock and power";
constexpr uint64_t kCrystalHz = 8'000'000;

using A = Access;
constexpr RegisterDef kMap[] = {
    // 19-12 MDIV, 9-4 PDIV, 1-0 SDIV
    single(ClockPower::PLLCON, "PLLCON", 0x00, A::ReadWrite, 0x00038080, 0xff3f3),
    // 14-3 peripheral clocks, 2 IDLE, 1 SL_IDLE, 0 STOP
    single(ClockPower::CLKCON, "CLKCON", 0x04, A::ReadWrite, 0x00007ff8, 0x7fff),
    // 5 PLL off, 4 slow mode, 3-0 slow divider
    single(ClockPower::CLKSLOW, "CLKSLOW", 0x08, A::ReadWrite, 0x00000009, 0x3f),
    single(ClockPower::LOCKTIME, "LOCKTIME", 0x0c, A::ReadWrite, 0x00000fff, 0xfff),
};
static_assert(ids_in_order(kMap));

constexpr Field kMdiv{12, 8}, kPdiv{4, 6}, kSdiv{0, 2};
constexpr uint32_t kSlowMode = 1u << 4;

} // namespace

ClockPower::ClockPower(std::function<bool()> request, GuestErrorFn error)
    : MappedDevice(kBlock, kMap, std::move(error)), request_(std::move(request))
{
}

void ClockPower::write_register(unsigned id, unsigned n, uint32_t value)
{
    switch (id) {
    case PLLCON: {
        store(id, n, value);
        const uint64_t mdiv = kMdiv.of(value), pdiv = kPdiv.of(value), sdiv = kSdiv.of(value);
        // PLLCON 0x00038021 has MDIV 56, PDIV 2 and SDIV 1, so 64 * 8 MHz / (4 << 1) gives 64 MHz
        // and nothing is reported. The reset value 0x00038080 works out at 51.2 MHz, but only
        // writes are checked.
        const uint64_t hz = (mdiv + 8) * kCrystalHz / ((pdiv + 2) << sdiv);
        if (hz != MCLK_HZ)
            error_(std::string(kBlock) + ": PLLCON = " + hex(value) + " gives " +
                   std::to_string(hz) + " Hz; the virtual board runs at 64 MHz");
        break;
    }
    case CLKCON: {
        const bool was_idle = idle();
        store(id, n, value);
        // A request already waiting lets the core run on at once.
        if (idle() && request_())
            wake();
        // Compared after the possible wake(), so an idle state that is cancelled at once does not
        // call the hook.
        if (idle() != was_idle && on_idle_changed)
            on_idle_changed();
        break;
    }
    case CLKSLOW:
        // The report does not stop the write; the value is stored all the same.
        if (value & kSlowMode)
            error_(std::string(kBlock) + ": slow mode (CLKSLOW bit 4) is not modelled");
        store(id, n, value);
        break;
    default:
        store(id, n, value);
        break;
    }
}

} // namespace sim
