#include "soc/watchdog.h"

namespace sim {

namespace {

// Offset  Register  Reset       Access
// 0x00    WTCON     0x00008021  R/W  15-8 prescaler, 5 enable, 4-3 divider, 2 interrupt, 0 reset
// 0x04    WTDAT     0x00008000  R/W  reload value
// 0x08    WTCNT     0x00008000  R/W  count
constexpr const char* kBlock = "watchdog";

} // namespace

Watchdog::Watchdog(Scheduler& scheduler, Intc& intc, std::function<void()> reset_chip,
                   GuestErrorFn error)
    : scheduler_(scheduler), intc_(intc), reset_chip_(std::move(reset_chip)),
      error_(std::move(error))
{
    reset();
}

void Watchdog::reset()
{
    wtcon_ = 0x8021;
    wtdat_ = 0x8000;
    restart(0x8000);
}

Cycle Watchdog::tick_cycles() const
{
    return Cycle((wtcon_ >> 8) + 1) * (16u << ((wtcon_ >> 3) & 3));
}

uint32_t Watchdog::count_now() const
{
    if (!running())
        return count_;
    const Cycle elapsed = (scheduler_.now() - base_) / tick_cycles();
    return elapsed >= count_ ? 0 : count_ - uint32_t(elapsed);
}

Cycle Watchdog::next_visible_change() const
{
    if (!running() || count_now() == 0)
        return NEVER;
    const Cycle tick = tick_cycles();
    return base_ + ((scheduler_.now() - base_) / tick + 1) * tick;
}

void Watchdog::restart(uint32_t count)
{
    scheduler_.cancel(event_);
    event_ = 0;
    count_ = count;
    base_ = scheduler_.now();
    if (running())
        event_ =
            scheduler_.at(base_ + Cycle(count ? count : 1) * tick_cycles(), [this] { expire(); });
}

void Watchdog::expire()
{
    event_ = 0;
    restart(wtdat_);
    if (wtcon_ & 0x4)
        intc_.pulse(Source::Wdt);
    if ((wtcon_ & 0x1) && reset_chip_)
        reset_chip_();
}

uint32_t Watchdog::read(uint32_t offset, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return 0;
    switch (offset) {
    case 0x00:
        return wtcon_;
    case 0x04:
        return wtdat_;
    case 0x08:
        return count_now();
    default:
        report_unknown(error_, kBlock, offset, false);
        return 0;
    }
}

void Watchdog::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return;
    switch (offset) {
    case 0x00: {
        const uint32_t count = count_now();
        wtcon_ = value & 0xff3d;
        restart(count);
        return;
    }
    case 0x04:
        wtdat_ = value & 0xffff;
        return;
    case 0x08:
        restart(value & 0xffff);
        return;
    default:
        report_unknown(error_, kBlock, offset, true);
        return;
    }
}

void Watchdog::save(StateWriter& out) const
{
    out.begin_part(kBlock, 1);
    out.u32(wtcon_);
    out.u32(wtdat_);
    out.u32(count_);
    out.u64(base_);
    scheduler_.save_event(out, event_);
    out.end_part();
}

void Watchdog::restore(StateReader& outer)
{
    StateReader in = outer.part(kBlock, 1);
    wtcon_ = in.u32();
    wtdat_ = in.u32() & 0xffff;
    count_ = in.u32() & 0xffff;
    base_ = in.u64();
    event_ = scheduler_.restore_event(in, [this] { expire(); });
    in.finish();
}

} // namespace sim
