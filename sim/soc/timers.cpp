/*
 * Models six down-counters without an event per tick: each timer keeps the count it had at a base
 * time and its tick length, and count_at derives the present value from the clock. Writes to TCON
 * and the clock registers fold elapsed ticks into the count, move the base and call schedule,
 * which places the timer's single event. That event leads to underflow when the count runs out and
 * to reload a tick later. A change of phase, count, base or tick needs schedule after it, or the
 * event fires at a stale time.
 */
#include "soc/timers.h"

#include <algorithm>

namespace sim {

namespace {

constexpr const char* kBlock = "timers";

// Timer n's count buffer, compare buffer and count observation at 0x0c + 12n; timer 5 has no
// compare buffer, its observation register takes that place.
constexpr const char* kCountBuffers[] = {"TCNTB0", "TCNTB1", "TCNTB2",
                                         "TCNTB3", "TCNTB4", "TCNTB5"};
constexpr const char* kCompareBuffers[] = {"TCMPB0", "TCMPB1", "TCMPB2", "TCMPB3", "TCMPB4"};
constexpr const char* kCountObservations[] = {"TCNTO0", "TCNTO1", "TCNTO2", "TCNTO3", "TCNTO4"};

using A = Access;
constexpr RegisterDef kMap[] = {
    single(Timers::TCFG0, "TCFG0", 0x00, A::ReadWrite),
    single(Timers::TCFG1, "TCFG1", 0x04, A::ReadWrite, 0, 0x0fffffff),
    single(Timers::TCON, "TCON", 0x08, A::ReadWrite, 0, 0x07ffff1f),
    bank(Timers::TCNTB, kCountBuffers, 0x0c, 12, A::ReadWrite, 0, 0xffff),
    bank(Timers::TCMPB, kCompareBuffers, 0x10, 12, A::ReadWrite, 0, 0xffff),
    bank(Timers::TCNTO, kCountObservations, 0x14, 12, A::ReadOnly),
    single(Timers::TCNTO5, "TCNTO5", 0x4c, A::ReadOnly),
};
static_assert(ids_in_order(kMap));

// TCFG0: the prescaler of timers 0-1, 2-3 and 4-5 (dead zone in bits 31-24, not modelled).
constexpr Field prescaler(int n)
{
    // Timers share a prescaler in pairs: timer 5 gives 5 / 2 = 2, so bits 23-16.
    return {8u * unsigned(n / 2), 8};
}
// TCFG1: timer n's divider (1/2, 1/4, 1/8, 1/16, then 1/32 or, for timers 4 and 5, the
// external clock); DMA in bits 27-24, not modelled.
constexpr Field divider(int n)
{
    return {4u * unsigned(n), 4};
}
// TCON: timer 0 in bits 4-0 (start, manual update, inverter, auto-reload, dead zone), timers
// 1-4 in four bits each from bit 8 (start, manual update, inverter, auto-reload), timer 5 in
// bits 26-24 (start, manual update, auto-reload).
constexpr unsigned kStartBit[6] = {0, 8, 12, 16, 20, 24};
constexpr Field tcon_start(int n)
{
    return {kStartBit[n], 1};
}
constexpr Field tcon_update(int n)
{
    return {kStartBit[n] + 1, 1};
}
constexpr Field tcon_reload(int n)
{
    // Timer 5 has no inverter bit, so its auto-reload sits two bits above start instead of three.
    return {n == 5 ? 26u : kStartBit[n] + 3, 1};
}

constexpr Source kSource[6] = {Source::Timer0, Source::Timer1, Source::Timer2,
                               Source::Timer3, Source::Timer4, Source::Timer5};

// The longest tick: prescaler 255 and the divider's 1/32.
constexpr Cycle kLongestTick = 256 * 32;

} // namespace

Timers::Timers(Scheduler& scheduler, Intc& intc, GuestErrorFn error)
    : MappedDevice(kBlock, kMap, std::move(error)), scheduler_(scheduler), intc_(intc)
{
    // One event serves both waits of a timer, so the callback looks at the phase at firing time to
    // tell a reload from an underflow. The events must exist before reset(), which cancels them.
    for (int n = 0; n < 6; ++n)
        events_[n] = std::make_unique<Event>(scheduler, "timer " + std::to_string(n), [this, n] {
            if (timers_[n].phase == Phase::AwaitReload)
                reload(n);
            else
                underflow(n);
        });
    reset();
}

void Timers::reset()
{
    for (const auto& event : events_)
        event->cancel();
    timers_ = {};
    MappedDevice::reset();
    // The cleared timers have tick 0, so this gives each one its tick from the reset clock
    // registers: with both at 0, that is 1 << 1 = 2 cycles.
    clocks_changed();
}

// Returns 0 for a timer on the external clock, which the other methods take as "does not count".
// Otherwise selectors 0-3 shift by one more than their value: prescaler 255 with selector 3 gives
// 256 << 4 = 4096 cycles.
Cycle Timers::tick_cycles(int n) const
{
    const uint32_t scale = prescaler(n).of(reg(TCFG0)) + 1;
    const uint32_t mux = divider(n).of(reg(TCFG1));
    if (mux >= 4)
        return n >= 4 ? 0 : scale * 32;
    return Cycle(scale) << (mux + 1);
}

bool Timers::auto_reload(int n) const
{
    return tcon_reload(n).in(reg(TCON));
}

uint32_t Timers::count_at(int n, Cycle when) const
{
    const Timer& t = timers_[n];
    if (t.phase != Phase::Counting || t.tick == 0)
        return t.count;
    // Whole ticks only: with count 5, base 100 and tick 4, cycle 111 is 2 ticks on and reads 3.
    // Past the last tick the result is held at 0 rather than wrapping.
    const Cycle elapsed = (when - t.base) / t.tick;
    return elapsed >= t.count ? 0 : t.count - uint32_t(elapsed);
}

uint32_t Timers::count_now(int n) const
{
    return count_at(n, scheduler_.now());
}

// With count 5, base 100 and tick 4, asking after cycle 111 gives 112. The step to 0 is the last
// one reported; the later reload comes from an event.
Cycle Timers::next_change(int n, Cycle after) const
{
    const Timer& t = timers_[n];
    if (t.phase != Phase::Counting || t.tick == 0 || t.count == 0)
        return NEVER;
    const Cycle elapsed = (std::max(after, t.base) - t.base) / t.tick;
    return elapsed < t.count ? t.base + (elapsed + 1) * t.tick : NEVER;
}

Cycle Timers::next_outside(int n, Cycle after, uint32_t lo, uint32_t hi) const
{
    const Timer& t = timers_[n];
    if (t.phase != Phase::Counting || t.tick == 0)
        return t.count >= lo && t.count <= hi ? NEVER : after;
    if (after < t.base)
        return after; // started since: what it read before is not known here
    const uint32_t count = count_at(n, after);
    // A count that is inside the range now can leave it only downwards, so hi needs no further
    // look. With count 5 and lo 3, the third tick is the first to read 2.
    if (count < lo || count > hi)
        return after;
    // Below lo from tick count - lo + 1 on; from 0 only an event (a reload) moves it.
    return lo == 0 ? NEVER : t.base + Cycle(t.count - lo + 1) * t.tick;
}

Cycle Timers::next_visible_change(Cycle after) const
{
    Cycle next = NEVER;
    for (int n = 0; n < 6; ++n)
        next = std::min(next, next_change(n, after));
    return next;
}

Cycle Timers::next_visible_change_outside(Cycle after, uint32_t offset, uint32_t lo,
                                          uint32_t hi) const
{
    // The register being watched may change freely within [lo, hi]; for the other timers any
    // change still ends the wait.
    const int counted = counter_at(offset);
    Cycle next = NEVER;
    for (int n = 0; n < 6; ++n)
        next = std::min(next, n == counted ? next_outside(n, after, lo, hi) : next_change(n, after));
    return next;
}

int Timers::counter_at(uint32_t offset) const
{
    if (offset == offset_of(TCNTO5))
        return 5;
    for (int n = 0; n < 5; ++n)
        if (offset == offset_of(TCNTO, unsigned(n)))
            return n;
    return -1;
}

uint32_t Timers::register_value(unsigned id, unsigned n) const
{
    switch (id) {
    case TCNTO:
        return count_now(int(n));
    case TCNTO5:
        return count_now(5);
    default:
        return reg(id, n);
    }
}

void Timers::write_register(unsigned id, unsigned n, uint32_t value)
{
    // The reactions below read the registers back, so the value is stored first. New count and
    // compare buffers leave a running counter alone until load_buffers copies them.
    store(id, n, value);
    switch (id) {
    case TCFG0:
    case TCFG1:
        clocks_changed();
        break;
    case TCON:
        apply_control(reg(TCON));
        break;
    default:
        break;
    }
}

void Timers::load_buffers(int n)
{
    timers_[n].count = reg(TCNTB, n);
    timers_[n].tcmp = n < 5 ? reg(TCMPB, n) : 0;
}

void Timers::apply_control(uint32_t tcon)
{
    for (int n = 0; n < 6; ++n) {
        Timer& t = timers_[n];
        const bool started = tcon_start(n).in(tcon);
        // Manual update wins over start: while its bit is set, each TCON write loads the buffers
        // again and holds the timer stopped, whatever the start bit says.
        if (tcon_update(n).in(tcon)) {
            load_buffers(n);
            t.phase = Phase::Stopped;
        } else if (started && t.phase == Phase::Stopped) {
            if (t.tick == 0)
                error_(std::string(kBlock) + ": timer " + std::to_string(n) +
                       " started on the external clock, which is not wired");
            t.phase = Phase::Counting;
            t.base = scheduler_.now();
        } else if (!started && t.phase != Phase::Stopped) {
            // Taken before the phase changes, as count_at stops deriving the count once the timer
            // is not counting. The part of a tick already run is dropped. A one-shot timer that is
            // done also passes here, and needs this clearing of start before it can run again.
            t.count = count_now(n);
            t.phase = Phase::Stopped;
        } else {
            // Nothing changed for this timer, so its base stays put and a TCON write meant for
            // another timer does not disturb its timing.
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
        // Must use the old tick, so it comes before the new one is stored. With count 10, tick 4
        // and base 0, a change at cycle 9 leaves count 8 and base 9.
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
    const Timer& t = timers_[n];
    Event& event = *events_[n];
    // A count of 0 still takes one tick to expire, hence the minimum of 1.
    if (t.tick != 0 && t.phase == Phase::Counting)
        event.at(t.base + std::max<uint32_t>(t.count, 1) * t.tick);
    else if (t.tick != 0 && t.phase == Phase::AwaitReload)
        event.at(t.base + t.tick);
    else
        event.cancel();
}

void Timers::underflow(int n)
{
    Timer& t = timers_[n];
    t.count = 0;
    t.base = scheduler_.now();
    // Set before schedule, which chooses the next event by phase: one more tick up to the reload,
    // or none for a one-shot.
    t.phase = auto_reload(n) ? Phase::AwaitReload : Phase::Done;
    schedule(n);
    intc_.pulse(kSource[n]);
}

// Starts the next period one tick after the count reached 0. With TCNTB 3 the count expires 3
// ticks after a load and the next load follows at tick 4.
void Timers::reload(int n)
{
    Timer& t = timers_[n];
    load_buffers(n);
    t.base = scheduler_.now();
    // The phase stays AwaitReload here, so the next event comes back to this method and reads the
    // buffer again.
    if (t.count == 0) {
        // A zero count reaches 0 at once: a request at every tick.
        schedule(n);
        intc_.pulse(kSource[n]);
        return;
    }
    t.phase = Phase::Counting;
    schedule(n);
}

void Timers::inner_state(StateIo& io)
{
    for (Timer& t : timers_) {
        io.field("compare buffer", t.tcmp, 0xffff);
        io.field("count", t.count, 0xffff);
        io.field("base", t.base);
        io.field("tick", t.tick);
        // count_at subtracts base from the current time, so a restored base may not lie ahead of
        // it.
        io.check(t.base <= scheduler_.now(), "a timer started after the state's time");
        io.check(t.tick <= kLongestTick, "a timer's tick longer than its prescaler and divider make");
        io.choice("a timer phase", t.phase, Phase::Done);
    }
}

} // namespace sim
