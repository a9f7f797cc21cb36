// What the core does for a long loop whose passes may change nothing (RecurringState): at the
// watched block it reads the registers; for a verdict the engine stops before the block, the
// machine is copied or compared with its copy, and when a period left it as it was, time jumps
// over the periods before the next event or the deadline.

#include <algorithm>
#include <cstring>

#include "core/cpu.h"

namespace sim {

bool Cpu::recurrence_due(uint32_t addr)
{
    RecurringState::Snapshot regs = head_registers();
    regs[15] = addr; // the engine's own pc may be stale in a block hook
    if (!recurrence_arrival(addr, regs, ticks_, instructions_))
        return false;
    pending_ = Pending::Recurrence;
    stop_before_block(addr);
    return true;
}

bool Cpu::recurrence_arrival(uint32_t addr, const RecurringState::Snapshot& regs, uint64_t ticks,
                             uint64_t instructions)
{
    const uint64_t outside = bus_.changes() + memory_writes_ + window_writes_ + exceptions_;
    verdict_ = recurring_.arrive(addr, regs, ticks, instructions, outside);
    return verdict_ != RecurringState::Verdict::None;
}

// At the watched block, the engine stopped before it: nothing of it is charged yet.
void Cpu::answer_recurrence()
{
    const uint64_t period = recurring_.period_ticks();
    const auto reads = recurring_.read_addresses();
    const uint64_t limit = skip_limit(reads ? bus_.quiet_until(*reads) : bus_.quiet_until());
    // Whole periods from here that end before the limit: the last one's reads come before the
    // next change, and the run goes on from this block before the deadline.
    const uint64_t room = period > 0 && ticks_ < limit ? (limit - 1 - ticks_) / period : 0;
    if (verdict_ == RecurringState::Verdict::Copy) {
        if (room < 2) { // one period to compare, one to skip
            recurring_.declined();
            return;
        }
        copy_machine();
        recurring_.copied();
        return;
    }
    if (verdict_ == RecurringState::Verdict::Compare && !machine_matches_copy()) {
        copy_machine();
        recurring_.differed();
        return;
    }
    skip(room * period, room * recurring_.period_instructions());
    recurring_.skipped(ticks_, instructions_);
}

// Page by page, writing only the pages that changed since the last copy: most of RAM does not.
// Pages the host never backed hold zeros and are not read (reading them would back them).
void Cpu::copy_machine()
{
    ram_.touched(PAGE, touched_);
    for (size_t page = 0; page < touched_.size(); ++page) {
        if (!touched_[page] && !copy_written_[page])
            continue; // zeros in both
        uint8_t* copy = &ram_copy_[page * PAGE];
        const uint8_t* now = ram_page(page);
        if (std::memcmp(copy, now, PAGE) != 0)
            std::memcpy(copy, now, PAGE);
        copy_written_[page] = touched_[page];
    }
    isram_copy_ = isram_;
    banked_copy_ = banked_registers();
}

bool Cpu::machine_matches_copy()
{
    if (isram_copy_ != isram_ || banked_registers() != banked_copy_)
        return false;
    ram_.touched(PAGE, touched_);
    for (size_t page = 0; page < touched_.size(); ++page)
        if ((touched_[page] || copy_written_[page]) &&
            std::memcmp(&ram_copy_[page * PAGE], ram_page(page), PAGE) != 0)
            return false;
    return true;
}

} // namespace sim
