// The loop runner's strided loops: found at a branch back that closes straight-line blocks the
// runner has run, then done many passes at once while no interrupt line is up
// (strided_loop.h).

#include <algorithm>
#include <array>
#include <optional>

#include "accel/host_word.h"
#include "accel/loop_runner.h"
#include "core/arm_decode.h"

namespace sim {

void LoopRunner::forget_strided_loops()
{
    strided_loops_.clear();
    for (Block& b : cache_)
        b.loop = UNSEEN;
}

const LoopRunner::Strided* LoopRunner::strided_loop_closed_by(unsigned closing, uint32_t addr)
{
    Block& last = cache_[closing];
    if (last.loop == UNSEEN) {
        // Only a block that ends with a conditional branch back to addr closes one.
        const uint32_t branch = words_[last.end - 1];
        if (!is_branch(branch) || (branch >> 28) >= COND_ALWAYS ||
            branch_target(branch, last.addr + last.size - 4) != addr) {
            last.loop = NO_LOOP;
            return nullptr;
        }
        // The blocks from addr on, one after the other up to the closing one, all found in
        // memory in this run (so the words analysed are the ones run).
        std::array<unsigned, StridedLoop::MOST_BLOCKS> blocks;
        std::array<PassBlock, StridedLoop::MOST_BLOCKS> words;
        size_t count = 0;
        for (uint32_t at = addr; count < blocks.size();) {
            const auto found = by_addr_.find(at);
            if (found == by_addr_.end() || cache_[found->second].checked != runs_)
                return nullptr; // not known yet: asked again next time
            const Block& b = cache_[found->second];
            words[count] = {b.addr, {&words_[b.first], b.end - b.first}};
            blocks[count++] = found->second;
            if (found->second == closing)
                break;
            at = b.addr + b.size;
        }
        std::optional<StridedLoop> loop;
        if (blocks[count - 1] == closing)
            loop = strided_loop({words.data(), count});
        last.loop = NO_LOOP;
        if (loop && loop->first == 0) {
            last.loop = static_cast<unsigned>(strided_loops_.size());
            strided_loops_.push_back({*loop, {blocks.begin(), blocks.begin() + count}});
        }
    }
    if (last.loop == NO_LOOP)
        return nullptr;
    const Strided& strided = strided_loops_[last.loop];
    for (const unsigned b : strided.blocks)
        if (cache_[b].checked != runs_)
            return nullptr;
    return &strided;
}

bool LoopRunner::stream(const StridedLoop& loop, const StridedLoop::Access& access, const State& s,
                        uint64_t passes, bool store, Stream& out) const
{
    const uint32_t first = loop.value(access.addr, s.r), step = loop.step(access.addr);
    const unsigned size = access.byte ? 1 : 4;
    if (!access.byte && ((first | step) & 3))
        return false; // the engine rotates unaligned words
    const int64_t last = int64_t(first) + int64_t(int32_t(step)) * int64_t(passes - 1);
    const int64_t low = std::min<int64_t>(first, last),
                  high = std::max<int64_t>(first, last) + size;
    if (low < 0 || high > (int64_t(1) << 32))
        return false;
    const LoopMemory& m = memory_;
    if (low >= m.ram_base && high <= int64_t(m.ram_base) + m.ram_size) {
        if (store) {
            for (uint64_t page = uint64_t(low - m.ram_base) >> m.page_bits;
                 page <= uint64_t(high - 1 - m.ram_base) >> m.page_bits; ++page)
                if (m.code_pages[page])
                    return false;
        }
        out = {m.ram, first - m.ram_base, uint64_t(int64_t(int32_t(step)))};
        return true;
    }
    if (store || high > int64_t(m.rom_size))
        return false;
    out = {const_cast<uint8_t*>(m.rom), first, uint64_t(int64_t(int32_t(step)))};
    return true;
}

// Composes a step on the value loaded, v OP operand, after (v & keep) ^ flip.
static void apply(StridedLoop::Op op, uint32_t operand, uint32_t& keep, uint32_t& flip)
{
    switch (op) {
    case StridedLoop::Op::And:
        keep &= operand;
        flip &= operand;
        break;
    case StridedLoop::Op::Orr:
        keep &= ~operand;
        flip |= operand;
        break;
    case StridedLoop::Op::Eor:
        flip ^= operand;
        break;
    case StridedLoop::Op::Bic:
        keep &= ~operand;
        flip &= ~operand;
        break;
    case StridedLoop::Op::Not:
        flip = ~flip;
        break;
    }
}

// Stores (v & keep) ^ flip of each value loaded, pass after pass, the stream's sizes fixed.
template <bool LoadByte, bool StoreByte, typename Stream>
static void copy_masked(Stream& load, Stream& store, uint64_t passes, uint32_t keep, uint32_t flip)
{
    for (uint64_t j = 0; j < passes; ++j) {
        const uint8_t* from = load.base + load.offset;
        const uint32_t v = ((LoadByte ? *from : read_word(from)) & keep) ^ flip;
        uint8_t* to = store.base + store.offset;
        if constexpr (StoreByte)
            *to = static_cast<uint8_t>(v);
        else
            write_word(to, v);
        load.offset += load.stride;
        store.offset += store.stride;
    }
}

uint64_t LoopRunner::skip_strided_passes(const StridedLoop& loop, State& s, uint64_t& ticks,
                                         const Limits& limits) const
{
    if (loop.masks_interrupts && (s.cpsr & CPSR_MODE) == MODE_USR)
        return 0; // the engine's: MSR there changes nothing
    const auto value = [&](const StridedLoop::Affine& a) { return loop.value(a, s.r); };
    const auto step = [&](const StridedLoop::Affine& a) { return loop.step(a); };
    const uint64_t to_leave = passes_to_zero(value(loop.compared_a) - value(loop.compared_b),
                                             step(loop.compared_a) - step(loop.compared_b));
    // The pass after the ones done here must run whole before the deadline: it writes again
    // what they left stale.
    const uint64_t pass_ticks = loop.instructions * limits.ticks_per_instruction;
    const uint64_t last_start = ticks + loop.last_block_offset * limits.ticks_per_instruction;
    if (last_start >= limits.deadline_ticks)
        return 0;
    const uint64_t passes =
        std::min(to_leave - 1, (limits.deadline_ticks - last_start - 1) / pass_ticks);
    if (passes == 0)
        return 0;
    Stream load{}, store{};
    // The accesses of the pass run after them too, so that it runs whole in the runner.
    if ((loop.load && !stream(loop, *loop.load, s, passes + 1, false, load)) ||
        !stream(loop, loop.store, s, passes + 1, true, store))
        return 0;

    // The steps on the value loaded, folded into (v & keep) ^ flip while their operands stay
    // the same from pass to pass (bit by bit each keeps, clears, sets or flips the bit).
    std::array<uint32_t, StridedLoop::MOST_OPS> operand{}, operand_step{};
    const size_t ops = loop.ops.size();
    bool folded = true;
    uint32_t keep = ~0u, flip = 0;
    for (size_t k = 0; k < ops; ++k) {
        operand[k] = value(loop.ops[k].operand);
        operand_step[k] = step(loop.ops[k].operand);
        folded = folded && operand_step[k] == 0;
        apply(loop.ops[k].op, operand[k], keep, flip);
    }
    uint32_t stored = value(loop.stored);
    const uint32_t stored_step = step(loop.stored);
    const bool load_byte = loop.load && loop.load->byte, store_byte = loop.store.byte;
    if (loop.stores_loaded && folded) {
        // The usual case, a value loaded and masked the same way each pass, without a test a
        // pass.
        if (load_byte && store_byte)
            copy_masked<true, true>(load, store, passes, keep, flip);
        else if (load_byte)
            copy_masked<true, false>(load, store, passes, keep, flip);
        else if (store_byte)
            copy_masked<false, true>(load, store, passes, keep, flip);
        else
            copy_masked<false, false>(load, store, passes, keep, flip);
    } else {
        // An invariant stored, or masks that step from pass to pass.
        for (uint64_t j = 0; j < passes; ++j) {
            uint32_t v = stored;
            if (loop.stores_loaded) {
                const uint8_t* from = load.base + load.offset;
                uint32_t pass_keep = ~0u, pass_flip = 0;
                for (size_t k = 0; k < ops; ++k) {
                    apply(loop.ops[k].op, operand[k], pass_keep, pass_flip);
                    operand[k] += operand_step[k];
                }
                v = ((load_byte ? *from : read_word(from)) & pass_keep) ^ pass_flip;
                load.offset += load.stride;
            } else {
                stored += stored_step;
            }
            uint8_t* to = store.base + store.offset;
            if (store_byte)
                *to = static_cast<uint8_t>(v);
            else
                write_word(to, v);
            store.offset += store.stride;
        }
    }
    // The flags as the last pass done here leaves them: the pass after them may read them (an
    // ADC, an RRX operand, an MRS) before its own compare.
    const uint32_t last = static_cast<uint32_t>(passes - 1);
    s.cpsr = (s.cpsr & ~(FLAG_N | FLAG_Z | FLAG_C | FLAG_V)) |
             compare_flags(value(loop.compared_a) + last * step(loop.compared_a),
                           value(loop.compared_b) + last * step(loop.compared_b));
    for (unsigned r = 0; r < 16; ++r)
        s.r[r] += static_cast<uint32_t>(passes) * loop.steps[r];
    ticks += passes * pass_ticks;
    s.instructions += passes * loop.instructions;
    return passes;
}

} // namespace sim
