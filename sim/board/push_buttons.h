// The S3CEV40's two push buttons: left on port G pin 6 (EINT6), right on pin 7 (EINT7). A
// pressed button pulls its line low; a released one leaves it to the pin's pull-up.
//
// With bounce on, each press and each release chatters: the line takes the new level at once,
// then flips back and forth four times at intervals of 0.1-1 ms from a fixed-seed generator
// (the same chatter in every run) before it settles.

#ifndef SIM_BOARD_PUSH_BUTTONS_H
#define SIM_BOARD_PUSH_BUTTONS_H

#include <array>
#include <functional>

#include "core/scheduler.h"

namespace sim {

class PushButtons {
public:
    // line(button, low): the contact of button 0 (left) or 1 (right) is closed (low) or open.
    PushButtons(Scheduler& scheduler, std::function<void(int, bool)> line);

    void set(int button, bool down);
    void set_bounce(bool on) { bounce_ = on; }
    // Drops pending chatter (the contacts settle where the buttons are).
    void settle();

    // Its part of a saved board state, saved and loaded by one walk.
    void state(StateIo& io);

private:
    void chatter(int button, int flips_left, bool low);
    void flip(int button); // the contact's next flip of its chatter

    std::function<void(int, bool)> line_;
    std::array<bool, 2> down_{};
    Event flips_[2]; // each contact's next flip
    struct Chatter {
        int flips_left = 0;
        bool low = false; // the level of the next flip
    };
    std::array<Chatter, 2> chatter_{};
    bool bounce_ = false;
    uint32_t seed_ = 0x1d872b41;
};

} // namespace sim

#endif
