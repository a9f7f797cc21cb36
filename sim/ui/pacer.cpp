/*
 * Turns wall-clock seconds into the cycle a run should have reached, counted from an origin pair
 * that start() sets and target() moves when the lag passes its limit. The speed meter keeps its
 * own window, apart from the pacing.
 */
#include "ui/pacer.h"

#include <cmath>

namespace sim {

void Pacer::start(Cycle now, double wall)
{
    origin_cycle_ = now;
    origin_wall_ = wall;
}

Cycle Pacer::target(Cycle now, double wall)
{
    const double elapsed = wall - origin_wall_;
    if (elapsed <= 0)
        return now;
    const Cycle due = origin_cycle_ + static_cast<Cycle>(std::llround(elapsed * MCLK_HZ));
    if (due <= now)
        return now;
    if (due - now > static_cast<Cycle>(MAX_LAG_SECONDS * MCLK_HZ)) {
        // Behind by more than the lag allowed: let the lost time go, keep the pace from here.
        start(now, wall - MAX_LAG_SECONDS);
        return now + static_cast<Cycle>(MAX_LAG_SECONDS * MCLK_HZ);
    }
    return due;
}

bool SpeedMeter::sample(Cycle now, double wall)
{
    // The first sample, or a cycle count that went back, only opens a new window; speed_ keeps its
    // last figure.
    if (!started_ || now < last_cycle_) {
        started_ = true;
        last_cycle_ = now;
        last_wall_ = wall;
        return false;
    }
    const double elapsed = wall - last_wall_;
    if (elapsed < WINDOW_SECONDS)
        return false;
    speed_ = static_cast<double>(now - last_cycle_) / MCLK_HZ / elapsed;
    last_cycle_ = now;
    last_wall_ = wall;
    return true;
}

} // namespace sim
