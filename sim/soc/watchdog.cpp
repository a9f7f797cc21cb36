/*
 * Models a countdown whose value is worked out on demand instead of being stepped. The stored
 * WTCNT is the count at base_, the time of the last restart; count_now() takes off the whole ticks
 * since then, and one scheduled event marks the end. restart() sets count, base and event
 * together, so a new count or a new WTCON has to go through it.
 */
#include "soc/watchdog.h"

namespace sim {

namespace {

constexpr const char* kBlock = "watchdog";

using A = Access;
constexpr RegisterDef kMap[] = {
    // 15-8 prescaler, 5 enable, 4-3 divider, 2 interrupt, 0 reset
    single(Watchdog::WTCON, "WTCON", 0x00, A::ReadWrite, 0x8021, 0xff3d),
    single(Watchdog::WTDAT, "WTDAT", 0x04, A::ReadWrite, 0x8000, 0xffff), // reload value
    // the count, from virtual time; stored: the count at the last restart
    single(Watchdog::WTCNT, "WTCNT", 0x08, A::ReadWrite, 0x8000, 0xffff),
};
static_assert(ids_in_order(kMap));

constexpr Field kPrescaler{8, 8}, kDivider{3, 2};
constexpr uint32_t kEnable = 1u << 5, kInterrupt = 1u << 2, kResetChip = 1u << 0;

} // namespace

Watchdog::Watchdog(Scheduler& scheduler, Intc& intc, std::function<void()> reset_chip,
                   GuestErrorFn error)
    : MappedDevice(kBlock, kMap, std::move(error)), scheduler_(scheduler), intc_(intc),
      reset_chip_(std::move(reset_chip)), expiry_(scheduler, "watchdog", [this] { expire(); })
{
    reset();
}

void Watchdog::reset()
{
    MappedDevice::reset();
    restart(reg(WTCNT));
}

bool Watchdog::running() const
{
    return reg(WTCON) & kEnable;
}

Cycle Watchdog::tick_cycles() const
{
    const uint32_t wtcon = reg(WTCON);
    // The reset value 0x8021 gives (128 + 1) * 16 = 2064 cycles a tick, so 0x8000 ticks last
    // 67,633,152 cycles.
    return Cycle(kPrescaler.of(wtcon) + 1) * (16u << kDivider.of(wtcon));
}

uint32_t Watchdog::count_now() const
{
    if (!running())
        return reg(WTCNT);
    const Cycle elapsed = (scheduler_.now() - base_) / tick_cycles();
    return elapsed >= reg(WTCNT) ? 0 : reg(WTCNT) - uint32_t(elapsed);
}

Cycle Watchdog::next_visible_change(Cycle after) const
{
    if (!running())
        return NEVER;
    const Cycle tick = tick_cycles();
    const Cycle ticks = (std::max(after, base_) - base_) / tick;
    // The first tick boundary later than the given time: 2.5 ticks after base_ gives base_ + 3
    // ticks.
    return ticks >= reg(WTCNT) ? NEVER : base_ + (ticks + 1) * tick;
}

void Watchdog::restart(uint32_t count)
{
    reg(WTCNT) = count;
    base_ = scheduler_.now();
    // A count of 0 still lasts one tick; otherwise a WTDAT of 0 would rearm the expiry for the
    // same instant without end.
    if (running())
        expiry_.at(base_ + Cycle(count ? count : 1) * tick_cycles());
    else
        expiry_.cancel();
}

void Watchdog::expire()
{
    restart(reg(WTDAT));
    if (reg(WTCON) & kInterrupt)
        intc_.pulse(Source::Wdt);
    if ((reg(WTCON) & kResetChip) && reset_chip_)
        reset_chip_();
}

uint32_t Watchdog::register_value(unsigned id, unsigned n) const
{
    return id == WTCNT ? count_now() : reg(id, n);
}

void Watchdog::write_register(unsigned id, unsigned n, uint32_t value)
{
    switch (id) {
    case WTCON: {
        // Taken before the store, because the ticks so far ran at the old prescaler and divider.
        const uint32_t count = count_now();
        store(id, n, value);
        restart(count);
        break;
    }
    case WTCNT:
        restart(value & kMap[WTCNT].writable);
        break;
    default:
        store(id, n, value);
        break;
    }
}

void Watchdog::inner_state(StateIo& io)
{
    io.field("count base", base_);
    io.check(base_ <= scheduler_.now(), "WTCNT set after the state's time");
}

} // namespace sim
