/*
 * Takes a loop through the phases of its idle check, one arrival at the head at a time. From
 * Counting, repeats() records the head's state, wants it again at the next arrival, and at the
 * third wants the same reads hash too before it answers true. The other functions send that
 * sequence back when something outside changed or the pass stores or fails.
 */
#include "accel/loop_detector.h"

#include <algorithm>

namespace sim {

void LoopDetector::recheck()
{
    switch (phase_) {
    case Phase::Counting:
        break;
    case Phase::FirstPass:
    case Phase::SecondPass:
        phase_ = Phase::Counting; // checked again from the next arrival on
        // The next spin() reaches the threshold: with 4, spins_ goes from 3 to 4.
        spins_ = spin_threshold_ - 1;
        break;
    case Phase::Idle:
    case Phase::Stale:
    case Phase::Fresh:
        // The idle registers and reads hash stay, so one whole matching pass is enough to skip
        // again.
        phase_ = Phase::Stale;
        break;
    }
}

void LoopDetector::check_failed()
{
    phase_ = Phase::Counting;
    spins_ = 0;
    spin_threshold_ = std::min(spin_threshold_ * 2, 1024u);
}

void LoopDetector::spin_storing(uint64_t passes)
{
    if (passes == 0)
        return;
    phase_ = Phase::Counting;
    // As if each check on the way had put the count back to 0: 3 spins and 6 passes at threshold 4
    // leave 1.
    spins_ = static_cast<unsigned>((spins_ + passes) % spin_threshold_);
}

bool LoopDetector::stored()
{
    phase_ = Phase::Counting;
    spins_ = 0;
    if (++stores_ < store_threshold_)
        return false;
    stores_ = 0;
    store_threshold_ = std::min(store_threshold_ * 2, MOST_STORE_CHECKS);
    return true;
}

bool LoopDetector::repeats(const Snapshot& regs, const BankedRegisters* banked)
{
    switch (phase_) {
    case Phase::Counting:
        loop_regs_ = regs;
        has_banked_ = banked != nullptr;
        if (banked)
            loop_banked_ = *banked;
        // The hash must cover exactly one pass, from this arrival to the next.
        restart_reads();
        phase_ = Phase::FirstPass;
        return false;
    case Phase::FirstPass:
        if (!same_state(regs, banked)) {
            check_failed();
            return false;
        }
        pass_reads_hash_ = reads_hash_;
        restart_reads();
        phase_ = Phase::SecondPass;
        return false;
    case Phase::Stale:
        if (!same_state(regs, banked))
            break; // a change: afresh
        restart_reads();
        phase_ = Phase::Fresh;
        return false;
    case Phase::SecondPass:
    case Phase::Idle:
    case Phase::Fresh:
        break;
    }
    if (!same_state(regs, banked) || reads_hash_ != pass_reads_hash_) {
        // An idle loop that saw a change starts afresh; any other fails its check.
        if (phase_ != Phase::SecondPass) {
            phase_ = Phase::Counting;
            spins_ = 0;
            // The very next arrival is then due for a check.
            spin_threshold_ = 1;
        } else {
            check_failed();
        }
        return false;
    }
    idle_reads_ = reads_;
    idle_read_count_ = read_count_;
    restart_reads();
    phase_ = Phase::Idle;
    return true;
}

} // namespace sim
