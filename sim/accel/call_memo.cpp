/*
 * Finds kept calls by a hash of their key registers, and builds a new recording one memory access
 * at a time. After start resets the state, loaded and stored pass each access through slot, a
 * table of aligned words stamped with the current epoch, which keeps bytes read first apart from
 * bytes written. held_ and each slot's held track, as register number plus one, where starting
 * values have gone, while used_ gathers the registers whose values mattered. The header's finish
 * turns all this into a kept call.
 */
#include "accel/call_memo.h"

#include <algorithm>

#include "accel/host_word.h"

namespace sim {

uint32_t CallMemo::key_of(uint32_t routine) const
{
    // Routines 4096 bytes apart share a slot; one that finds another's entry falls back to ALL,
    // the strictest key.
    const Key& key = keys_[key_slot(routine)];
    return key.routine == routine ? key.key : ALL;
}

uint64_t CallMemo::hash(const Registers& r, uint32_t key)
{
    uint64_t h = 0xcbf29ce484222325ull;
    // Registers outside the key enter as 0, so calls that differ only in them hash alike.
    for (unsigned n = 0; n < r.size(); ++n)
        h = (h ^ ((key >> n) & 1 ? r[n] : 0)) * 0x100000001b3ull;
    return h | 1; // never 0, which marks an empty entry
}

std::array<CallMemo::Call*, 2> CallMemo::find(const Registers& r, uint64_t hash)
{
    std::array<Call*, 2> found{};
    Call* const ways = &calls_[(hash & ((1u << CALL_BITS) - 1)) * 2];
    for (unsigned w = 0; w < 2; ++w) {
        Call& call = ways[w];
        if (call.generation != generation_ || call.hash != hash)
            continue;
        bool same = true;
        // Hashes can collide, so the registers in the call's own key are compared too.
        for (unsigned n = 0; n < r.size() && same; ++n)
            same = !((call.key >> n) & 1) || call.entry[n] == r[n];
        if (same)
            found[w] = &call;
    }
    return found;
}

bool CallMemo::worth_recording(uint64_t hash)
{
    if (unfit_[hash & ((1u << SEEN_BITS) - 1)] == hash)
        return false;
    uint64_t& seen = seen_[hash & ((1u << SEEN_BITS) - 1)];
    if (seen == hash)
        return true;
    // A colliding hash overwrites this one, whose next start then counts as a first sighting
    // again.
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
    recorded_.generation = 0;
    order_.clear();
    held_.fill(0);
    for (unsigned n = 0; n < FOLLOWED; ++n)
        held_[n] = static_cast<uint8_t>(n + 1);
    used_ = 0;
    if (++epoch_ == 0) { // the stamps wrapped: none may look current
        std::fill(slots_.begin(), slots_.end(), Slot{});
        epoch_ = 1;
    }
}

CallMemo::Slot& CallMemo::slot(uint32_t word)
{
    constexpr unsigned mask = (1u << SLOT_BITS) - 1;
    // Linear probing ends because at least half the slots are stale, and a stale epoch counts as
    // free.
    for (unsigned k = (word * 0x9e3779b1u) >> (32 - SLOT_BITS);; k = (k + 1) & mask) {
        Slot& s = slots_[k];
        if (s.epoch != epoch_) {
            if (order_.size() >= MOST_WORDS) { // half full: the call is too big to keep
                overflow_ = true;
                return slots_[k];
            }
            s = {word, epoch_, 0, 0, 0, 0};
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

void CallMemo::loaded(uint32_t addr, unsigned size, const uint8_t* at, unsigned rd)
{
    const unsigned offset = addr & 3;
    Slot& s = slot(addr - offset);
    if (overflow_)
        return;
    if (size != 4 && s.held)
        used_ |= 1u << (s.held - 1); // a byte of a register's value
    held_[rd] = size == 4 ? s.held : 0;
    const uint8_t bytes = static_cast<uint8_t>(size == 4 ? 0xf : 1u << offset);
    // After a byte store at offset 1, a word load gives first = 0b1101 and mask 0xffff00ff: the
    // stored byte is no input.
    const uint8_t first = bytes & ~(s.read | s.written);
    if (!first)
        return;
    const uint32_t mask = byte_mask(first);
    s.read |= first;
    s.value = (s.value & ~mask) | (read_word(at - offset) & mask);
}

void CallMemo::stored(uint32_t addr, unsigned size, unsigned rd)
{
    const unsigned offset = addr & 3;
    Slot& s = slot(addr - offset);
    if (overflow_)
        return;
    s.written |= static_cast<uint8_t>(size == 4 ? 0xf : 1u << offset);
    // A whole-word store only moves the value, so a register pushed and popped stays unused.
    if (size == 4) {
        s.held = held_[rd];
        return;
    }
    // A byte over a register's value, or of one: the value counts as used.
    uses(1u << rd);
    if (s.held)
        used_ |= 1u << (s.held - 1);
    s.held = 0;
}

void CallMemo::abandon(bool never)
{
    // With no recording under way, recorded_.hash belongs to some other call.
    if (recording_ && never)
        unfit(recorded_.hash);
    recording_ = false;
}

void CallMemo::clear()
{
    ++generation_; // at every change of code: a whole pass over the calls would cost a page walk
    // Otherwise finish would stamp a call begun before the change with the new generation.
    recording_ = false;
}

} // namespace sim
