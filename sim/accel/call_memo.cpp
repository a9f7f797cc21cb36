#include "accel/call_memo.h"

#include <algorithm>

#include "accel/host_word.h"

namespace sim {

uint64_t CallMemo::hash(const Registers& r)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const uint32_t v : r)
        h = (h ^ v) * 0x100000001b3ull;
    return h | 1; // never 0, which marks an empty entry
}

CallMemo::Call* CallMemo::find(const Registers& r, uint64_t hash)
{
    Call& call = calls_[hash & ((1u << CALL_BITS) - 1)];
    return call.kept && call.hash == hash && call.entry == r ? &call : nullptr;
}

bool CallMemo::worth_recording(uint64_t hash)
{
    if (unfit_[hash & ((1u << SEEN_BITS) - 1)] == hash)
        return false;
    uint64_t& seen = seen_[hash & ((1u << SEEN_BITS) - 1)];
    if (seen == hash)
        return true;
    seen = hash;
    return false;
}

void CallMemo::start(const Registers& entry, uint64_t hash, uint64_t instructions,
                     uint64_t ticks_per_instruction, unsigned misses)
{
    recorded_.misses = misses;
    recording_ = true;
    overflow_ = false;
    start_instructions_ = instructions;
    recorded_.entry = entry;
    recorded_.hash = hash;
    recorded_.reads.clear();
    recorded_.writes.clear();
    recorded_.blocks.clear();
    recorded_.blocks_run = recorded_.head_arrivals = 0;
    recorded_.ticks_per_instruction = ticks_per_instruction;
    recorded_.irq_unmasked = recorded_.fiq_unmasked = false;
    recorded_.kept = false;
    order_.clear();
    if (++epoch_ == 0) { // the stamps wrapped: none may look current
        std::fill(slots_.begin(), slots_.end(), Slot{});
        epoch_ = 1;
    }
}

CallMemo::Slot& CallMemo::slot(uint32_t word)
{
    constexpr unsigned mask = (1u << SLOT_BITS) - 1;
    for (unsigned k = (word * 0x9e3779b1u) >> (32 - SLOT_BITS);; k = (k + 1) & mask) {
        Slot& s = slots_[k];
        if (s.epoch != epoch_) {
            if (order_.size() >= MOST_WORDS) { // half full: the call is too big to keep
                overflow_ = true;
                return slots_[k];
            }
            s = {word, epoch_, 0, 0, 0};
            order_.push_back(k);
            return s;
        }
        if (s.word == word)
            return s;
    }
}

uint32_t CallMemo::byte_mask(uint8_t bytes)
{
    uint32_t mask = 0;
    for (unsigned b = 0; b < 4; ++b)
        if (bytes & (1u << b))
            mask |= 0xffu << (8 * b);
    return mask;
}

void CallMemo::loaded(uint32_t addr, unsigned size, const uint8_t* at)
{
    const unsigned offset = addr & 3;
    Slot& s = slot(addr - offset);
    if (overflow_)
        return;
    const uint8_t bytes = static_cast<uint8_t>(size == 4 ? 0xf : 1u << offset);
    const uint8_t first = bytes & ~(s.read | s.written);
    if (!first)
        return;
    const uint32_t mask = byte_mask(first);
    s.read |= first;
    s.value = (s.value & ~mask) | (read_word(at - offset) & mask);
}

void CallMemo::stored(uint32_t addr, unsigned size)
{
    const unsigned offset = addr & 3;
    Slot& s = slot(addr - offset);
    if (!overflow_)
        s.written |= static_cast<uint8_t>(size == 4 ? 0xf : 1u << offset);
}

bool CallMemo::missed(Call& call)
{
    constexpr unsigned MOST_MISSES = 4;
    if (++call.misses < MOST_MISSES)
        return true;
    call.kept = false;
    unfit(call.hash);
    return false;
}

void CallMemo::abandon(bool never)
{
    if (recording_ && never)
        unfit(recorded_.hash);
    recording_ = false;
}

void CallMemo::clear()
{
    for (Call& call : calls_)
        call.kept = false;
    recording_ = false;
}

} // namespace sim
