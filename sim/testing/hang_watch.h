// The hang watch of the soak: whether a firmware that failed a check has stopped making
// progress, and if so where it loops, since when, and its interrupt state.

#ifndef SIM_TESTING_HANG_WATCH_H
#define SIM_TESTING_HANG_WATCH_H

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "control/controller.h"

namespace sim {

// Whether the core runs an interrupt handler now.
bool in_interrupt_handler(const Machine& machine);

class HangWatch {
public:
    HangWatch(Machine& machine, const Controller& control) : machine_(machine), control_(control) {}

    // A read of the board; the watch keeps the addresses read while it watches.
    void saw_read(uint32_t addr)
    {
        if (watching_)
            watched_reads_.insert(addr);
    }

    // The screen below the clock and the console: progress is a change of either, which is
    // known to have come after the look before and by the look that saw it.
    void note_progress();

    // After a mismatch: whether the firmware has stopped making progress. It is watched
    // two seconds more; a hang leaves the screen below the clock and the console as they
    // were, keeps the core in one loop (outside handlers, or in the handler it never leaves)
    // and polls no input the shopper could give. Then: where, since when, and the interrupt
    // state.
    std::optional<std::string> report();

private:
    Machine& machine_;
    const Controller& control_;
    LcdFrame frame_{};
    uint64_t frame_hash_ = 0;
    size_t console_size_ = 0;
    Cycle looked_at_ = 0, changed_after_ = 0, changed_by_ = 0;
    bool watching_ = false;
    std::set<uint32_t> watched_reads_;
};

} // namespace sim

#endif
