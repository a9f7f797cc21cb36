// What the fast paths do for a long loop whose passes may change nothing (RecurringState): at
// the watched block they read the registers; for a verdict the engine stops before the block,
// the machine is copied or compared with its copy, and when a period left it as it was, time
// jumps over the periods before the next event or the deadline.

#include <algorithm>
#include <cstring>

#include "accel/fast_paths.h"

namespace sim {

// (A tight loop's head is the loop detector's.) A block that holds a breakpoint is not one the
// loop runner may go on to.
Accelerator::Answer FastPaths::before_block(uint32_t addr, uint32_t size)
{
    if (!cpu_.has_breakpoints() || !cpu_.breakpoint_in(addr, size))
        block_sizes_.note(addr, size, cpu_.code(addr, size));
    if (!watches_recurrence() || !recurring_.due(addr) || loops_.at_head(addr))
        return {};
    HeadRegisters regs = cpu_.head_registers();
    regs[15] = addr; // the engine's own pc may be stale in a block hook
    if (!recurrence_arrival(addr, regs, cpu_.ticks(), cpu_.instructions()))
        return {};
    return {Action::Compare};
}

bool FastPaths::recurrence_arrival(uint32_t addr, const HeadRegisters& regs, uint64_t ticks,
                                   uint64_t instructions)
{
    const uint64_t outside =
        cpu_.bus().changes() + host_writes_ + reached_out_ + cpu_.debug_events();
    verdict_ = recurring_.arrive(addr, regs, ticks, instructions, outside);
    return verdict_ != RecurringState::Verdict::None;
}

// At the watched block, the engine stopped before it: nothing of it is charged yet.
Accelerator::Answer FastPaths::compare()
{
    return answer_recurrence(cpu_.ticks(), cpu_.instructions());
}

Accelerator::Answer FastPaths::answer_recurrence(uint64_t ticks, uint64_t instructions)
{
    const uint64_t period = recurring_.period_ticks();
    const auto reads = recurring_.read_addresses();
    CpuBus& bus = cpu_.bus();
    // Nothing the last period read may change from its start on.
    const Cycle since = (ticks - std::min(ticks, period)) >> Cpu::TICK_BITS;
    const uint64_t limit =
        skip_limit(reads ? bus.quiet_until(since, *reads) : bus.quiet_until(since));
    // Whole periods from here that end before the limit: the last one's reads come before the
    // next change, and the run goes on from this block before the deadline.
    uint64_t room = period > 0 && ticks < limit ? (limit - 1 - ticks) / period : 0;
    if (verdict_ == RecurringState::Verdict::Copy) {
        if (room < 2) { // one period to compare, one to skip
            recurring_.declined();
            return {};
        }
        copy_machine();
        recurring_.copied();
        return {};
    }
    if (verdict_ == RecurringState::Verdict::Compare && !machine_matches_copy()) {
        copy_machine();
        recurring_.differed();
        return {};
    }
    // What the skipped periods run is the period just run, again: told to a listener first.
    if (room && cpu_.on_executed &&
        !(cpu_.on_repeated && cpu_.on_repeated(recurring_.period_instructions(), room)))
        room = 0;
    const Answer answer =
        skip(recurring_.watched(), room, period, recurring_.period_instructions());
    recurring_.skipped(ticks + answer.ticks, instructions + answer.instructions);
    return answer;
}

const uint8_t* FastPaths::ram_page(size_t page) const
{
    static const std::array<uint8_t, PAGE> zeros{};
    return touched_[page] ? &cpu_.ram_memory()[page * PAGE] : zeros.data();
}

// Page by page, writing only the pages that changed since the last copy: most of RAM does not.
// Pages the host never backed hold zeros and are not read (reading them would back them).
void FastPaths::copy_machine()
{
    cpu_.ram_memory().touched(PAGE, touched_);
    for (size_t page = 0; page < touched_.size(); ++page) {
        if (!touched_[page] && !copy_written_[page])
            continue; // zeros in both
        uint8_t* copy = &ram_copy_[page * PAGE];
        const uint8_t* now = ram_page(page);
        if (std::memcmp(copy, now, PAGE) != 0)
            std::memcpy(copy, now, PAGE);
        copy_written_[page] = touched_[page];
    }
    isram_copy_ = cpu_.isram();
    banked_copy_ = cpu_.banked_registers();
}

bool FastPaths::machine_matches_copy()
{
    if (isram_copy_ != cpu_.isram() || cpu_.banked_registers() != banked_copy_)
        return false;
    cpu_.ram_memory().touched(PAGE, touched_);
    for (size_t page = 0; page < touched_.size(); ++page)
        if ((touched_[page] || copy_written_[page]) &&
            std::memcmp(&ram_copy_[page * PAGE], ram_page(page), PAGE) != 0)
            return false;
    return true;
}

} // namespace sim
