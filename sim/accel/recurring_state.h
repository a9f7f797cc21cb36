// Finds a long loop whose passes leave the machine exactly as they found it: a screen that is
// redrawn with the same text while the terminal waits, say, tens of thousands of instructions a
// pass, through calls and stores. A block is watched (picked from time to time among the blocks
// run); an arrival at it with the registers of an earlier one, and nothing from outside in
// between (no event, input, register-window write, exception, host memory write, nor a
// debugger's breakpoint, watchpoint or step set, reached or made), ends a period. When the next
// period is as long and reads the same from the register window, the core copies the whole
// machine (every register bank, RAM, the internal SRAM) and runs one more: when that one too
// is as long, reads the same and ends on the same registers and memory, every period up to the
// next event is the same, and time may jump over them in whole periods.

#ifndef SIM_ACCEL_RECURRING_STATE_H
#define SIM_ACCEL_RECURRING_STATE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "accel/loop_detector.h"

namespace sim {

class RecurringState {
public:
    using Snapshot = LoopDetector::Snapshot; // r0-r15 and the CPSR
    enum class Verdict {
        None,    // nothing to do
        Copy,    // two periods alike ended: copy the machine, then copied()
        Compare, // a second period ended as long and with the same reads: compare the machine
        Skip,    // a period of the machine's ended, from the state it leaves as it is: skip
    };

    // Forgets the watched block, as at the processor's reset.
    void reset();

    // A block start: whether the caller must read the registers and call arrive(): at the
    // watched block, or to pick a block when none is watched or the watched one has not come
    // round for a while. Costs a compare and a count.
    bool due(uint32_t addr) { return addr == watched_ || ++blocks_ >= pick_after_; }
    // Blocks run by other means than the engine (the loop runner's), which count as well.
    void count_blocks(uint64_t n)
    {
        blocks_ = static_cast<unsigned>(std::min<uint64_t>(blocks_ + n, pick_after_));
    }
    // At a due block: the registers, the time in ticks, the instruction count and a count of
    // what came from outside (it moves whenever something did).
    Verdict arrive(uint32_t addr, const Snapshot& regs, uint64_t ticks, uint64_t instructions,
                   uint64_t outside);
    // A register-window read.
    void note_read(uint32_t addr, uint32_t value)
    {
        reads_hash_ = hash_read(reads_hash_, addr, value);
        if (read_count_ > MOST_READ_ADDRS)
            return; // too many already
        const auto end = read_addrs_.begin() + read_count_;
        if (std::find(read_addrs_.begin(), end, addr) != end)
            return;
        if (read_count_ < MOST_READ_ADDRS)
            read_addrs_[read_count_] = addr;
        ++read_count_;
    }
    // The registers the period under way read, when they are few (nullopt: too many to name).
    std::optional<std::span<const uint32_t>> read_addresses() const
    {
        if (read_count_ > MOST_READ_ADDRS)
            return std::nullopt;
        return std::span<const uint32_t>(read_addrs_.data(), read_count_);
    }
    // What the caller did with a verdict, at the arrival that gave it: copied the machine;
    // declined to copy (no room before the deadline or the next event for a period to
    // compare and one to skip): the period is measured again from this arrival; compared
    // and found a difference, and copied the machine again; or compared and found it the
    // same, or was told to skip, and moved time and count on by the whole periods there was
    // room for (none: skipped(ticks, instructions) as they were). From there on the machine
    // is known to be in the state its periods leave as it is, while nothing comes from
    // outside: each period that ends so is a Skip, with no comparison.
    void copied();
    void declined();
    void differed();
    void skipped(uint64_t ticks, uint64_t instructions);

    // The block watched, if any (UINT32_MAX: none).
    uint32_t watched() const { return watched_; }
    uint64_t period_ticks() const { return period_ticks_; }
    uint64_t period_instructions() const { return period_instructions_; }

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    static constexpr size_t MOST_READ_ADDRS = 8;
    // A block is picked after this many blocks with none watched or without an arrival at
    // the watched one (twice as many after each block given up, up to MAX_PICK_BLOCKS), and
    // watched for at most MAX_ARRIVALS arrivals or MAX_PERIOD_TICKS without a candidate
    // period, so that code that never repeats pays little for the watch. The ceiling is low:
    // after a long stretch of such code (a calibration, a date typed in) the loop of the next
    // screen is still found within a few milliseconds of its code, not tens of seconds.
    static constexpr unsigned PICK_EVERY_BLOCKS = 1u << 16;
    static constexpr unsigned MAX_PICK_BLOCKS = 1u << 18;
    static constexpr unsigned MAX_ARRIVALS = 4096;
    static constexpr uint64_t MAX_PERIOD_TICKS = uint64_t(32'000'000) << 8; // 500 ms at 64 MHz
    // Copies that did not lead to a skip before the block is given up.
    static constexpr unsigned MAX_FRUITLESS_COPIES = 3;
    // Periods measured one after another, none like the one before, before it is given up.
    static constexpr unsigned MAX_MEASURES = 16;

    // Waiting: since the anchor; Measured: since the end of a period, which the next must match
    // before the machine is copied (a loop whose reads or length vary costs no copy); Copied:
    // since the copy; Known: since an arrival in the state a period leaves as it is. A verdict
    // is answered before the next arrival.
    enum class Phase { Waiting, Measured, Copied, Known };

    // A period begins: at an anchor (Waiting), a period's end (Measured), a copy (Copied) or a
    // skip (Known).
    void begin_period(Phase phase, uint64_t ticks, uint64_t instructions);
    void give_up();
    bool fruitless();

    uint32_t watched_ = NONE;
    unsigned blocks_ = 0;
    unsigned pick_after_ = PICK_EVERY_BLOCKS; // doubles with each block given up
    Phase phase_ = Phase::Waiting;
    Snapshot regs_{}; // at the anchor
    // A known period's registers, while an arrival with others is the anchor (resume_).
    Snapshot resume_regs_{};
    bool resume_ = false;
    uint64_t outside_ = 0;
    unsigned arrivals_ = 0;
    unsigned fruitless_copies_ = 0;
    unsigned measures_ = 0;
    uint64_t last_ticks_ = UINT64_MAX; // the arrival handled last (the engine comes back to it)
    uint64_t last_instructions_ = 0;
    uint64_t start_ticks_ = 0, start_instructions_ = 0; // the period under way began then
    uint64_t period_ticks_ = 0, period_instructions_ = 0;
    uint64_t period_reads_ = 0; // the reads hash of the last whole period
    uint64_t reads_hash_ = 0;
    std::array<uint32_t, MOST_READ_ADDRS> read_addrs_{};
    size_t read_count_ = 0; // past MOST_READ_ADDRS: more than it holds
};

} // namespace sim

#endif
