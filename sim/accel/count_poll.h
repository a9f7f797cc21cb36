// A poll of a register that counts by itself (a timer's count, which the timer model knows
// ahead). An idle pass that reads such a count repeats only until the next step of the count
// unless its path and its registers at the end are the same for the counts to come: a time-out
// tested as `count == 0` is. The pass is run once on the host from the registers at its head,
// with every register-window read as the engine made it except the count, which is a symbol:
// the values it flows into are kept as the count times 1 or -1 plus a constant, and where one
// sets the flags (a compare, an S instruction) the range of counts shrinks to those that set
// them as the count read did. The flags of an addition or a subtraction of such values are the
// same between the points where an operand or the result wraps or changes sign, so a few
// values tried at those points and between them find the range. Anything else the count meets
// (a shift, a logical operation, an address, a multiplication), an instruction outside a small
// ARM subset, a path other than the pass's or a register that ends otherwise than at the head:
// no range.

#ifndef SIM_ACCEL_COUNT_POLL_H
#define SIM_ACCEL_COUNT_POLL_H

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "core/accelerator.h"

namespace sim {

struct PollRead {
    uint32_t addr = 0, value = 0;
};

struct CountRange {
    uint32_t lo = 0, hi = 0;
};

struct PollPass {
    std::span<const std::pair<uint32_t, uint32_t>> blocks; // address, bytes; the head first
    HeadRegisters head;                                    // r0-r15 and the CPSR at the head
    std::span<const PollRead> reads;                       // the pass's register-window reads
    unsigned counted = 0;                                  // which of them is the count
};

// Reads len (1, 2 or 4) bytes of RAM or ROM at addr; false elsewhere.
using PollMemory = std::function<bool(uint32_t addr, void* out, unsigned len)>;

// The counts (a 16-bit register) from lo to hi, with the one the pass read, for which the pass
// takes its path and ends at the head as it began; nothing when it cannot tell.
std::optional<CountRange> poll_range(const PollPass& pass, const PollMemory& memory);

} // namespace sim

#endif
