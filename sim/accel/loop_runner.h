// Runs the passes of a hot loop that stores to data RAM on the host instead of in the engine.
//
// Unicorn 2.0.1 sends every guest store to RAM through QEMU's self-modifying-code check (its
// softmmu marks every writable RAM page "not dirty"), some 65 ns a store against about 1 ns for
// a register instruction, whatever the memory map. A software delay that counts a word on the
// stack down, or a loop that clears the frame buffer, runs at a small fraction of the engine's
// speed. A loop whose instructions all belong to a small ARM subset (data processing, single
// word and byte loads and stores, LDM and STM, MRS, MSR of the control field that keeps the
// mode, B, BL, BX to ARM code) is decoded once and run here, block by block as the engine cut
// it, with the time of each block charged at its start and the engine's stops at block starts:
// the deadline, a stop request, an interrupt line the code unmasks. Anything it cannot do
// exactly as the engine does (an unaligned or non-RAM access, a store into a page that may hold
// code, a mode change) leaves that block, untouched, to the engine.
//
// When the code leaves the pass, the runner goes on with the block it reaches if the engine
// has cut a block there lately (BlockSizes) and its instructions are in the subset, so that a
// loop nested in another, or a drawing routine called pixel after pixel, stays on the host
// instead of going back and forth to the engine. Decoded blocks are kept, and checked against
// memory once a run. It gives the code back to the engine at a block it does not know, at a
// block the core watches when the core asks, and after a few blocks without a store (a wait
// the engine's idle skip can see).
//
// Closed forms: a counting loop (a software delay, counting_loop.h) when it is the pass, and a
// strided loop (a frame-buffer clear or a picture copy, strided_loop.h) wherever the runner
// meets one: at a branch back that closes straight-line blocks it has run, the loop is
// analysed once, and its passes are done at once while no interrupt line is up
// (loop_runner_strided.cpp). And a whole call beyond the pass (a character drawn), when a
// call that started alike was recorded and what it read is unchanged (call_memo.h). A call
// under way or done again counts as a store for the hand-back: a routine's return and the
// caller's loop around it are a few blocks that store nothing.

#ifndef SIM_ACCEL_LOOP_RUNNER_H
#define SIM_ACCEL_LOOP_RUNNER_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "accel/call_memo.h"
#include "accel/counting_loop.h"
#include "accel/host_word.h"
#include "accel/strided_loop.h"
#include "core/accelerator.h"

namespace sim {

struct LoopBlock {
    uint32_t addr = 0;
    uint32_t size = 0; // bytes, four an instruction
};

// The engine's blocks as it cut them: the size of the block that starts at an address and a
// digest of the words it was cut from, for the blocks entered lately (a table indexed by
// address, a later block overwriting an earlier one). The engine cuts a block by the
// instructions it holds and their addresses alone, so the same words at the same address make
// the same block; code rewritten since may make another, and its size is not known. (A block
// entered in Thumb state has a size too; the runner runs ARM code only, and an address is never
// run in both states.)
class BlockSizes {
public:
    struct Entry {
        uint32_t addr = UINT32_MAX, size = 0; // no block starts at an odd address
        uint64_t digest = 0;                  // of its words (code_digest)
    };
    // A block the engine entered, cut from the words at code (the digest is taken when the
    // entry changes: a block rewritten in place with the same size keeps the old one, and is
    // not run on the host until the entry goes).
    void note(uint32_t addr, uint32_t size, const uint8_t* code)
    {
        Entry& e = table_[index(addr)];
        if (e.addr != addr || e.size != size)
            e = {addr, size, code ? code_digest(code, size) : 0};
    }
    const Entry* find(uint32_t addr) const
    {
        const Entry& e = table_[index(addr)];
        return e.addr == addr ? &e : nullptr;
    }
    // Forgets the blocks for which drop(addr, size) is true.
    template <typename Drop>
    void forget(Drop drop)
    {
        for (Entry& e : table_)
            if (e.addr != UINT32_MAX && drop(e.addr, e.size))
                e = {};
    }

private:
    static constexpr unsigned BITS = 13;
    static unsigned index(uint32_t addr) { return (addr >> 2) & ((1u << BITS) - 1); }
    std::array<Entry, 1u << BITS> table_{};
};

// The memory a loop may touch: loads from RAM and ROM, stores into RAM pages that hold no
// translated code (a store into code must go through the engine, which drops the translation).
struct LoopMemory {
    uint8_t* ram = nullptr;
    uint32_t ram_base = 0, ram_size = 0;
    const uint8_t* rom = nullptr;
    uint32_t rom_size = 0;
    const uint8_t* code_pages = nullptr; // non-zero per RAM page of 1 << page_bits bytes
    unsigned page_bits = 0;
};

class LoopRunner {
public:
    struct State {
        std::array<uint32_t, 16> r{}; // r[15]: the pc, at a block start
        uint32_t cpsr = 0;
        uint64_t ticks = 0;
        uint64_t instructions = 0;
    };
    struct Limits {
        uint64_t deadline_ticks = 0;
        uint64_t ticks_per_instruction = 0;
        bool irq = false, fiq = false;
        const BlockSizes* blocks = nullptr; // beyond the pass (none: the pass's blocks only)
        // A block the core watches (a recurring state's): at each arrival there, with the state
        // at its start, arrival(state) says whether the core takes the code back before it.
        uint32_t watched = UINT32_MAX;
        std::function<bool(const State&)> arrival;
        const ExecutedFn* executed = nullptr;      // told every block run, when set
        const BlockStartFn* block_start = nullptr; // told every block about to run, when set
        // Calls beyond the pass may be recorded and done again at once (call_memo.h): with no
        // listener above, breakpoint or watchpoint, whose stops lie inside calls.
        bool calls = false;
    };
    enum class Exit {
        Left,      // the code left the loop: r[15] is the next block, not one of the pass
        Deadline,  // the time reached the deadline at a block start
        Interrupt, // a line is up and its mask bit clear at a block start
        Engine,    // the block at r[15] needs the engine
    };
    static constexpr unsigned OUTSIDE = UINT32_MAX;
    struct Result {
        Exit exit = Exit::Engine;
        // The pass's block at which it stopped (executed only if Left), OUTSIDE when that
        // block is not the pass's.
        unsigned block = 0;
        uint64_t head_passes = 0; // arrivals at the first block after the starting one
        LoopBlock last{};         // the last block executed, if any
        uint64_t blocks = 0;      // blocks executed
        uint64_t beyond = 0;      // of them, blocks that are not the pass's
        uint64_t calls = 0;       // calls done at once (call_memo.h)
    };

    // Decodes the pass, blocks[0] its head; false if an instruction is outside the subset.
    bool load(const LoopBlock* blocks, unsigned count, const LoopMemory& memory);
    void unload() { loaded_ = false; }
    // The pass is the one loaded, its instructions unchanged.
    bool holds(const LoopBlock* blocks, unsigned count, const LoopMemory& memory) const;
    const std::vector<LoopBlock>& blocks() const { return pass_blocks_; }
    // Counting and strided loops run k passes at once (on by default).
    void set_closed_forms(bool on) { closed_forms_ = on; }
    // From the head (state.r[15] == blocks()[0].addr), passes until an exit.
    Result run(State& state, const Limits& limits);

private:
    struct Context; // what an instruction works on while its block runs
    struct Ops;     // the routines that execute each kind of instruction
    // An instruction decoded ahead, with the routine that executes it; false: the engine's.
    struct Insn {
        bool (*run)(const Insn&, Context&);     // execute, or its condition and pc first
        bool (*execute)(const Insn&, Context&); // the instruction's own work
        uint32_t value; // decoded ahead: operand 2, a transfer's offset, a branch's target
        uint32_t pc;    // what r15 reads: its address + 8
        uint8_t cond, rd, rn, rm, rs, shift, amount, flags;
        bool reads_pc;
    };
    static bool fetch(const LoopMemory& memory, uint32_t addr, uint32_t& word);
    struct MemoryUndo {
        uint8_t* at;
        uint32_t old;
        bool byte;
    };

    static bool decode(uint32_t addr, uint32_t word, bool last, Insn& out);
    static bool decode_operation(uint32_t addr, uint32_t word, bool last, Insn& out);
    static bool decode_data_processing(uint32_t word, bool last, Insn& out);
    static bool decode_transfer(uint32_t word, Insn& out);
    static bool decode_block_transfer_or_branch(uint32_t addr, uint32_t word, bool last, Insn& out);
    // A block decoded ahead, the pass's and those the code went on to.
    struct Block {
        uint32_t addr = 0, size = 0;
        uint64_t digest = 0;         // of its words (code_digest)
        unsigned first = 0, end = 0; // its instructions, code_[first, end), and words_ alike
        bool runs = false;           // every instruction in the subset
        uint64_t checked = 0;        // the run in which its words were last found in memory
        // The blocks it went on to lately (a routine's return goes back to several callers).
        std::array<unsigned, 4> links = {NO_BLOCK, NO_BLOCK, NO_BLOCK, NO_BLOCK};
        unsigned loop = UNSEEN; // its branch back closes strided_loops_[loop], or NO_LOOP
        uint32_t call = NO_CALL; // its BL's target, when it ends with one
        uint32_t recorded = 0;   // the CallMemo epoch of the last recording it ran in
        bool links_call = false; // it ends with a call or a return (BL, BX)
        bool call_recorded = false; // a call it made was recorded to its return
    };
    static constexpr uint32_t NO_CALL = 1; // no block starts at an odd address
    static constexpr unsigned UNSEEN = UINT32_MAX, NO_LOOP = UINT32_MAX - 1;
    // A strided loop and its blocks in cache_, the one that starts a pass first.
    struct Strided {
        StridedLoop loop;
        std::vector<unsigned> blocks;
    };
    static constexpr unsigned NO_BLOCK = UINT32_MAX;
    static constexpr size_t MOST_BLOCKS = 16384; // then the cache starts afresh, at a load
    // Stores without which the code is given back to the engine, in blocks.
    static constexpr unsigned MOST_BLOCKS_WITHOUT_STORE = 4;
    // The block at addr of the engine's size, decoded now if it was not or its words changed;
    // NO_BLOCK if there is none or it cannot be fetched.
    unsigned block_at(uint32_t addr, uint32_t size);
    bool words_in(const Block& b, const LoopMemory& memory) const; // its words, unchanged
    // The block the code goes on to from block `from`, if the runner runs it.
    unsigned next_block(unsigned from, uint32_t addr, const BlockSizes* sizes);
    bool execute_block(const Block& block, State& s, Context& c) const;
    // At a call's first block (s at its start): the call kept for its registers done at once
    // when nothing it did can differ (no line up that it lets in, its end before the deadline,
    // its code and the words it read as they were, its writes into RAM that holds no code);
    // then s is at its return, and the call is returned. Arrivals at the watched block inside
    // it go untold: a recurring period is measured between the arrivals told, and a period is
    // skipped only from a machine compared whole. Otherwise a call seen before with these
    // registers (as far as the routine's key tells), or one from a block none of whose calls
    // was recorded yet (to learn their length and key), is recorded.
    const CallMemo::Call* replay_or_record(State& s, uint64_t& ticks, const Limits& limits,
                                           Context& c);
    enum class Replay { Done, Refused, Changed };
    // No block decoded at addr holds an instruction the runner does not run.
    bool runs_here(uint32_t addr) const;
    Replay replay(const CallMemo::Call& call, State& s, uint64_t& ticks, const Limits& limits,
                  const Context& c);
    // At the head of a counting loop: all but the last of the passes before it is left or
    // the deadline, at once (told to limits.executed). Returns the passes done.
    uint64_t skip_counting_passes(State& s, const Context& c, uint64_t& ticks,
                                  const Limits& limits) const;
    // The strided loop that block `closing`, just run, goes round again to the block at addr
    // by its branch back, if there is one (found the first time it is asked).
    const Strided* strided_loop_closed_by(unsigned closing, uint32_t addr);
    void forget_strided_loops();
    // At the start of a strided loop's pass: the passes before the one that leaves it or the
    // last that ends before the deadline, at once. Returns the passes done.
    uint64_t skip_strided_passes(const StridedLoop& loop, State& s, uint64_t& ticks,
                                 const Limits& limits) const;
    // skip_strided_passes for the loop a run found, counted into the run's result: returns
    // the arrivals at the head among the passes done.
    uint64_t run_strided_passes(const Strided& loop, bool outside, State& s, uint64_t& ticks,
                                const Limits& limits, Result& result) const;
    // Where the pass's access goes in the host's memory, for `passes` passes from now: the
    // first byte and the stride; false unless every one is in RAM (or ROM for a load) and
    // aligned, and no store goes into a page that may hold code.
    struct Stream {
        uint8_t* base;
        uint64_t offset; // of the first access from base, then moved on by the stride
        uint64_t stride;
    };
    bool stream(const StridedLoop& loop, const StridedLoop::Access& access, const State& s,
                uint64_t passes, bool store, Stream& out) const;

    LoopMemory memory_;
    std::vector<Block> cache_;
    std::unordered_map<uint32_t, unsigned> by_addr_;
    std::vector<Insn> code_;      // the blocks' instructions
    std::vector<uint32_t> words_; // as decoded
    std::vector<unsigned> pass_;  // the pass's blocks in cache_, the head first
    std::vector<LoopBlock> pass_blocks_;
    bool loaded_ = false;
    uint64_t runs_ = 0;
    std::optional<CountingLoop> counting_; // the loaded pass, if it is one
    std::vector<Strided> strided_loops_;
    bool closed_forms_ = true;
    std::vector<MemoryUndo> memory_undo_;
    CallMemo calls_;
    unsigned caller_ = 0; // the block whose call is being recorded
};

} // namespace sim

#endif
