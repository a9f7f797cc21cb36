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

#ifndef SIM_CORE_LOOP_RUNNER_H
#define SIM_CORE_LOOP_RUNNER_H

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/counting_loop.h"

namespace sim {

struct LoopBlock {
    uint32_t addr = 0;
    uint32_t size = 0; // bytes, four an instruction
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
    };
    enum class Exit {
        Left,      // the code left the loop: r[15] is the next block, not one of the pass
        Deadline,  // the time reached the deadline at a block start
        Interrupt, // a line is up and its mask bit clear at a block start
        Engine,    // the block at r[15] needs the engine
    };
    struct Result {
        Exit exit = Exit::Engine;
        unsigned block = 0;       // the pass's block at which it stopped (executed only if Left)
        uint64_t head_passes = 0; // arrivals at the first block after the starting one
    };

    // Decodes the pass, blocks[0] its head; false if an instruction is outside the subset.
    bool load(const LoopBlock* blocks, unsigned count, const LoopMemory& memory);
    void unload() { loaded_ = false; }
    // The pass is the one loaded, its instructions unchanged.
    bool holds(const LoopBlock* blocks, unsigned count, const LoopMemory& memory) const;
    const std::vector<LoopBlock>& blocks() const { return blocks_; }
    // Counting loops run k passes at once (on by default).
    void set_closed_forms(bool on) { closed_forms_ = on; }
    // From the head (state.r[15] == blocks()[0].addr), passes until an exit.
    Result run(State& state, const Limits& limits) const;

private:
    struct Context; // what an instruction works on while its block runs
    struct Ops;     // the routines that execute each kind of instruction
    // An instruction decoded ahead, with the routine that executes it; false: the engine's.
    struct Insn {
        bool (*execute)(const Insn&, Context&);
        uint32_t value; // decoded ahead: operand 2, a transfer's offset, a branch's target
        uint8_t cond, rd, rn, rm, rs, shift, amount, flags;
        bool reads_pc;
    };
    static bool fetch(const LoopMemory& memory, uint32_t addr, uint32_t& word);
    struct RegisterUndo {
        unsigned reg;
        uint32_t old;
    };
    struct MemoryUndo {
        uint8_t* at;
        uint32_t old;
        bool byte;
    };

    static bool decode(uint32_t addr, uint32_t word, bool last, Insn& out);
    bool execute_block(unsigned index, State& s, Context& c) const;
    // At the head of a counting loop: all but the last of the passes before it is left or
    // the deadline, at once. Returns the passes done.
    uint64_t skip_counting_passes(State& s, const Context& c, uint64_t& ticks,
                                  uint64_t deadline_ticks) const;

    LoopMemory memory_;
    std::vector<LoopBlock> blocks_;
    std::vector<Insn> code_;       // every block's instructions, in order
    std::vector<unsigned> starts_; // block b's are code_[starts_[b]] to code_[starts_[b + 1]]
    std::vector<uint32_t> words_;  // as loaded
    bool loaded_ = false;
    std::optional<CountingLoop> counting_; // the loaded pass, if it is one
    bool closed_forms_ = true;
    mutable std::vector<uint64_t> block_ticks_;
    mutable std::vector<RegisterUndo> register_undo_;
    mutable std::vector<MemoryUndo> memory_undo_;
};

} // namespace sim

#endif
