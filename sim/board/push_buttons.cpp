/*
 * Reports each contact change through line_ at once; with bounce on, a chain of scheduled flips
 * follows, in which flip() reports one level and chatter() arms the next with the opposite level.
 */
#include "board/push_buttons.h"

namespace sim {

namespace {

// Must stay even: a press reports low, then open, low, open, low, so the last flip lands on the
// button's own level.
constexpr int kFlips = 4;
constexpr Cycle kMinInterval = cycles_from_us(100), kMaxInterval = cycles_from_us(1000);

} // namespace

PushButtons::PushButtons(Scheduler& scheduler, std::function<void(int, bool)> line)
    : line_(std::move(line)),
      flips_{{scheduler, "left button", [this] { flip(0); }},
             {scheduler, "right button", [this] { flip(1); }}}
{
}

void PushButtons::set(int button, bool down)
{
    if (down_[button] == down)
        return;
    down_[button] = down;
    // A flip left from the previous chatter would otherwise overwrite the new level later.
    flips_[button].cancel();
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
    // The + 1 lets the remainder reach kMaxInterval itself.
    const Cycle interval = kMinInterval + seed_ % (kMaxInterval - kMinInterval + 1);
    chatter_[button] = {flips_left, low};
    flips_[button].after(interval);
}

void PushButtons::flip(int button)
{
    const Chatter c = chatter_[button];
    line_(button, c.low);
    if (c.flips_left > 1)
        chatter(button, c.flips_left - 1, !c.low);
}

void PushButtons::settle()
{
    for (int button = 0; button < 2; ++button) {
        flips_[button].cancel();
        line_(button, down_[button]);
    }
}

void PushButtons::state(StateIo& io)
{
    // The pending flips are not walked here, since the events are the scheduler's to save.
    io.part("push buttons", 2, [&](StateIo& io) {
        for (int button = 0; button < 2; ++button) {
            io.field("button down", down_[button]);
            io.below("a chatter count", chatter_[button].flips_left, kFlips + 1);
            io.field("chatter level", chatter_[button].low);
        }
        io.field("bounce", bounce_);
        io.field("chatter seed", seed_);
    });
}

} // namespace sim
