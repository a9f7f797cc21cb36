// Whole calls the loop runner ran, kept to be done again at once. A call is a function of the
// registers it starts with and of the memory it reads before it writes it: from the same
// registers, finding the same bytes there, it writes the same bytes, returns with the same
// registers and takes the same time. A register whose value the call never uses is no input:
// one it writes before it reads (a scratch register), one it only saves and restores (the
// caller's r4-r11, pushed and popped whole). The recording follows where the values of r0-r12
// at the start go (moved whole into a register or a word of memory, or used: in an address,
// a sum, a compare, a branch), and the registers it did not use are left out of the call's
// key; done again, the call puts those registers' values of the time wherever the recorded
// call put theirs. The firmware draws its texts pixel by pixel, thousands of
// instructions a character, and draws the same texts at the same places again and again (the
// weight line at every pass of a wait, the same screens at every purchase). A call that starts
// with the registers of one seen before is recorded (the words it read first, the words it
// wrote, the blocks it ran); a later call that starts alike, and finds those words as the
// recorded one did, is done by making its writes (LoopRunner, which checks the rest: its code,
// the time to the deadline, the interrupt lines).

#ifndef SIM_ACCEL_CALL_MEMO_H
#define SIM_ACCEL_CALL_MEMO_H

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

class CallMemo {
public:
    using Registers = std::array<uint32_t, 17>; // r0-r15 (r15: the routine), then the CPSR
    static constexpr uint32_t ALL = (1u << 17) - 1; // a key of every register (bit n: entry n)
    // Followed: r0-r12. The stack pointer, the return address, the pc and the CPSR are always
    // in the key.
    static constexpr unsigned FOLLOWED = 13;
    static constexpr uint8_t NO_REG = 0xff;

    // An aligned word of memory: the bytes of mask (a byte mask, 0xff per byte) as a call first
    // read them, or as it left them (with reg set: the whole word, the value that register had
    // at the call's start).
    struct Word {
        uint32_t addr = 0, mask = 0, value = 0;
        uint8_t reg = NO_REG;
    };
    struct Call {
        Registers entry{}, exit{};
        uint32_t key = ALL; // the registers it is told apart by
        // Per register at the return: the register whose value at the start it holds, or
        // NO_REG for exit's value.
        std::array<uint8_t, 16> exit_from{};
        uint64_t hash = 0;
        std::vector<Word> reads, writes;
        std::vector<unsigned> blocks; // the runner's blocks it ran, each once
        unsigned last_block = 0;      // the one it returned from
        uint64_t instructions = 0, blocks_run = 0, head_arrivals = 0;
        uint64_t ticks_per_instruction = 0;
        bool irq_unmasked = false, fiq_unmasked = false; // at some block start
        uint32_t generation = 0; // kept while it is the memo's (clear() moves the memo's on)
        unsigned misses = 0; // replays refused in a row for words read that had changed
        uint64_t stamp = 0;  // when it was last recorded or done: the older of two goes
    };
    // A call shorter than this is run: its replay would cost about as much.
    static constexpr uint64_t FEWEST_INSTRUCTIONS = 200;
    // A call longer than this is not kept: a wait, or a whole screen.
    static constexpr uint64_t MOST_INSTRUCTIONS = 1u << 20;

    // The registers calls of the routine at addr are told apart by: every one until a call of
    // it was recorded, then those that some recorded call used.
    uint32_t key_of(uint32_t routine) const;
    static uint64_t hash(const Registers& r, uint32_t key);
    // The calls kept that started with these registers (as far as their keys tell): two for
    // the same registers, over other memory (a text drawn over a cleared screen, and again
    // over itself), none where nullptr.
    std::array<Call*, 2> find(const Registers& r, uint64_t hash);
    // A call kept was done again.
    void done(Call& call) { call.misses = 0, call.stamp = ++stamp_; }
    // Calls kept for registers of this hash found other words this many times in a row: they
    // are not recorded again.
    static constexpr unsigned MOST_MISSES = 8;
    void unfit(uint64_t hash) { unfit_[hash & ((1u << SEEN_BITS) - 1)] = hash; }
    // A call starting with registers of this hash, none kept: true when it is to be recorded
    // (one started so before, and none that did was found unfit).
    bool worth_recording(uint64_t hash);

    // misses: of the calls kept for these registers, whose words had changed.
    void start(const Registers& entry, uint64_t hash, uint64_t instructions,
               uint64_t ticks_per_instruction, unsigned misses);
    // Changes at each start: a block's stamp tells whether the recording has it already.
    uint32_t epoch() const { return epoch_; }
    // A block about to run in the call (first: its first time in this call), with the CPSR,
    // whether it is the pass's head, and the instructions run so far. false: the call has run
    // too long to be kept, and the recording stopped.
    bool block(unsigned index, bool first, uint32_t cpsr, bool head, uint64_t instructions)
    {
        if (instructions - start_instructions_ > MOST_INSTRUCTIONS) {
            abandon(true);
            return false;
        }
        if (first)
            recorded_.blocks.push_back(index);
        recorded_.irq_unmasked |= !(cpsr & (1u << 7));
        recorded_.fiq_unmasked |= !(cpsr & (1u << 6));
        ++recorded_.blocks_run;
        recorded_.head_arrivals += head;
        return true;
    }
    // The call's return: at the return address with the stack as at its start.
    bool returned(const std::array<uint32_t, 16>& r) const
    {
        return r[15] == recorded_.entry[14] && r[13] == recorded_.entry[13];
    }
    // size bytes at addr (a word aligned, or a byte) read into register rd, the host's copy at
    // `at`.
    void loaded(uint32_t addr, unsigned size, const uint8_t* at, unsigned rd);
    // size bytes at addr written from register rd.
    void stored(uint32_t addr, unsigned size, unsigned rd);
    // An instruction about to run reads these registers (bit n: rn) for anything but a
    // whole move; sets rd; copies rm into rd whole.
    void uses(uint32_t regs)
    {
        for (; regs; regs &= regs - 1)
            if (const uint8_t h = held_[__builtin_ctz(regs)])
                used_ |= 1u << (h - 1);
    }
    void sets(unsigned rd) { held_[rd] = 0; }
    void moves(unsigned rd, unsigned rm) { held_[rd] = held_[rm]; }
    // The call returned with registers exit, from block last: kept, what it wrote read from
    // memory through word_at(addr) (the host's copy of an aligned word). False for a call too
    // short to keep; one that touched too many words is not kept either, and calls that start
    // as it did are not recorded again.
    template <typename WordAt>
    bool finish(const Registers& exit, unsigned last, uint64_t instructions, WordAt word_at);
    // The call did something the memo does not keep (a closed form, a hand-back): none is kept,
    // and when never is set calls that start as it did are not recorded again.
    void abandon(bool never);
    // Every call forgotten (the code they ran may have changed).
    void clear();

private:
    struct Slot {
        uint32_t word = 0, epoch = 0, value = 0;
        uint8_t read = 0, written = 0; // bytes read before written, bytes written (bit a byte)
        uint8_t held = 0;              // as held_: the whole word as a register's at the start
    };
    static constexpr unsigned SLOT_BITS = 12;
    static constexpr unsigned MOST_WORDS = 1u << (SLOT_BITS - 1);
    static constexpr unsigned CALL_BITS = 12, SEEN_BITS = 14, KEY_BITS = 10;
    Slot& slot(uint32_t word);
    static uint32_t byte_mask(uint8_t bytes);

    std::vector<Call> calls_ = std::vector<Call>(2u << CALL_BITS); // two ways a hash
    uint64_t stamp_ = 0;
    uint32_t generation_ = 1;
    std::vector<uint64_t> seen_ = std::vector<uint64_t>(1u << SEEN_BITS);
    std::vector<uint64_t> unfit_ = std::vector<uint64_t>(1u << SEEN_BITS);
    bool recording_ = false;
    bool overflow_ = false;
    uint64_t start_instructions_ = 0;
    Call recorded_;
    uint32_t epoch_ = 0;
    std::vector<Slot> slots_ = std::vector<Slot>(1u << SLOT_BITS);
    std::vector<unsigned> order_; // the slots the recording touched, in order
    // Per register: 1 + the register (r0-r12) whose value at the call's start it holds, or 0;
    // the registers whose values at the start the call used.
    std::array<uint8_t, 16> held_{};
    uint32_t used_ = 0;
    struct Key {
        uint32_t routine = 1, key = ALL; // no routine starts at an odd address
    };
    std::vector<Key> keys_ = std::vector<Key>(1u << KEY_BITS);
    static unsigned key_slot(uint32_t routine) { return (routine >> 2) & ((1u << KEY_BITS) - 1); }
};

template <typename WordAt>
bool CallMemo::finish(const Registers& exit, unsigned last, uint64_t instructions, WordAt word_at)
{
    recording_ = false;
    recorded_.instructions = instructions - start_instructions_;
    if (recorded_.instructions < FEWEST_INSTRUCTIONS)
        return false;
    if (overflow_) {
        unfit(recorded_.hash);
        return true;
    }
    recorded_.exit = exit;
    recorded_.last_block = last;
    recorded_.key = ALL & ~(((1u << FOLLOWED) - 1) & ~used_);
    for (unsigned n = 0; n < 16; ++n)
        recorded_.exit_from[n] = held_[n] ? static_cast<uint8_t>(held_[n] - 1) : NO_REG;
    for (const unsigned k : order_) {
        const Slot& s = slots_[k];
        if (s.read)
            recorded_.reads.push_back({s.word, byte_mask(s.read), s.value & byte_mask(s.read)});
        if (s.written && s.held)
            recorded_.writes.push_back({s.word, 0xffffffffu, 0, static_cast<uint8_t>(s.held - 1)});
        else if (s.written)
            recorded_.writes.push_back(
                {s.word, byte_mask(s.written), word_at(s.word) & byte_mask(s.written)});
    }
    // Calls of the routine are told apart by every register one of them used.
    Key& key = keys_[key_slot(recorded_.entry[15])];
    key.key = key.routine == recorded_.entry[15] ? key.key | recorded_.key : recorded_.key;
    key.routine = recorded_.entry[15];
    recorded_.hash = hash(recorded_.entry, key.key);
    recorded_.generation = generation_;
    recorded_.stamp = ++stamp_;
    Call* const ways = &calls_[(recorded_.hash & ((1u << CALL_BITS) - 1)) * 2];
    const auto kept = [this](const Call& call) { return call.generation == generation_; };
    std::swap(!kept(ways[0]) || (kept(ways[1]) && ways[0].stamp < ways[1].stamp) ? ways[0] : ways[1],
              recorded_);
    return true;
}

} // namespace sim

#endif
