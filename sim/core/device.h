// A memory-mapped device of the chip or the board, seen by the bus at a base address.

#ifndef SIM_CORE_DEVICE_H
#define SIM_CORE_DEVICE_H

#include <cstdint>
#include <functional>
#include <string>

#include "core/scheduler.h"
#include "core/state_io.h"

namespace sim {

// Reports a guest error (an access the hardware would not honour); the core adds the PC.
using GuestErrorFn = std::function<void(const std::string& message)>;

class Device {
public:
    virtual ~Device() = default;
    virtual uint32_t read(uint32_t offset, unsigned size) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;
    virtual void reset() = 0;
    // The first cycle after `after` at which a register may read otherwise without an event or
    // an access (a counter's count, a clock's date), or NEVER: a register holds its value until
    // then. `after` may lie before the scheduler's time (a loop's reads began then).
    virtual Cycle next_visible_change(Cycle after) const
    {
        (void)after;
        return NEVER;
    }
    // A register that counts by itself (a timer's count), at offset.
    virtual bool counts_by_itself(uint32_t offset) const
    {
        (void)offset;
        return false;
    }
    // next_visible_change(after), but the count at offset (counts_by_itself) counts as a
    // change only once it reads outside [lo, hi]; `after` when it does already.
    virtual Cycle next_visible_change_outside(Cycle after, uint32_t offset, uint32_t lo,
                                              uint32_t hi) const
    {
        (void)offset, (void)lo, (void)hi;
        return next_visible_change(after);
    }
    // Its registers and what it holds inside, as a part of a saved board state: one walk that
    // saves and loads them.
    virtual void state(StateIo& io) = 0;
};

} // namespace sim

#endif
