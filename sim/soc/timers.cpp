#include "soc/timers.h"

#include <algorithm>

namespace sim {

namespace {

// Offset  Register  Reset  Access
// 0x00    TCFG0     0      R/W  prescalers 0-1 (7-0), 2-3 (15-8), 4-5 (23-16); dead zone 31-24
// 0x04    TCFG1     0      R/W  divider of timer n in bits 4n+3..4n; DMA 27-24
// 0x08    TCON      0      R/W  timer 0 bits 4-0, timers 1-4 bits 11-8 ... 23-20, timer 5 26-24
// 0x0c    TCNTB0    0      R/W  then TCMPB0 (0x10) and TCNTO0 (0x14, R); timer n at 0x0c + 12n
// ...
// 0x3c    TCNTB4    0      R/W  TCMPB4 0x40, TCNTO4 0x44 (R)
// 0x48    TCNTB5    0      R/W  TCNTO5 0x4c (R); timer 5 has no compare buffer
constexpr const char* kBlock = "timers";

constexpr unsigned kStartBit[6] = {0, 8, 12, 16, 20, 24};
constexpr unsigned kAutoReloadBit[6] = {3, 11, 15, 19, 23, 26};
constexpr Source kSource[6] = {Source::Timer0, Source::Timer1, Source::Timer2,
                               Source::Timer3, Source::Timer4, Source::Timer5};
constexpr const char* kCountObservation[6] = {"TCNTO0", "TCNTO1", "TCNTO2",
                                              "TCNTO3", "TCNTO4", "TCNTO5"};

// The register of timer n at `offset`: 0 count buffer, 1 compare buffer, 2 count observation;
// -1 for none.
int timer_register(uint32_t offset, int& n)
{
    if (offset >= 0x48 && offset <= 0x4c) {
        n = 5;
        return offset == 0x48 ? 0 : 2;
    }
    if (offset < 0x0c || offset > 0x44)
        return -1;
    n = (offset - 0x0c) / 12;
    return (offset - 0x0c) % 12 / 4;
}

} // namespace

Timers::Timers(Scheduler& scheduler, Intc& intc, GuestErrorFn error)
    : scheduler_(scheduler), intc_(intc), error_(std::move(error))
{
    reset();
}

void Timers::reset()
{
    for (Timer& t : timers_)
        scheduler_.cancel(t.event);
    timers_ = {};
    tcfg0_ = tcfg1_ = tcon_ = 0;
    clocks_changed();
}

Cycle Timers::tick_cycles(int n) const
{
    const uint32_t prescaler = (tcfg0_ >> (8 * (n / 2))) & 0xff;
    const uint32_t mux = (tcfg1_ >> (4 * n)) & 0xf;
    if (mux >= 4)
        return n >= 4 ? 0 : (prescaler + 1) * 32;
    return Cycle(prescaler + 1) << (mux + 1);
}

bool Timers::auto_reload(int n) const
{
    return (tcon_ >> kAutoReloadBit[n]) & 1;
}

uint32_t Timers::count_now(int n) const
{
    const Timer& t = timers_[n];
    if (t.phase != Phase::Counting || t.tick == 0)
        return t.count;
    const Cycle elapsed = (scheduler_.now() - t.base) / t.tick;
    return elapsed >= t.count ? 0 : t.count - uint32_t(elapsed);
}

Cycle Timers::next_visible_change() const
{
    Cycle next = NEVER;
    for (const Timer& t : timers_) {
        if (t.phase != Phase::Counting || t.tick == 0 || t.count == 0)
            continue;
        const Cycle elapsed = (scheduler_.now() - t.base) / t.tick;
        if (elapsed < t.count)
            next = std::min(next, t.base + (elapsed + 1) * t.tick);
    }
    return next;
}

uint32_t Timers::read(uint32_t offset, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return 0;
    switch (offset) {
    case 0x00:
        return tcfg0_;
    case 0x04:
        return tcfg1_;
    case 0x08:
        return tcon_;
    default:
        break;
    }
    int n = 0;
    switch (timer_register(offset, n)) {
    case 0:
        return timers_[n].tcntb;
    case 1:
        return timers_[n].tcmpb;
    case 2:
        return count_now(n);
    default:
        report_unknown(error_, kBlock, offset, false);
        return 0;
    }
}

void Timers::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return;
    switch (offset) {
    case 0x00:
        tcfg0_ = value;
        clocks_changed();
        return;
    case 0x04:
        tcfg1_ = value & 0x0fffffff;
        clocks_changed();
        return;
    case 0x08:
        apply_control(value & 0x07ffff1f);
        return;
    default:
        break;
    }
    int n = 0;
    switch (timer_register(offset, n)) {
    case 0:
        timers_[n].tcntb = value & 0xffff;
        return;
    case 1:
        timers_[n].tcmpb = value & 0xffff;
        return;
    case 2:
        report_read_only(error_, kBlock, kCountObservation[n]);
        return;
    default:
        report_unknown(error_, kBlock, offset, true);
        return;
    }
}

void Timers::apply_control(uint32_t tcon)
{
    tcon_ = tcon;
    for (int n = 0; n < 6; ++n) {
        Timer& t = timers_[n];
        const bool start = (tcon >> kStartBit[n]) & 1;
        const bool update = (tcon >> (kStartBit[n] + 1)) & 1;
        if (update) {
            t.count = t.tcntb;
            t.tcmp = t.tcmpb;
            t.phase = Phase::Stopped;
        } else if (start && t.phase == Phase::Stopped) {
            if (t.tick == 0)
                error_(std::string(kBlock) + ": timer " + std::to_string(n) +
                       " started on the external clock, which is not wired");
            t.phase = Phase::Counting;
            t.base = scheduler_.now();
        } else if (!start && t.phase != Phase::Stopped) {
            t.count = count_now(n);
            t.phase = Phase::Stopped;
        } else {
            continue;
        }
        schedule(n);
    }
}

void Timers::clocks_changed()
{
    for (int n = 0; n < 6; ++n) {
        Timer& t = timers_[n];
        const Cycle tick = tick_cycles(n);
        if (tick == t.tick)
            continue;
        if (t.phase == Phase::Counting)
            t.count = count_now(n);
        if (t.phase == Phase::Counting || t.phase == Phase::AwaitReload)
            t.base = scheduler_.now();
        t.tick = tick;
        schedule(n);
    }
}

void Timers::schedule(int n)
{
    Timer& t = timers_[n];
    scheduler_.cancel(t.event);
    t.event = 0;
    if (t.tick == 0)
        return;
    if (t.phase == Phase::Counting)
        t.event = scheduler_.at(t.base + std::max<uint32_t>(t.count, 1) * t.tick,
                                [this, n] { underflow(n); });
    else if (t.phase == Phase::AwaitReload)
        t.event = scheduler_.at(t.base + t.tick, [this, n] { reload(n); });
}

void Timers::underflow(int n)
{
    Timer& t = timers_[n];
    t.event = 0;
    t.count = 0;
    t.base = scheduler_.now();
    t.phase = auto_reload(n) ? Phase::AwaitReload : Phase::Done;
    schedule(n);
    intc_.pulse(kSource[n]);
}

void Timers::reload(int n)
{
    Timer& t = timers_[n];
    t.event = 0;
    t.count = t.tcntb;
    t.tcmp = t.tcmpb;
    t.base = scheduler_.now();
    if (t.count == 0) {
        // A zero count reaches 0 at once: a request at every tick.
        schedule(n);
        intc_.pulse(kSource[n]);
        return;
    }
    t.phase = Phase::Counting;
    schedule(n);
}

} // namespace sim
