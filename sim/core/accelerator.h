// A fast path beside the engine (the loop runner and idle skips of accel/ are one): the core
// asks it at every block start what to do, tells it the register-window reads and what comes
// from outside the code, and carries out its answers. With none installed the engine runs every
// instruction; with one, the run ends at the same time, count, registers and memory.
//
// How a skip flows: the engine enters a block; Cpu::on_block asks before_block() (a state
// comparison due: the engine stops before the block, compare() answers once it has), charges
// the block and asks at_block(). A Skip moves time and count on by the ticks and instructions
// it names (the passes of an idle loop before the next change); a Host stops the engine before
// the block, and run_on_host() runs the passes on the host and moves the core on through
// Cpu::continue_from(). Either then goes on in the engine.

#ifndef SIM_CORE_ACCELERATOR_H
#define SIM_CORE_ACCELERATOR_H

#include <array>
#include <cstdint>
#include <functional>

#include "core/scheduler.h"

namespace sim {

// r0-r15 and the CPSR, as an accelerator reads them at a block start.
using HeadRegisters = std::array<uint32_t, 17>;
// r8-r14 and the SPSR of every mode (system mode: the user bank, no SPSR).
using BankedRegisters = std::array<uint32_t, 6 * 8>;

// Told that the instructions [addr, addr + bytes) ran `times` more times (negative: taken
// back), for line coverage: the core tells what the engine runs (Cpu::on_executed), and an
// accelerator what it runs on the host or skips.
using ExecutedFn = std::function<void(uint32_t addr, uint32_t bytes, int64_t times)>;

// A block about to run, for an instrument that follows the stacks and the interrupts: where,
// its size, the status word, stack pointer and link register at its start, and the time up to
// it in ticks (1/2^Cpu::TICK_BITS cycle). The core tells the blocks the engine runs
// (Cpu::on_block_start), an accelerator those it runs on the host.
struct BlockStart {
    uint32_t addr, size, cpsr, sp, lr;
    uint64_t ticks;
};
using BlockStartFn = std::function<void(const BlockStart&)>;

// A skip, for a trace: `passes` more passes through the loop at addr (an idle loop's head, a
// long loop's watched block), each of `instructions` instructions as the one just run, move
// the time from the tick `from` to `to`.
struct Skipped {
    uint32_t addr;
    uint64_t passes, instructions, from, to;
};
using SkippedFn = std::function<void(const Skipped&)>;

class Accelerator {
public:
    enum class Action {
        RunOn,   // the engine runs the block
        Skip,    // time and count move on by the answer's ticks and instructions, then RunOn
        Host,    // the engine stops before the block (uncharged), for run_on_host()
        Compare, // the engine stops before the block (uncharged), for compare()
    };
    struct Answer {
        Action action = Action::RunOn;
        uint64_t ticks = 0, instructions = 0; // skipped: a Skip's, or one that comes with it
    };
    // What it did, for the benchmark: idle skips, their virtual length and the instructions
    // they stand for; the instructions it ran on the host, and of them the blocks beyond the
    // loops it was given (their outer loops, the routines called), and the calls it did at once.
    struct Counts {
        uint64_t idle_skips = 0;
        Cycle idle_cycles = 0;
        uint64_t idle_instructions = 0;
        uint64_t host_instructions = 0;
        uint64_t host_blocks_beyond = 0;
        uint64_t host_calls = 0; // of those, in whole calls done again at once
    };

    virtual ~Accelerator() = default;

    // The processor's reset or a state loaded: everything learnt about the code is forgotten.
    virtual void reset() = 0;
    // A run begins (what the code reads may have changed since the last one), and ends.
    virtual void run_starting() = 0;
    virtual void run_ended() = 0;
    // A block start before it is charged: RunOn or Compare.
    virtual Answer before_block(uint32_t addr, uint32_t size) = 0;
    // The same block, charged: RunOn, Skip or Host.
    virtual Answer at_block(uint32_t addr, uint32_t size) = 0;
    // The engine stopped for a Host: runs the passes and moves the core on. Its answer may
    // carry a skip (a comparison answered on the way).
    virtual Answer run_on_host() = 0;
    // The engine stopped for a Compare: RunOn or Skip.
    virtual Answer compare() = 0;
    // What the code read from the register window.
    virtual void window_read(uint32_t addr, uint32_t value) = 0;
    // The code reached outside RAM and registers: a register-window write, an exception.
    virtual void reached_out() = 0;
    // The host wrote memory (a debugger, a loader, a state).
    virtual void host_wrote() = 0;
    virtual Counts counts() const = 0;
};

} // namespace sim

#endif
