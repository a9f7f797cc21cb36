// Counting loops in closed form. A pass of one block whose only lasting effect is a word in
// memory stepped by a constant, and which goes round again while that word has not reached a
// given value (a software delay: load the count, subtract one, store it, compare, branch
// back), can run k passes at once: the word stepped k times, the time and the count of k
// passes. The registers and flags the pass writes it writes before it reads them, so the last
// pass, run as usual, leaves them as k passes one by one would.

#ifndef SIM_ACCEL_COUNTING_LOOP_H
#define SIM_ACCEL_COUNTING_LOOP_H

#include <cstdint>
#include <optional>

namespace sim {

struct CountingLoop {
    static constexpr uint64_t NEVER_LEFT = UINT64_MAX;

    unsigned base = 0;   // the register that holds the counter's address, unchanged by the pass
    uint32_t offset = 0; // added to it
    uint32_t step = 0;   // a pass adds this to the counter (modulo 2^32)
    // A pass goes round again while counter + compared is not 0, the counter as at its start.
    uint32_t compared = 0;

    // The passes run from a counter of `counter` up to and with the one that leaves the loop;
    // NEVER_LEFT when none does.
    uint64_t passes_to_leave(uint32_t counter) const;
};

// The passes up to and with the first j (from 0) at which value + j * step is 0, modulo 2^32;
// CountingLoop::NEVER_LEFT when there is none.
uint64_t passes_to_zero(uint32_t value, uint32_t step);

// The pass [words, words + count) at head, the branch back its last instruction, if it is a
// counting loop.
std::optional<CountingLoop> counting_loop(const uint32_t* words, unsigned count, uint32_t head);

} // namespace sim

#endif
