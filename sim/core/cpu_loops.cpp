// What the core does when a block is the head of a tight loop: skip the time of an idle loop to
// the next event, or hand a hot loop that stores to the loop runner.

#include <unicorn/unicorn.h>

#include <algorithm>

#include "core/cpu.h"

namespace sim {

namespace {

// The registers at a loop head, in LoopDetector::Snapshot's order.
constexpr int SNAPSHOT_REGS[] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,   UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10,  UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR,
};

} // namespace

LoopDetector::Snapshot Cpu::head_registers() const
{
    LoopDetector::Snapshot regs{};
    void* ptrs[17];
    for (int i = 0; i < 17; ++i)
        ptrs[i] = &regs[i];
    uc_reg_read_batch(uc_, const_cast<int*>(SNAPSHOT_REGS), ptrs, 17);
    return regs;
}

void Cpu::set_head_registers(LoopDetector::Snapshot regs)
{
    void* ptrs[17];
    for (int i = 0; i < 17; ++i)
        ptrs[i] = &regs[i];
    uc_reg_write_batch(uc_, const_cast<int*>(SNAPSHOT_REGS), ptrs, 17);
}

void Cpu::on_loop_head()
{
    if (!loops_.spin())
        return;
    if (!pass_is_store_free()) {
        if (loops_.stored())
            start_fast_loop(false);
        return;
    }
    const LoopDetector::Snapshot regs = head_registers();
    if (regs[16] & CPSR_T) { // Thumb code is not scanned for stores
        loops_.check_failed();
        return;
    }
    if (!loops_.repeats(regs) || !idle_skip_ || !pass_is_breakpoint_free())
        return;

    // Nothing changes before the next event or visible change: the passes before it are the
    // same as this one. Skip whole passes, so that the run goes on from this head at the time
    // and count the engine would reach it with: the last pass skipped reads before the change
    // (the engine charges a block at its start), and the pass begun now starts before the
    // deadline. Watched accesses are never jumped over.
    if (!watchpoints_.empty())
        return;
    uint64_t pass_instructions = 0;
    for (unsigned i = 0; i < loops_.pass_length(); ++i)
        pass_instructions += loops_.pass()[i].second / 4;
    const uint64_t pass_ticks = pass_instructions * ticks_per_instruction_;
    const uint64_t head_ticks = (loops_.pass()[0].second / 4) * ticks_per_instruction_;
    const uint64_t start = ticks_ - head_ticks; // this pass's start
    const uint64_t limit = skip_limit(bus_.quiet_until());
    if (pass_ticks == 0 || limit <= start + pass_ticks)
        return;
    const uint64_t passes = (limit - 1 - start) / pass_ticks;
    skip(passes * pass_ticks, passes * pass_instructions);
}

bool Cpu::pass_is_store_free() const
{
    for (unsigned i = 0; i < loops_.pass_length(); ++i) {
        const auto [addr, size] = loops_.pass()[i];
        for (uint32_t a = addr; a < addr + size; a += 4) {
            uint32_t insn = 0;
            if (!read_memory(a, &insn, 4) || writes_memory(insn))
                return false;
        }
    }
    return true;
}

// Hands the pass just run to the loop runner if it takes it: only the loop it holds when
// held_only is set (a check that costs little at every pass through a loop head).
void Cpu::start_fast_loop(bool held_only)
{
    if (!fast_loops_ || !watchpoints_.empty())
        return;
    const unsigned length = loops_.pass_length();
    std::array<LoopBlock, LoopDetector::MAX_BLOCKS> blocks;
    for (unsigned i = 0; i < length; ++i)
        blocks[i] = {loops_.pass()[i].first, loops_.pass()[i].second};
    const LoopMemory memory{ram_.data(), RAM_BASE,           RAM_SIZE, rom_.data(),
                            ROM_SIZE,    code_pages_.data(), PAGE_BITS};
    if (!loop_runner_.holds(blocks.data(), length, memory) &&
        (held_only || !loop_runner_.load(blocks.data(), length, memory)))
        return;
    if (!pass_is_breakpoint_free())
        return;
    pending_ = Pending::FastLoop;
    uc_emu_stop(uc_);
}

bool Cpu::pass_is_breakpoint_free() const
{
    for (unsigned i = 0; i < loops_.pass_length(); ++i) {
        const auto [addr, size] = loops_.pass()[i];
        const auto it = breakpoints_.lower_bound(addr);
        if (it != breakpoints_.end() && it->first < addr + size)
            return false;
    }
    return true;
}

// Runs the loop whose head the engine stopped at, then leaves the loop detector as the engine
// would have left it: every pass through the head counts a spin and fails its check at the
// threshold (the pass stores), and the pass so far is the blocks run since the head; when the
// runner went on beyond the pass and stopped there, the loop is found afresh.
void Cpu::run_fast_loop()
{
    LoopDetector::Snapshot regs = head_registers();
    const auto& blocks = loop_runner_.blocks();
    regs[15] = blocks[0].addr; // the engine stopped before the head; its own pc may be stale

    LoopRunner::State state;
    std::copy(regs.begin(), regs.begin() + 16, state.r.begin());
    state.cpsr = regs[16];
    state.ticks = ticks_;
    state.instructions = instructions_;
    // Beyond the pass only while no breakpoint is set (the pass was checked for them): the
    // runner, which stores at host speed, runs drawing code and the loops around its own faster
    // than the engine, and it saves hand-offs. Arrivals at the block watched for a recurring
    // state are told as the engine's are; for a verdict the runner stops there and it is
    // answered at once.
    bool verdict = false;
    const LoopRunner::Limits limits{deadline_ticks_,
                                    ticks_per_instruction_,
                                    irq_line_,
                                    fiq_line_,
                                    breakpoints_.empty() ? &block_sizes_ : nullptr,
                                    watches_recurrence() ? recurring_.watched() : UINT32_MAX,
                                    [&](const LoopRunner::State& at) {
                                        LoopDetector::Snapshot arrived{};
                                        std::copy(at.r.begin(), at.r.end(), arrived.begin());
                                        arrived[16] = at.cpsr;
                                        verdict = recurrence_arrival(at.r[15], arrived, at.ticks,
                                                                     at.instructions);
                                        return verdict;
                                    }};
    const LoopRunner::Result result = loop_runner_.run(state, limits);

    fast_loop_instructions_ += state.instructions - instructions_;
    fast_loop_blocks_beyond_ += result.beyond;
    recurring_.count_blocks(result.blocks);
    ticks_ = state.ticks;
    instructions_ = state.instructions;
    std::copy(state.r.begin(), state.r.end(), regs.begin());
    regs[16] = state.cpsr;
    set_head_registers(regs);

    if (result.last.size) {
        block_pc_ = result.last.addr;
        block_size_ = result.last.size;
    }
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
        stop_requested_ = true;
    if (verdict)
        answer_recurrence();
    if (result.exit == LoopRunner::Exit::Engine)
        loop_runner_.unload(); // the engine runs the block; the loop's next check may load it again
}

} // namespace sim
