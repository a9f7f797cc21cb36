/*
 * Replays one pass of a polling loop on a small ARM interpreter to find how far the polled count
 * may move without changing the outcome. run walks the blocks in order and step hands each
 * instruction to a handler, which updates r_ and flags_. Loads meet in read, where the count
 * enters as a Value with slope 1. Registers may then depend on the count, but flags_ stays a plain
 * number, because narrow cuts lo_..hi_ to counts that give those same flags. The range is returned
 * once the path has closed and the final state equals the head's.
 */
#include "accel/count_poll.h"

#include <algorithm>
#include <array>

#include "core/arm_decode.h"
#include "core/memory_map.h"

namespace sim {

namespace {

constexpr uint32_t COUNT_MAX = 0xffff;
constexpr uint32_t FLAGS = FLAG_N | FLAG_Z | FLAG_C | FLAG_V;

// A value of the pass: slope * count + base (modulo 2^32); slope 0 for a constant.
struct Value {
    uint32_t base = 0;
    // Stays at -1, 0 or 1: counted_result refuses two counted operands, so slopes cannot add up to
    // 2 or cancel out.
    int slope = 0;
    bool counted() const { return slope != 0; }
    uint32_t at(uint32_t count) const
    {
        // Unsigned arithmetic gives the wrap modulo 2^32: {10, -1} at count 3 is 7, and at count
        // 11 it is 0xffffffff.
        return base + (slope > 0 ? count : slope < 0 ? 0u - count : 0u);
    }
};

Value constant(uint32_t v)
{
    return {v, 0};
}

// A data-processing operation on a and b as the ARM does it: the result and the flags, the
// carry and overflow in from `flags`, a logical operation's carry from the shifter.
struct AluOut {
    uint32_t result, flags;
};
AluOut alu(unsigned op, uint32_t a, uint32_t b, uint32_t flags, bool shifter_carry)
{
    const bool c = flags & FLAG_C;
    const auto add = [](uint32_t x, uint32_t y, bool carry) {
        // The 64-bit sum keeps the carry out in bit 32. Subtractions come here as x + ~y + 1, so
        // carry means no borrow: 5 - 3 sets C, 3 - 5 clears it. Overflow needs operands of equal
        // sign and a result of the other sign.
        const uint64_t wide = uint64_t(x) + y + carry;
        const uint32_t r = uint32_t(wide);
        return AluOut{r, (r & FLAG_N) | (r ? 0 : FLAG_Z) | ((wide >> 32) ? FLAG_C : 0) |
                             (((~(x ^ y) & (x ^ r)) >> 31) ? FLAG_V : 0)};
    };
    const auto logical = [&](uint32_t r) {
        return AluOut{r, (r & FLAG_N) | (r ? 0 : FLAG_Z) | (shifter_carry ? FLAG_C : 0) |
                             (flags & FLAG_V)};
    };
    switch (op) {
    case 0x0:
    case 0x8:
        return logical(a & b);
    case 0x1:
    case 0x9:
        return logical(a ^ b);
    case 0x2:
    case 0xa:
        return add(a, ~b, true);
    case 0x3:
        return add(b, ~a, true);
    case 0x4:
    case 0xb:
        return add(a, b, false);
    case 0x5:
        return add(a, b, c);
    case 0x6:
        return add(a, ~b, c);
    case 0x7:
        return add(b, ~a, c);
    case 0xc:
        return logical(a | b);
    case 0xd:
        return logical(b);
    case 0xe:
        return logical(a & ~b);
    default:
        return logical(~b);
    }
}

// The result of an arithmetic operation or a move with the count in a or b (not both), as a
// value of the count; nothing for a logical operation.
std::optional<Value> counted_result(unsigned op, Value a, Value b, bool c)
{
    if (a.counted() && b.counted())
        return std::nullopt;
    const auto sum = [](Value x, Value y, uint32_t plus) {
        return Value{x.base + y.base + plus, x.slope + y.slope};
    };
    const auto negated = [](Value x) { return Value{0u - x.base, -x.slope}; };
    switch (op) {
    case 0x2:
    case 0xa:
        return sum(a, negated(b), 0);
    case 0x3:
        return sum(b, negated(a), 0);
    case 0x4:
    case 0xb:
        return sum(a, b, 0);
    case 0x5:
        return sum(a, b, c);
    case 0x6:
        // a - b - 1 + c in the ARM's terms: with the carry set the extra term is 0, with it clear
        // it is 0xffffffff, that is -1.
        return sum(a, negated(b), c - 1u);
    case 0x7:
        return sum(b, negated(a), c - 1u);
    case 0xd:
        return b;
    case 0xf:
        // ~x equals -x - 1, so ~(base + count) is ~base - count: the slope turns round and the
        // constant is inverted.
        return Value{~b.base, -b.slope};
    default:
        return std::nullopt;
    }
}

class Poll {
public:
    Poll(const PollPass& pass, const PollMemory& memory) : pass_(pass), memory_(memory)
    {
        // r15 has no entry in r_: a handler that accepts the pc as an operand works it out from
        // the address of the instruction.
        for (unsigned n = 0; n < 15; ++n)
            r_[n] = constant(pass.head[n]);
        flags_ = pass.head[16] & FLAGS;
    }

    std::optional<CountRange> run()
    {
        const auto blocks = pass_.blocks;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto [addr, size] = blocks[i];
            std::optional<uint32_t> jump;
            for (uint32_t a = addr; a < addr + size; a += 4) {
                uint32_t word = 0;
                // A jump still set here came from an earlier instruction of this block, so just
                // the last one may branch. The order matters too: the word must be fetched before
                // step can decode it.
                if (jump || !memory_(a, &word, 4) || !step(a, word, jump))
                    return std::nullopt; // a jump out of the middle of a block is not the pass
            }
            const uint32_t next = jump ? *jump : addr + size;
            // The modulo makes the last block lead back to the first, so the path has to close at
            // the head. A block without a jump must fall through to the address of the next one.
            if (next != blocks[(i + 1) % blocks.size()].first)
                return std::nullopt;
        }
        // A failed condition may have skipped a load, so the replay must have reached the count
        // and used up the recorded reads.
        if (!counted_read_ || next_read_ != pass_.reads.size() || flags_ != (pass_.head[16] & FLAGS))
            return std::nullopt;
        // A register that still follows the count would end differently for each count, so it
        // fails even if its value for the count read happens to match the head.
        for (unsigned n = 0; n < 15; ++n)
            if (r_[n].counted() || r_[n].base != pass_.head[n])
                return std::nullopt;
        return CountRange{lo_, hi_};
    }

private:
    // One instruction at addr; jump: the pc it wrote. false: outside what is followed.
    bool step(uint32_t addr, uint32_t w, std::optional<uint32_t>& jump)
    {
        const unsigned cond = w >> 28;
        if (cond == 0xf)
            return false;
        // The condition can be decided once for the whole range, since flags_ holds for the counts
        // still in lo_..hi_. A failed condition leaves the state as it is and goes on.
        if (!condition_passes(cond, flags_))
            return true;
        const unsigned kind = (w >> 25) & 7;
        if (kind == 5) { // B, BL
            if (w & (1u << 24))
                r_[14] = constant(addr + 4);
            jump = branch_target(w, addr);
            return true;
        }
        if (is_branch_exchange(w)) {
            const unsigned rm = w & 0xf;
            if (rm == 15 || r_[rm].counted() || (r_[rm].base & 3))
                return false; // Thumb code is not followed
            // The target is taken before r14 is written, so a link through r14 itself still jumps
            // to the old value.
            jump = r_[rm].base;
            if (w & 0x20)
                r_[14] = constant(addr + 4);
            return true;
        }
        if (kind == 4)
            return load_multiple(w, jump);
        if (kind == 2 || (kind == 3 && !(w & 0x10)))
            return load_single(addr, w);
        // Bits 7 and 4 both set mark multiplies, swaps and the halfword and signed transfers. Bits
        // 5 and 6 both clear are the multiplies and swaps, which are refused.
        if (kind == 0 && (w & 0x90) == 0x90)
            return (w & 0x60) != 0 && load_half(addr, w);
        // The mask leaves out compare opcodes with the S bit clear, which encode status register
        // moves and the like. data_processing can therefore rely on S being set for a compare.
        if ((kind == 0 || kind == 1) && (w & 0x01900000) != 0x01000000)
            return data_processing(addr, w, jump);
        return false; // MRS, MSR, a coprocessor instruction, an SWI
    }

    bool data_processing(uint32_t addr, uint32_t w, std::optional<uint32_t>& jump)
    {
        const unsigned op = (w >> 21) & 0xf;
        const bool s = w & (1u << 20);
        const unsigned rn = (w >> 16) & 0xf, rd = (w >> 12) & 0xf;
        const bool c = flags_ & FLAG_C;
        Value b;
        bool shifter_carry = c;
        if (w & (1u << 25)) {
            const unsigned rotate = 2 * ((w >> 8) & 0xf);
            b = constant(ror(w & 0xff, rotate));
            // A rotated immediate puts its bit 31 in the shifter carry, an unrotated one keeps C:
            // 2 rotated right by 2 is 0x80000000, with carry 1.
            shifter_carry = rotate ? b.base >> 31 : c;
        } else {
            const unsigned rm = w & 0xf, type = (w >> 5) & 3;
            Value m = rm == 15 ? constant(addr + 8) : r_[rm];
            if (w & 0x10) { // shifted by a register
                const unsigned rs = (w >> 8) & 0xf;
                if (rm == 15 || rs == 15 || rn == 15 || m.counted() || r_[rs].counted())
                    return false;
                b = constant(shift_by_register(m.base, type, r_[rs].base & 0xff, c, shifter_carry));
            } else if (m.counted()) {
                // Just LSL #0 passes, the plain register operand, which also leaves the shifter
                // carry equal to C.
                if (type != 0 || ((w >> 7) & 0x1f) != 0)
                    return false; // a shifted count is no longer count times 1 or -1
                b = m;
            } else {
                b = constant(shift_by_immediate(m.base, type, (w >> 7) & 0x1f, c, shifter_carry));
            }
        }
        const Value a = rn == 15 ? constant(addr + 8) : r_[rn];
        // The rn field of a move means nothing, so a count in the register it names must neither
        // matter nor cause a refusal.
        const bool moves = op == 0xd || op == 0xf; // no first operand
        Value result;
        uint32_t flags = flags_;
        if (!b.counted() && (moves || !a.counted())) {
            const AluOut out = alu(op, a.base, b.base, flags_, shifter_carry);
            result = constant(out.result);
            flags = out.flags;
        } else {
            const std::optional<Value> counted = counted_result(op, moves ? Value{} : a, b, c);
            if (!counted)
                return false;
            result = *counted;
            if (s) {
                // Takes the incoming carry and overflow from flags_, which must therefore keep its
                // old value until narrow and the call after it are done.
                const auto flags_at = [&](uint32_t count) {
                    return alu(op, a.at(count), b.at(count), flags_, shifter_carry).flags;
                };
                const std::array<Value, 3> quantities{moves ? Value{} : a, b, result};
                narrow(flags_at, quantities);
                flags = flags_at(v0_);
            }
        }
        if (s)
            flags_ = flags;
        if (op >= 0x8 && op <= 0xb)
            return true; // a compare: flags only
        if (rd == 15) {
            // Writing the pc with S set would also restore the CPSR, which is not modelled.
            if (s || result.counted() || (result.base & 3))
                return false;
            jump = result.base;
            return true;
        }
        r_[rd] = result;
        return true;
    }

    // LDR and LDRB (no store: the pass is store-free; no LDRT).
    bool load_single(uint32_t addr, uint32_t w)
    {
        const bool pre = w & (1u << 24), up = w & (1u << 23), byte = w & (1u << 22),
                   writeback = w & (1u << 21), load = w & (1u << 20);
        const unsigned rn = (w >> 16) & 0xf, rd = (w >> 12) & 0xf;
        // Post-indexed with the write-back bit set is LDRT. A load into the pc is refused as well.
        if (!load || (!pre && writeback) || rd == 15)
            return false;
        uint32_t offset = w & 0xfff;
        if (w & (1u << 25)) {
            const unsigned rm = w & 0xf;
            if (rm == 15 || r_[rm].counted())
                return false;
            bool carry = false;
            offset = shift_by_immediate(r_[rm].base, (w >> 5) & 3, (w >> 7) & 0x1f,
                                        flags_ & FLAG_C, carry);
        }
        return transfer(addr, pre, up, writeback, rn, rd, offset, byte ? 1 : 4, false);
    }

    // LDRH, LDRSB and LDRSH.
    bool load_half(uint32_t addr, uint32_t w)
    {
        const bool pre = w & (1u << 24), up = w & (1u << 23), writeback = w & (1u << 21),
                   load = w & (1u << 20);
        const unsigned rn = (w >> 16) & 0xf, rd = (w >> 12) & 0xf, sh = (w >> 5) & 3;
        if (!load || (!pre && writeback) || rd == 15)
            return false;
        // The immediate is split into two nibbles, bits 8-11 high and bits 0-3 low: 1 and 4 give
        // 0x14.
        uint32_t offset = ((w >> 4) & 0xf0) | (w & 0xf);
        if (!(w & (1u << 22))) {
            const unsigned rm = w & 0xf;
            if (rm == 15 || r_[rm].counted())
                return false;
            offset = r_[rm].base;
        }
        return transfer(addr, pre, up, writeback, rn, rd, offset, sh == 2 ? 1 : 2, sh != 1);
    }

    bool transfer(uint32_t addr, bool pre, bool up, bool writeback, unsigned rn, unsigned rd,
                  uint32_t offset, unsigned size, bool sign)
    {
        // A base that follows the count would make the address unknown. A base that is both loaded
        // and updated is refused, as is any update of the pc.
        if (rn == 15 ? writeback || !pre : r_[rn].counted() || (rn == rd && (writeback || !pre)))
            return false;
        const uint32_t base = rn == 15 ? addr + 8 : r_[rn].base;
        const uint32_t moved = up ? base + offset : base - offset;
        Value value;
        if (!read(pre ? moved : base, size, sign, value))
            return false;
        // Post-indexing reads at the old base and moves it in every case, whatever the write-back
        // bit says.
        if (writeback || !pre)
            r_[rn] = constant(moved);
        r_[rd] = value;
        return true;
    }

    // LDM without the user bank or the CPSR restored.
    bool load_multiple(uint32_t w, std::optional<uint32_t>& jump)
    {
        const bool pre = w & (1u << 24), up = w & (1u << 23), writeback = w & (1u << 21),
                   load = w & (1u << 20);
        const unsigned rn = (w >> 16) & 0xf, list = w & 0xffff;
        if (!load || (w & (1u << 22)) || rn == 15 || list == 0 || r_[rn].counted() ||
            (writeback && (list & (1u << rn))))
            return false;
        const uint32_t base = r_[rn].base;
        const uint32_t bytes = 4u * unsigned(__builtin_popcount(list));
        // The lowest register gets the lowest address, so all four modes reduce to a start address
        // and an upward walk. For two registers and base 0x1000 the start is 0x1000 (after, up),
        // 0x1004 (before, up), 0xffc (after, down) or 0xff8 (before, down).
        uint32_t at = up ? (pre ? base + 4 : base) : (pre ? base - bytes : base - bytes + 4);
        // Loaded values are collected first, so registers change only when every read has
        // succeeded.
        std::array<Value, 16> loaded{};
        for (unsigned n = 0; n < 16; ++n) {
            if (!(list & (1u << n)))
                continue;
            if (!read(at, 4, false, loaded[n]) || loaded[n].counted())
                return false;
            at += 4;
        }
        if (writeback)
            r_[rn] = constant(up ? base + bytes : base - bytes);
        for (unsigned n = 0; n < 15; ++n)
            if (list & (1u << n))
                r_[n] = loaded[n];
        if (list & 0x8000) {
            if (loaded[15].base & 3)
                return false; // to Thumb code
            jump = loaded[15].base;
        }
        return true;
    }

    // A load of size bytes at at: memory, or the pass's next register-window read.
    bool read(uint32_t at, unsigned size, bool sign, Value& out)
    {
        if (at & (size - 1))
            return false;
        uint32_t value = 0;
        if (at >= REGISTER_WINDOW_START && at <= REGISTER_WINDOW_END) {
            // The replay must make the same register reads in the same order as the pass; a
            // different address means it has gone another way.
            if (next_read_ >= pass_.reads.size() || pass_.reads[next_read_].addr != at)
                return false;
            value = pass_.reads[next_read_].value;
            // The index is compared before it moves on and never goes back, so the count becomes a
            // symbol once at most.
            if (next_read_++ == pass_.counted) {
                // A count read whole, as it is: 16 bits, never sign-extended.
                if (size == 1 || sign || value > COUNT_MAX)
                    return false;
                counted_read_ = true;
                v0_ = value;
                out = {0, 1};
                return true;
            }
        } else if (!memory_(at, &value, size)) {
            return false;
        }
        if (size < 4) {
            // The sign bit of the loaded size, from which both masks follow: a signed byte 0x85
            // has top 0x80 and becomes 0xffffff85.
            const uint32_t top = 1u << (8 * size - 1);
            value &= (top << 1) - 1;
            if (sign && (value & top))
                value |= ~((top << 1) - 1);
        }
        out = constant(value);
        return true;
    }

    // Shrinks the range to the counts for which flags_at gives what it gives for the count
    // read. Between the points where a quantity wraps or changes sign its flags hold, so
    // trying one count between two points and each point is enough.
    template <typename FlagsAt> void narrow(const FlagsAt& flags_at, std::span<const Value> quantities)
    {
        // Three quantities with four edges each give 12 points at most, so 16 places are enough.
        std::array<int64_t, 16> points{};
        size_t count = 0;
        for (const Value& q : quantities) {
            if (!q.counted())
                continue;
            for (const uint32_t edge : {0u, 0xffffffffu, 0x7fffffffu, 0x80000000u}) {
                // Solves q.at(count) == edge for the count, modulo 2^32. Solutions outside the
                // present range are dropped.
                const uint32_t at = q.slope > 0 ? edge - q.base : q.base - edge;
                if (at >= lo_ && at <= hi_)
                    points[count++] = at;
            }
        }
        std::sort(points.begin(), points.begin() + count);
        const auto first = points.begin(), last = points.begin() + count;
        const uint32_t want = flags_at(v0_);
        // Walks up from the count read, and later down, so the result is one unbroken run around
        // it. Take CMP of the count with 0 after reading 5: the only point is 0, 6 stands for
        // everything above, and hi stays 0xffff. Going down, 4 agrees but 0 sets Z, so lo becomes
        // 1. 64-bit signed values let the limits be 0x10000 and -1 without wrapping.
        int64_t x = v0_;
        while (x < hi_) {
            const auto it = std::upper_bound(first, last, x);
            const int64_t next = it == last ? int64_t(hi_) + 1 : *it;
            if (x + 1 < next) {
                if (flags_at(uint32_t(x + 1)) != want)
                    break;
                // One count has spoken for the whole gap, so go to its last count and test the
                // point after it next.
                x = next - 1;
            }
            if (next > hi_ || flags_at(uint32_t(next)) != want)
                break;
            x = next;
        }
        const uint32_t hi = uint32_t(x);
        x = v0_;
        while (x > lo_) {
            const auto it = std::lower_bound(first, last, x);
            const int64_t prev = it == first ? int64_t(lo_) - 1 : *(it - 1);
            if (x - 1 > prev) {
                if (flags_at(uint32_t(x - 1)) != want)
                    break;
                x = prev + 1;
            }
            if (prev < lo_ || flags_at(uint32_t(prev)) != want)
                break;
            x = prev;
        }
        lo_ = uint32_t(x);
        hi_ = hi;
    }

    const PollPass& pass_;
    const PollMemory& memory_;
    std::array<Value, 15> r_{};
    uint32_t flags_ = 0;
    size_t next_read_ = 0;
    bool counted_read_ = false;
    // v0_ is the count read and lies within lo_..hi_ from then on. The range starts at all 16-bit
    // counts and only shrinks, so each flag-setting instruction adds its limits to the earlier
    // ones.
    uint32_t v0_ = 0, lo_ = 0, hi_ = COUNT_MAX;
};

} // namespace

std::optional<CountRange> poll_range(const PollPass& pass, const PollMemory& memory)
{
    // step decodes ARM words, so a pass that starts in Thumb state is turned away here.
    if (pass.blocks.empty() || pass.counted >= pass.reads.size() || (pass.head[16] & CPSR_T))
        return std::nullopt;
    return Poll(pass, memory).run();
}

} // namespace sim
