#include "accel/recurring_state.h"

#include <algorithm>

namespace sim {

void RecurringState::reset()
{
    watched_ = NONE;
    resume_ = false;
    blocks_ = 0;
    pick_after_ = PICK_EVERY_BLOCKS;
    last_ticks_ = UINT64_MAX;
}

void RecurringState::begin_period(Phase phase, uint64_t ticks, uint64_t instructions)
{
    phase_ = phase;
    start_ticks_ = ticks;
    start_instructions_ = instructions;
    reads_hash_ = 0;
    read_count_ = 0;
    arrivals_ = 0;
}

void RecurringState::give_up()
{
    watched_ = NONE;
    blocks_ = 0;
    pick_after_ = std::min(pick_after_ * 2, MAX_PICK_BLOCKS);
}

bool RecurringState::fruitless()
{
    if (++fruitless_copies_ < MAX_FRUITLESS_COPIES)
        return false;
    give_up();
    return true;
}

RecurringState::Verdict RecurringState::arrive(uint32_t addr, const Snapshot& regs, uint64_t ticks,
                                               uint64_t instructions, uint64_t outside)
{
    if (ticks == last_ticks_ && addr == watched_)
        return Verdict::None; // the engine stopped before the block for the verdict: back at it
    last_ticks_ = ticks;
    last_instructions_ = instructions;
    blocks_ = 0;
    if (addr == watched_ && outside != outside_ && phase_ == Phase::Known && regs == regs_) {
        // Something came from outside and may have changed the machine, which was in the state
        // its periods leave as they find it: the period is known, the machine is copied here,
        // and one period tells whether it is in such a state again.
        outside_ = outside;
        return Verdict::Copy;
    }
    if (addr != watched_ || outside != outside_) {
        // A period seen before stays the one to match when the registers come round again.
        const bool measured = addr == watched_ && phase_ != Phase::Waiting && regs == regs_;
        // Other registers in a known period's place (an interrupt's handler running the same
        // code, say): the period's may still come round, and is taken back if it does.
        resume_ = addr == watched_ && phase_ == Phase::Known && regs != regs_;
        if (resume_)
            resume_regs_ = regs_;
        if (addr != watched_) { // a pick
            watched_ = addr;
            fruitless_copies_ = 0;
        }
        regs_ = regs;
        outside_ = outside;
        begin_period(measured ? Phase::Measured : Phase::Waiting, ticks, instructions);
        return Verdict::None;
    }
    const uint64_t elapsed = ticks - start_ticks_;
    if (regs != regs_ && resume_ && phase_ == Phase::Waiting && regs == resume_regs_ &&
        elapsed <= period_ticks_) {
        // Back in the known period's state, which what came from outside may have changed: the
        // machine is copied here, as at the first arrival after it.
        resume_ = false;
        regs_ = regs;
        phase_ = Phase::Known;
        return Verdict::Copy;
    }
    if (regs != regs_) {
        if (phase_ != Phase::Waiting && elapsed > period_ticks_) {
            // The period did not come round again: start over from here.
            if (!fruitless()) {
                regs_ = regs;
                begin_period(Phase::Waiting, ticks, instructions);
            }
        } else if (++arrivals_ > MAX_ARRIVALS || elapsed > MAX_PERIOD_TICKS) {
            give_up();
        }
        return Verdict::None;
    }
    const bool same_period = elapsed == period_ticks_ &&
                             instructions - start_instructions_ == period_instructions_ &&
                             reads_hash_ == period_reads_;
    switch (phase_) {
    case Phase::Measured:
        if (same_period)
            return Verdict::Copy;
        if (++measures_ > MAX_MEASURES) {
            give_up();
            return Verdict::None;
        }
        break;
    case Phase::Copied:
    case Phase::Known:
        if (same_period)
            return phase_ == Phase::Known ? Verdict::Skip : Verdict::Compare;
        if (fruitless())
            return Verdict::None;
        break;
    case Phase::Waiting:
        measures_ = 0;
        break;
    }
    // A period of another length or other reads: measured, to be seen once more before a copy.
    period_ticks_ = elapsed;
    period_instructions_ = instructions - start_instructions_;
    period_reads_ = reads_hash_;
    begin_period(Phase::Measured, ticks, instructions);
    return Verdict::None;
}

void RecurringState::copied()
{
    begin_period(Phase::Copied, last_ticks_, last_instructions_);
}

void RecurringState::declined()
{
    begin_period(Phase::Measured, last_ticks_, last_instructions_);
}

void RecurringState::differed()
{
    if (!fruitless())
        copied();
}

void RecurringState::skipped(uint64_t ticks, uint64_t instructions)
{
    fruitless_copies_ = 0;
    pick_after_ = PICK_EVERY_BLOCKS;
    last_ticks_ = ticks;
    last_instructions_ = instructions;
    begin_period(Phase::Known, ticks, instructions);
}

} // namespace sim
