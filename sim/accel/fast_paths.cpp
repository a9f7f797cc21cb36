// What the fast paths do when a block is the head of a tight loop: skip the time of an idle loop
// to the next event, or hand a hot loop that stores to the loop runner.

#include "accel/fast_paths.h"

#include <algorithm>

namespace sim {

FastPaths::FastPaths(Cpu& cpu)
    : cpu_(cpu), ram_copy_(RAM_SIZE), copy_written_(RAM_SIZE / PAGE)
{
    cpu_.install(this);
}

FastPaths::~FastPaths()
{
    if (cpu_.accelerator() == this)
        cpu_.install(nullptr);
}

void FastPaths::reset()
{
    loops_.reset();
    recurring_.reset();
    runner_.unload();
}

// Something the code reads may have changed since the last run (an event, an input, a
// debugger's write to memory or registers), or the last run stopped at a breakpoint or
// watchpoint inside a pass: the idle detector's state holds across runs while nothing has.
void FastPaths::run_starting()
{
    const uint64_t changes = cpu_.bus().changes() + host_writes_ + cpu_.debug_events();
    const Registers now = cpu_.registers();
    if (changes != seen_changes_ || now.r != left_.r || now.cpsr != left_.cpsr)
        loops_.recheck();
    seen_changes_ = changes;
    // A breakpoint set since: the loop runner goes on to no block that holds it.
    if (cpu_.debug_events() != seen_debug_events_ && cpu_.has_breakpoints())
        block_sizes_.forget(
            [this](uint32_t addr, uint32_t size) { return cpu_.breakpoint_in(addr, size); });
    seen_debug_events_ = cpu_.debug_events();
}

void FastPaths::run_ended()
{
    left_ = cpu_.registers();
}

uint64_t FastPaths::skip_limit(Cycle quiet) const
{
    return std::min(cpu_.deadline_ticks(), quiet >= (UINT64_MAX >> Cpu::TICK_BITS)
                                               ? UINT64_MAX
                                               : quiet << Cpu::TICK_BITS);
}

Accelerator::Answer FastPaths::skip(uint32_t addr, uint64_t passes, uint64_t pass_ticks,
                                    uint64_t pass_instructions)
{
    const uint64_t ticks = passes * pass_ticks, instructions = passes * pass_instructions;
    if (ticks > 0 && cpu_.on_skipped)
        cpu_.on_skipped({addr, passes, pass_instructions, cpu_.ticks(), cpu_.ticks() + ticks});
    counts_.idle_cycles += ticks >> Cpu::TICK_BITS;
    counts_.idle_instructions += instructions;
    counts_.idle_skips += ticks > 0;
    return {Action::Skip, ticks, instructions};
}

Accelerator::Answer FastPaths::at_block(uint32_t addr, uint32_t size)
{
    if (!loops_.at_head(addr)) {
        loops_.follow(addr, size);
        return {};
    }
    Answer answer = on_loop_head();
    // A loop the runner took before: at once again.
    if (answer.action == Action::Host || host_takes_pass(true))
        answer.action = Action::Host;
    loops_.start_pass(addr, size);
    return answer;
}

Accelerator::Answer FastPaths::on_loop_head()
{
    if (!loops_.spin())
        return {};
    bool leaves_mode = false;
    if (!pass_is_store_free(leaves_mode)) {
        if (loops_.stored() && host_takes_pass(false))
            return {Action::Host};
        return {};
    }
    const HeadRegisters regs = cpu_.head_registers();
    if (regs[16] & CPSR_T) { // Thumb code is not scanned for stores
        loops_.check_failed();
        return {};
    }
    BankedRegisters banked;
    if (leaves_mode)
        banked = cpu_.banked_registers();
    if (!loops_.repeats(regs, leaves_mode ? &banked : nullptr) || !pass_is_breakpoint_free())
        return {};

    // Nothing changes before the next event or visible change: the passes before it are the
    // same as this one. Skip whole passes, so that the run goes on from this head at the time
    // and count the engine would reach it with: the last pass skipped reads before the change
    // (the engine charges a block at its start), and the pass begun now starts before the
    // deadline. (A pass that made a watched access stopped, and the loop is checked again.)
    uint64_t pass_instructions = 0;
    for (unsigned i = 0; i < loops_.pass_length(); ++i)
        pass_instructions += loops_.pass()[i].second / 4;
    const uint64_t pass_ticks = pass_instructions * cpu_.ticks_per_instruction();
    const uint64_t head_ticks = (loops_.pass()[0].second / 4) * cpu_.ticks_per_instruction();
    const uint64_t start = cpu_.ticks() - head_ticks; // this pass's start
    // Nothing the pass just checked read may change from its start on.
    const Cycle since = (start - std::min(start, pass_ticks)) >> Cpu::TICK_BITS;
    const uint64_t limit =
        std::max(skip_limit(idle_quiet_until(since)), count_poll_limit(regs, since));
    if (pass_ticks == 0 || limit <= start + pass_ticks)
        return {};
    const uint64_t passes = (limit - 1 - start) / pass_ticks;
    if (cpu_.on_executed)
        for (unsigned i = 0; i < loops_.pass_length(); ++i)
            cpu_.on_executed(loops_.pass()[i].first, loops_.pass()[i].second, int64_t(passes));
    return skip(loops_.pass()[0].first, passes, pass_ticks, pass_instructions);
}

// A device the idle pass did not read may change (a timer counting that nobody polls): only
// the devices it read, and the next event, end its quiet.
Cycle FastPaths::idle_quiet_until(Cycle since) const
{
    CpuBus& bus = cpu_.bus();
    if (!loops_.idle_reads_known())
        return bus.quiet_until(since);
    std::array<uint32_t, LoopDetector::MAX_READS> addrs{};
    const std::span<const PollRead> reads = loops_.idle_reads();
    for (unsigned k = 0; k < reads.size(); ++k)
        addrs[k] = reads[k].addr;
    return bus.quiet_until(since, {addrs.data(), reads.size()});
}

// A poll of a count (a time-out) reads another value at each step of the count, yet the pass
// may be the same for the counts to come: then time may jump to the step at which the count
// first reads one that would change it (count_poll.h), or to any other change before.
uint64_t FastPaths::count_poll_limit(const HeadRegisters& regs, Cycle since) const
{
    CpuBus& bus = cpu_.bus();
    const std::span<const PollRead> reads = loops_.idle_reads();
    unsigned counted = UINT32_MAX;
    for (unsigned k = 0; k < reads.size(); ++k) {
        if (!bus.counts_by_itself(reads[k].addr))
            continue;
        if (counted != UINT32_MAX)
            return 0; // two counts, read at different times
        counted = k;
    }
    if (counted == UINT32_MAX)
        return 0;
    const PollPass pass{{loops_.pass(), loops_.pass_length()}, regs, reads, counted};
    const auto range = poll_range(pass, [this](uint32_t addr, void* out, unsigned len) {
        return cpu_.read_memory(addr, out, len);
    });
    if (!range)
        return 0;
    return skip_limit(
        bus.quiet_until_count_leaves(since, reads[counted].addr, range->lo, range->hi));
}

bool FastPaths::pass_is_store_free(bool& leaves_mode) const
{
    for (unsigned i = 0; i < loops_.pass_length(); ++i) {
        const auto [addr, size] = loops_.pass()[i];
        for (uint32_t a = addr; a < addr + size; a += 4) {
            uint32_t insn = 0;
            if (!cpu_.read_memory(a, &insn, 4) || writes_memory(insn))
                return false;
            leaves_mode = leaves_mode || may_leave_mode(insn);
        }
    }
    return true;
}

LoopMemory FastPaths::memory() const
{
    return {cpu_.ram(RAM_BASE, RAM_SIZE),
            RAM_BASE,
            RAM_SIZE,
            cpu_.rom(),
            ROM_SIZE,
            cpu_.code_pages(),
            Cpu::PAGE_BITS};
}

bool FastPaths::host_takes_pass(bool held_only)
{
    if (!host_loops_ || cpu_.watching())
        return false;
    const unsigned length = loops_.pass_length();
    std::array<LoopBlock, LoopDetector::MAX_BLOCKS> blocks;
    for (unsigned i = 0; i < length; ++i)
        blocks[i] = {loops_.pass()[i].first, loops_.pass()[i].second};
    const LoopMemory ram = memory();
    if (!runner_.holds(blocks.data(), length, ram) &&
        (held_only || !runner_.load(blocks.data(), length, ram)))
        return false;
    return pass_is_breakpoint_free();
}

bool FastPaths::pass_is_breakpoint_free() const
{
    for (unsigned i = 0; i < loops_.pass_length(); ++i)
        if (cpu_.breakpoint_in(loops_.pass()[i].first, loops_.pass()[i].second))
            return false;
    return true;
}

// Runs the loop whose head the engine stopped at, then leaves the loop detector as the engine
// would have left it: every pass through the head counts a spin and fails its check at the
// threshold (the pass stores), and the pass so far is the blocks run since the head; when the
// runner went on beyond the pass and stopped there, the loop is found afresh.
Accelerator::Answer FastPaths::run_on_host()
{
    HeadRegisters regs = cpu_.head_registers();
    const auto& blocks = runner_.blocks();
    regs[15] = blocks[0].addr; // the engine stopped before the head; its own pc may be stale

    LoopRunner::State state;
    std::copy(regs.begin(), regs.begin() + 16, state.r.begin());
    state.cpsr = regs[16];
    state.ticks = cpu_.ticks();
    state.instructions = cpu_.instructions();
    // Beyond the pass to the blocks the engine cut that hold no breakpoint (the pass was
    // checked for them): the runner, which stores at host speed, runs drawing code and the
    // loops around its own faster than the engine, and it saves hand-offs. Arrivals at the
    // block watched for a recurring state are told as the engine's are; for a verdict the
    // runner stops there and it is answered at once.
    bool verdict = false;
    const LoopRunner::Limits limits{cpu_.deadline_ticks(),
                                    cpu_.ticks_per_instruction(),
                                    cpu_.irq_line(),
                                    cpu_.fiq_line(),
                                    &block_sizes_,
                                    watches_recurrence() ? recurring_.watched() : UINT32_MAX,
                                    [&](const LoopRunner::State& at) {
                                        HeadRegisters arrived{};
                                        std::copy(at.r.begin(), at.r.end(), arrived.begin());
                                        arrived[16] = at.cpsr;
                                        verdict = recurrence_arrival(at.r[15], arrived, at.ticks,
                                                                     at.instructions);
                                        return verdict;
                                    },
                                    cpu_.on_executed ? &cpu_.on_executed : nullptr,
                                    cpu_.on_block_start ? &cpu_.on_block_start : nullptr,
                                    !cpu_.on_executed && !cpu_.on_block_start &&
                                        !cpu_.has_breakpoints() && !cpu_.watching()};
    const LoopRunner::Result result = runner_.run(state, limits);

    counts_.host_instructions += state.instructions - cpu_.instructions();
    counts_.host_blocks_beyond += result.beyond;
    counts_.host_calls += result.calls;
    recurring_.count_blocks(result.blocks);
    std::copy(state.r.begin(), state.r.end(), regs.begin());
    regs[16] = state.cpsr;
    cpu_.continue_from(regs, state.ticks, state.instructions, result.last.addr, result.last.size);

    if (result.block == LoopRunner::OUTSIDE) {
        loops_.reset();
    } else {
        loops_.spin_storing(result.head_passes);
        const unsigned count = static_cast<unsigned>(blocks.size());
        const unsigned ran =
            result.exit == LoopRunner::Exit::Left ? result.block + 1 : result.block;
        loops_.set_pass(blocks, ran == 0 ? count : ran);
    }
    if (result.exit == LoopRunner::Exit::Interrupt)
        cpu_.stop();
    const Answer answer = verdict ? answer_recurrence(state.ticks, state.instructions) : Answer{};
    if (result.exit == LoopRunner::Exit::Engine)
        runner_.unload(); // the engine runs the block; the loop's next check may load it again
    return answer;
}

} // namespace sim
