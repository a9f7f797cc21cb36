/*
 * Tries to prove that one pass of a guest loop can be computed instead of run, and describes the
 * pass as a StridedLoop. strided_loop() finds the block that closes the loop with a BNE, rotates
 * the blocks so the pass starts after it, and feeds the ARM words in order to an Analysis. That
 * class runs the pass once on symbols, gathering the load, the store, the compare and the steps on
 * the loaded value in loop_. A word outside the accepted forms ends the attempt with nullopt;
 * finish() judges the registers only after the last word.
 */
#include "accel/strided_loop.h"

#include "core/arm_decode.h"

namespace sim {

namespace {

constexpr unsigned COND_NE = 0x1;
constexpr uint32_t INTERRUPT_MASKS = CPSR_I | CPSR_F;

// What a register holds during the pass, seen from its start.
struct Value {
    enum class Kind {
        Opaque, // anything else: it must not be used
        Affine, // a register at the pass's start plus a constant, or a constant
        Status, // the CPSR read by MRS, with these mask bits set (the flags unknown)
        Loaded, // the value loaded after `ops` of the steps
    } kind = Kind::Opaque;
    StridedLoop::Affine affine{};
    uint32_t masks = 0;
    size_t ops = 0;
};

Value constant(uint32_t v)
{
    return {Value::Kind::Affine, {false, 0, v}, 0, 0};
}

bool is_constant(const Value& v)
{
    return v.kind == Value::Kind::Affine && !v.affine.from_register;
}

class Analysis {
public:
    Analysis()
    {
        for (unsigned r = 0; r < 16; ++r)
            regs_[r] = {Value::Kind::Affine, {true, r, 0}, 0, 0};
    }

    // One instruction of the pass but the branch back; false if the loop is no strided loop.
    bool step(uint32_t w)
    {
        if ((w >> 28) != COND_ALWAYS)
            return false;
        switch ((w >> 26) & 3) {
        case 0:
            return data_processing(w);
        case 1:
            return transfer(w);
        default:
            return false;
        }
    }

    // After the last instruction: the loop, if every register steps or is written first.
    std::optional<StridedLoop> finish()
    {
        // The masks must be back at 0, or the next pass would start with interrupts masked
        // differently from this one.
        if (!stored_ || !compared_ || masks_ != 0)
            return std::nullopt;
        loop_.ops.resize(loop_.stores_loaded ? stored_ops_ : 0); // the ones after it are dead
        for (unsigned r = 0; r < 16; ++r) {
            if (!written_[r])
                continue;
            const Value& v = regs_[r];
            // ADD r0, r0, #4 leaves r0 as r0 + 4, a step of 4. A register left with something else
            // is accepted only if the pass wrote it before reading it.
            if (v.kind == Value::Kind::Affine && v.affine.from_register && v.affine.reg == r)
                loop_.steps[r] = v.affine.plus;
            else if (head_read_[r])
                return std::nullopt; // the next pass would read what this one left
        }
        return loop_;
    }

private:
    // Records a register read before its first write, which finish() relies on, so operands go
    // through here even when their value is of no use.
    Value read(unsigned r)
    {
        if (!written_[r])
            head_read_[r] = true;
        return regs_[r];
    }
    void write(unsigned r, const Value& v)
    {
        regs_[r] = v;
        written_[r] = true;
    }
    static bool affine(const Value& v) { return v.kind == Value::Kind::Affine; }
    // loop_.ops is a single chain, so a loaded value is usable only if it has been through all of
    // it. After AND r1, r0, #0xf the chain has one step and r1 has ops = 1; r0, still at 0, no
    // longer qualifies.
    bool latest(const Value& v) const
    {
        return v.kind == Value::Kind::Loaded && v.ops == loop_.ops.size();
    }

    bool data_processing(uint32_t w)
    {
        const bool immediate = w & (1u << 25);
        if (!immediate && (w & 0x90) == 0x90)
            return false; // multiplies, swaps, half-word transfers
        const unsigned op = (w >> 21) & 0xf, rn = (w >> 16) & 0xf, rd = (w >> 12) & 0xf;
        const bool s = w & (1u << 20);
        if (op >= 8 && op <= 11 && !s)
            return status_transfer(w, rd);
        if (rd == 15 || rn == 15 || !unused_fields_clear(w))
            return false;
        // Operand 2: an immediate or a register unshifted; anything else is opaque.
        Value b;
        if (immediate) {
            // The 8-bit value is rotated right by twice the 4-bit field: 0x4ff is 0xff turned by
            // 8, or 0xff000000.
            b = constant(ror(w & 0xff, ((w >> 8) & 0xf) * 2));
        } else {
            const unsigned rm = w & 0xf;
            if (rm == 15)
                return false;
            b = (w & 0xff0) == 0 ? read(rm) : Value{};
            // The shifted result is not followed, but its source registers must still be marked as
            // read; otherwise finish() could take a value carried between passes for a dead one.
            if (w & 0xff0) {
                if (w & 0x10)
                    read((w >> 8) & 0xf);
                read(rm);
            }
        }
        if (op == 0xa) { // CMP: the test of the branch back
            if (compared_ || rd != 0)
                return false;
            // The operands are kept as they stand here: with ADD r0, r0, #4 before CMP r0, r1,
            // compared_a is r0 + 4 in terms of the pass's start.
            const Value a = read(rn);
            if (!affine(a) || !affine(b))
                return false;
            loop_.compared_a = a.affine;
            loop_.compared_b = b.affine;
            compared_ = true;
            return true;
        }
        if (s || (op >= 0x8 && op <= 0xb))
            return false; // the flags written by another instruction
        if (op == 0xd) {  // MOV
            write(rd, b);
            return true;
        }
        if (op == 0xf) { // MVN
            if (is_constant(b))
                write(rd, constant(~b.affine.plus));
            else if (latest(b))
                write(rd, push(StridedLoop::Op::Not, {}));
            else
                write(rd, Value{});
            return true;
        }
        const Value a = read(rn);
        switch (op) {
        case 0x2: // SUB
        case 0x4: // ADD
            if (affine(a) && is_constant(b)) {
                Value sum = a;
                // The sum wraps modulo 2^32, so SUB #4 adds 0xfffffffc and a downward stride needs
                // no case of its own.
                sum.affine.plus += op == 0x4 ? b.affine.plus : 0u - b.affine.plus;
                write(rd, sum);
            } else if (op == 0x4 && is_constant(a) && affine(b)) {
                Value sum = b;
                sum.affine.plus += a.affine.plus;
                write(rd, sum);
            } else {
                write(rd, Value{});
            }
            return true;
        case 0x0:   // AND
        case 0x1:   // EOR
        case 0xc:   // ORR
        case 0xe: { // BIC
            const StridedLoop::Op kind = op == 0x0   ? StridedLoop::Op::And
                                         : op == 0x1 ? StridedLoop::Op::Eor
                                         : op == 0xc ? StridedLoop::Op::Orr
                                                     : StridedLoop::Op::Bic;
            if (latest(a) && affine(b))
                write(rd, push(kind, b.affine));
            else if (op != 0xe && affine(a) && latest(b))
                write(rd, push(kind, a.affine));
            else if (op == 0xc && a.kind == Value::Kind::Status && is_constant(b) &&
                     (b.affine.plus & ~INTERRUPT_MASKS) == 0)
                write(rd, {Value::Kind::Status, {}, a.masks | b.affine.plus, 0});
            else if (is_constant(a) && is_constant(b))
                write(rd, constant(fold(kind, a.affine.plus, b.affine.plus)));
            else
                write(rd, Value{});
            return true;
        }
        // RSB, ADC, SBC and RSC land here. They do not end the analysis, but their result cannot
        // serve as an address, a compared value or a stored one.
        default:
            write(rd, Value{});
            return true;
        }
    }

    static uint32_t fold(StridedLoop::Op op, uint32_t a, uint32_t b)
    {
        switch (op) {
        case StridedLoop::Op::And:
            return a & b;
        case StridedLoop::Op::Orr:
            return a | b;
        case StridedLoop::Op::Eor:
            return a ^ b;
        case StridedLoop::Op::Bic:
            return a & ~b;
        default:
            return ~a;
        }
    }

    // Appends a step and returns the value that has been through it, which makes earlier copies
    // stale for latest(). With the chain full the result is opaque, so the loop fails only if that
    // result is needed.
    Value push(StridedLoop::Op op, StridedLoop::Affine operand)
    {
        if (loop_.ops.size() == StridedLoop::MOST_OPS)
            return Value{};
        loop_.ops.push_back({op, operand});
        return {Value::Kind::Loaded, {}, 0, loop_.ops.size()};
    }

    // MRS Rd, CPSR and MSR CPSR_c, Rm, which mask and unmask interrupts around an access.
    bool status_transfer(uint32_t w, unsigned rd)
    {
        if ((w & 0x0fff0fff) == 0x010f0000 && rd != 15) {
            write(rd, {Value::Kind::Status, {}, masks_, 0}); // as the last MSR left it
            return true;
        }
        if ((w & 0x0ffffff0) == 0x0121f000 && (w & 0xf) != 15) {
            const Value v = read(w & 0xf);
            if (v.kind != Value::Kind::Status)
                return false;
            masks_ = v.masks;
            loop_.masks_interrupts = true;
            return true;
        }
        return false;
    }

    // LDR, STR, LDRB, STRB with an immediate offset.
    bool transfer(uint32_t w)
    {
        if (w & (1u << 25))
            return false;
        const unsigned rn = (w >> 16) & 0xf, rd = (w >> 12) & 0xf;
        const bool pre = w & (1u << 24), up = w & (1u << 23), byte = w & (1u << 22);
        const bool writeback = !pre || (w & (1u << 21)), load = w & (1u << 20);
        if (!pre && (w & (1u << 21)))
            return false; // user-mode accesses
        if (rd == 15 || rn == 15 || (writeback && rn == rd))
            return false;
        const Value base = read(rn);
        if (!affine(base))
            return false;
        const uint32_t offset = up ? (w & 0xfff) : 0u - (w & 0xfff);
        StridedLoop::Access access{base.affine, byte != 0};
        if (pre)
            access.addr.plus += offset;
        if (load) {
            // One load, ahead of the store: a later one could read what this pass has just stored.
            if (loop_.load || stored_)
                return false;
            loop_.load = access;
        } else {
            if (stored_)
                return false;
            const Value v = read(rd);
            if (!latest(v) && !affine(v))
                return false;
            loop_.stores_loaded = latest(v);
            // Steps pushed after this point do not alter what was stored; finish() cuts the chain
            // back to this length.
            stored_ops_ = loop_.ops.size();
            loop_.stored = v.affine;
            loop_.store = access;
            stored_ = true;
        }
        if (writeback) {
            Value moved = base;
            moved.affine.plus += offset;
            write(rn, moved);
        }
        // ops = 0 matches the chain, which is still empty because steps are pushed only onto a
        // loaded value. Written after the base register, as the two differ whenever there is
        // writeback.
        if (load)
            write(rd, {Value::Kind::Loaded, {}, 0, 0});
        return true;
    }

    std::array<Value, 16> regs_{};
    std::array<bool, 16> written_{}, head_read_{};
    StridedLoop loop_;
    bool stored_ = false, compared_ = false;
    size_t stored_ops_ = 0;
    uint32_t masks_ = 0;
};

} // namespace

std::optional<StridedLoop> strided_loop(std::span<const PassBlock> blocks)
{
    const size_t count = blocks.size();
    // The block after the one that ends with the branch back starts a pass.
    for (size_t last = 0; last < count; ++last) {
        const PassBlock& end = blocks[last];
        if (end.words.empty())
            return std::nullopt;
        const uint32_t branch = end.words.back();
        // The order given starts at the detector's head, not necessarily at the pass's start. With
        // three blocks and the branch back ending block 0, the pass runs 1, 2, 0.
        const size_t first = (last + 1) % count;
        if ((branch >> 28) != COND_NE || !is_branch(branch) ||
            branch_target(branch, end.addr + 4 * uint32_t(end.words.size() - 1)) !=
                blocks[first].addr)
            continue;
        Analysis analysis;
        uint64_t words = 0, last_start = 0;
        for (size_t k = 0; k < count; ++k) {
            const PassBlock& b = blocks[(first + k) % count];
            if (k + 1 < count &&
                blocks[(first + k + 1) % count].addr != b.addr + 4 * b.words.size())
                return std::nullopt; // not straight-line code
            last_start = words;
            // The closing branch is kept from step(), which would refuse it, but it still counts
            // in words.
            const size_t body = k + 1 == count ? b.words.size() - 1 : b.words.size();
            for (size_t i = 0; i < body; ++i)
                if (!analysis.step(b.words[i]))
                    return std::nullopt;
            words += b.words.size();
        }
        std::optional<StridedLoop> loop = analysis.finish();
        if (!loop)
            return std::nullopt;
        loop->first = static_cast<unsigned>(first);
        loop->instructions = words;
        // For a pass of two blocks with 3 and 5 words, instructions is 8 and this is 3.
        loop->last_block_offset = last_start;
        return loop;
    }
    return std::nullopt;
}

} // namespace sim
