/*
 * Drives the two buttons' contact lines through line_, with optional contact bounce. set() gives
 * the line its new level at once; with bounce on, chatter() then schedules flip(), and flip()
 * calls chatter() again until the flips run out. Each button has at most one pending event, held
 * in event_, where 0 means none.
 */
#include "board/push_buttons.h"

namespace sim {

namespace {

// Even, so that the last flip lands on the button's own level: a press goes low at once, then
// high, low, high, low.
constexpr int kFlips = 4;
constexpr Cycle kMinInterval = cycles_from_us(100), kMaxInterval = cycles_from_us(1000);

} // namespace

PushButtons::PushButtons(Scheduler& scheduler, std::function<void(int, bool)> line)
    : scheduler_(scheduler), line_(std::move(line))
{
}

void PushButtons::set(int button, bool down)
{
    if (down_[button] == down)
        return;
    down_[button] = down;
    // A flip left over from the previous change would put the line back to an old level.
    scheduler_.cancel(event_[button]);
    event_[button] = 0;
    line_(button, down);
    if (bounce_)
        chatter(button, kFlips, !down);
}

void PushButtons::chatter(int button, int flips_left, bool low)
{
    // xorshift32: the same chatter in every run
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    // The + 1 makes both ends of the range possible.
    const Cycle interval = kMinInterval + seed_ % (kMaxInterval - kMinInterval + 1);
    chatter_[button] = {flips_left, low};
    event_[button] = scheduler_.after(interval, [this, button] { flip(button); });
}

void PushButtons::flip(int button)
{
    const Chatter c = chatter_[button];
    event_[button] = 0;
    line_(button, c.low);
    if (c.flips_left > 1)
        chatter(button, c.flips_left - 1, !c.low);
}

void PushButtons::settle()
{
    for (int button = 0; button < 2; ++button) {
        scheduler_.cancel(event_[button]);
        event_[button] = 0;
        line_(button, down_[button]);
    }
}

void PushButtons::save(StateWriter& out) const
{
    out.begin_part("push buttons", 1);
    for (int button = 0; button < 2; ++button) {
        out.flag(down_[button]);
        out.u32(static_cast<uint32_t>(chatter_[button].flips_left));
        out.flag(chatter_[button].low);
        scheduler_.save_event(out, event_[button]);
    }
    out.flag(bounce_);
    out.u32(seed_);
    out.end_part();
}

void PushButtons::restore(StateReader& outer)
{
    StateReader in = outer.part("push buttons", 1);
    for (int button = 0; button < 2; ++button) {
        down_[button] = in.flag();
        chatter_[button].flips_left = static_cast<int>(in.below(kFlips + 1, "a chatter count"));
        chatter_[button].low = in.flag();
        // The callback is not part of the saved state, so the event is given it afresh.
        event_[button] = scheduler_.restore_event(in, [this, button] { flip(button); });
    }
    bounce_ = in.flag();
    seed_ = in.u32();
    in.finish();
}

} // namespace sim
