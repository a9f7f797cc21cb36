// Strided loops in closed form. A pass of straight-line blocks that ends in a branch back while
// two values differ, and whose registers each either step by a constant per pass or are
// written before they are read, walks memory with constant strides: a frame-buffer clear
// (mask IRQs, load a pixel byte, mask it, store it, step the pointer a row on, unmask, compare
// with the end) or a picture copy. Its passes differ only in the pass number, so k of them
// are done at once: the one load and the one store of each pass made in order on the host, the
// stepped registers moved k steps, the flags of the k-th pass's compare, and the time and count
// of k passes. The registers the pass writes before reading them hold an earlier pass's values
// until the next pass, run as usual, writes them again.

#ifndef SIM_ACCEL_STRIDED_LOOP_H
#define SIM_ACCEL_STRIDED_LOOP_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

struct StridedLoop {
    // A value that moves on by a constant each pass: a register at the pass's start plus a
    // constant (the register's own step per pass is steps[reg]), or a constant alone.
    struct Affine {
        bool from_register = false;
        unsigned reg = 0;
        uint32_t plus = 0;
    };
    // A memory access of each pass, at an affine address.
    struct Access {
        Affine addr;
        bool byte = false;
    };
    // Applied to the value loaded, in order: value = value OP operand (NOT ignores it).
    enum class Op { And, Orr, Eor, Bic, Not };
    struct Step {
        Op op;
        Affine operand;
    };

    static constexpr size_t MOST_OPS = 8;    // steps on the value loaded
    static constexpr size_t MOST_BLOCKS = 8; // in a pass
    std::array<uint32_t, 16> steps{};        // what each pass adds to each register (0: unchanged)
    std::optional<Access> load;              // made before the store
    std::vector<Step> ops;                   // on the value loaded
    Access store;
    bool stores_loaded = false; // the value loaded after the ops, or else `stored`
    Affine stored;
    // The pass goes round again while these differ (compared after the pass's steps so far).
    Affine compared_a, compared_b;
    bool masks_interrupts = false;  // it writes the control field (with MRS and MSR)
    unsigned first = 0;             // the block of the pass given that starts a pass
    uint64_t instructions = 0;      // a pass's
    uint64_t last_block_offset = 0; // instructions from a pass's start to its last block's

    // An affine value at the start of a pass with registers r, and what each pass adds to it.
    uint32_t value(const Affine& a, const std::array<uint32_t, 16>& r) const
    {
        return a.from_register ? r[a.reg] + a.plus : a.plus;
    }
    uint32_t step(const Affine& a) const { return a.from_register ? steps[a.reg] : 0; }
};

// The loop through blocks (each start address and words, in the order run, the loop
// detector's head first), if it is a strided loop.
struct PassBlock {
    uint32_t addr;
    std::span<const uint32_t> words;
};
std::optional<StridedLoop> strided_loop(std::span<const PassBlock> blocks);

} // namespace sim

#endif
