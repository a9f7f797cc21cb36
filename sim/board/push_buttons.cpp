#include "board/push_buttons.h"

namespace sim {

namespace {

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
    const Cycle interval = kMinInterval + seed_ % (kMaxInterval - kMinInterval + 1);
    event_[button] = scheduler_.after(interval, [this, button, flips_left, low] {
        event_[button] = 0;
        line_(button, low);
        if (flips_left > 1)
            chatter(button, flips_left - 1, !low);
    });
}

void PushButtons::settle()
{
    for (int button = 0; button < 2; ++button) {
        scheduler_.cancel(event_[button]);
        event_[button] = 0;
        line_(button, down_[button]);
    }
}

} // namespace sim
