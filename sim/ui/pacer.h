// Paces virtual time to the wall clock for interactive runs, and measures the speed reached.
// Wall times are seconds from any fixed origin (the owner's steady clock), so the logic runs
// the same under test with made-up times.

#ifndef SIM_UI_PACER_H
#define SIM_UI_PACER_H

#include "core/scheduler.h"

namespace sim {

class Pacer {
public:
    // How far the run may fall behind the wall clock before pacing gives the time up: a
    // slow host, or a pause, then runs on from where it is instead of racing to catch up.
    static constexpr double MAX_LAG_SECONDS = 0.25;

    // Pacing starts (again) at virtual time `now`, wall time `wall`.
    void start(Cycle now, double wall);
    // The virtual time the run should reach by wall time `wall`; never before `now`.
    Cycle target(Cycle now, double wall);

private:
    Cycle origin_cycle_ = 0;
    double origin_wall_ = 0;
};

// Virtual seconds per wall second, over windows of about half a second.
class SpeedMeter {
public:
    static constexpr double WINDOW_SECONDS = 0.5;

    // True when a new figure is ready.
    bool sample(Cycle now, double wall);
    double speed() const { return speed_; }

private:
    bool started_ = false;
    Cycle last_cycle_ = 0;
    double last_wall_ = 0;
    double speed_ = 0;
};

} // namespace sim

#endif
