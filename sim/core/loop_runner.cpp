/*
 * Runs a loop of ARM-state guest code by interpreting it on the host, block by block, for as long
 * as it stays simple enough. load() decodes the blocks and refuses the whole loop if one
 * instruction is outside the supported set; run() may follow only a load() that returned true.
 * run() then goes round the blocks in list order, checking deadline and interrupt lines before
 * each one, and execute_block() applies a block whole or not at all. What it cannot do goes back
 * to the engine with the state as it was at that block's start.
 */
#include "core/loop_runner.h"

#include <cstring>

namespace sim {

namespace {

constexpr uint32_t FLAG_N = 1u << 31, FLAG_Z = 1u << 30, FLAG_C = 1u << 29, FLAG_V = 1u << 28;
constexpr uint32_t MASK_I = 1u << 7, MASK_F = 1u << 6;
constexpr uint32_t MODE_BITS = 0x1f, THUMB_BIT = 1u << 5, USER_MODE = 0x10;

bool condition_passes(uint32_t cond, uint32_t cpsr)
{
    const bool n = cpsr & FLAG_N, z = cpsr & FLAG_Z, c = cpsr & FLAG_C, v = cpsr & FLAG_V;
    switch (cond) {
    case 0x0:
        return z;
    case 0x1:
        return !z;
    case 0x2:
        return c;
    case 0x3:
        return !c;
    case 0x4:
        return n;
    case 0x5:
        return !n;
    case 0x6:
        return v;
    case 0x7:
        return !v;
    case 0x8:
        return c && !z;
    case 0x9:
        return !c || z;
    case 0xa:
        return n == v;
    case 0xb:
        return n != v;
    case 0xc:
        return !z && n == v;
    case 0xd:
        return z || n != v;
    default:
        return true; // 0xe, always (0xf is refused when decoding)
    }
}

uint32_t ror(uint32_t v, unsigned n)
{
    // Rotating by 32 is no rotation, and a C++ shift by 32 - 0 would be undefined, so zero is
    // returned as it is below.
    n &= 31;
    return n ? (v >> n | v << (32 - n)) : v;
}

// Arithmetic shift right by 1-31 without a signed shift.
uint32_t asr(uint32_t v, unsigned n)
{
    // The sign is filled in by hand: 0x80000000 by 4 gives 0x08000000 | 0xf0000000 = 0xf8000000.
    return (v >> n) | ((v & 0x80000000u) ? ~(0xffffffffu >> n) : 0);
}

// A register shifted by an immediate amount: the barrel shifter's value and carry-out.
uint32_t shift_by_immediate(uint32_t rm, unsigned type, unsigned amount, bool c_in, bool& c_out)
{
    switch (type) {
    case 0: // LSL
        if (amount == 0) {
            c_out = c_in;
            return rm;
        }
        // The carry is the last bit shifted out: for LSL by 4 that is bit 28, for a right shift by
        // 4 it is bit 3.
        c_out = (rm >> (32 - amount)) & 1;
        return rm << amount;
    case 1: // LSR, #0 meaning #32
        if (amount == 0) {
            c_out = rm >> 31;
            return 0;
        }
        c_out = (rm >> (amount - 1)) & 1;
        return rm >> amount;
    case 2: // ASR, #0 meaning #32
        if (amount == 0) {
            c_out = rm >> 31;
            return (rm & 0x80000000u) ? 0xffffffffu : 0;
        }
        c_out = (rm >> (amount - 1)) & 1;
        return asr(rm, amount);
    default: // ROR, #0 meaning RRX
        if (amount == 0) {
            c_out = rm & 1;
            // RRX is a 33-bit rotation by one: the old carry enters at bit 31 and bit 0 becomes
            // the new carry.
            return (c_in ? 0x80000000u : 0) | rm >> 1;
        }
        c_out = (rm >> (amount - 1)) & 1;
        return ror(rm, amount);
    }
}

// A register shifted by the bottom byte of a register.
uint32_t shift_by_register(uint32_t rm, unsigned type, unsigned amount, bool c_in, bool& c_out)
{
    // Here zero means no shift for each type and leaves the carry alone, unlike the immediate
    // form, where it encodes 32 or RRX.
    if (amount == 0) {
        c_out = c_in;
        return rm;
    }
    switch (type) {
    case 0: // LSL
        // Amounts reach 255, while C++ shifts are defined only up to 31. At exactly 32 the last
        // bit out is bit 0 of rm; beyond that only zeros leave.
        c_out = amount < 32 ? (rm >> (32 - amount)) & 1 : amount == 32 ? rm & 1 : 0;
        return amount < 32 ? rm << amount : 0;
    case 1: // LSR
        c_out = amount < 32 ? (rm >> (amount - 1)) & 1 : amount == 32 ? rm >> 31 : 0;
        return amount < 32 ? rm >> amount : 0;
    case 2: // ASR
        if (amount >= 32) {
            c_out = rm >> 31;
            return (rm & 0x80000000u) ? 0xffffffffu : 0;
        }
        c_out = (rm >> (amount - 1)) & 1;
        return asr(rm, amount);
    default: // ROR
        // A non-zero multiple of 32 brings the value back unchanged, but the carry still takes bit
        // 31.
        if ((amount & 31) == 0) {
            c_out = rm >> 31;
            return rm;
        }
        c_out = (rm >> ((amount & 31) - 1)) & 1;
        return ror(rm, amount);
    }
}

// memcpy avoids alignment and aliasing trouble on the host; the word is taken in the host's byte
// order.
uint32_t read_word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void write_word(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// In ARM state an instruction reads the pc as its own address plus 8. r[15] is not kept up to date
// inside a block, so operands that may be the pc must come through here.
uint32_t reg_or_pc(const std::array<uint32_t, 16>& r, unsigned n, uint32_t pc)
{
    return n == 15 ? pc + 8 : r[n];
}

} // namespace

// Sorts an instruction into a Kind, or returns false for one the runner does not do. The refusals
// are also preconditions: transfer() and execute_block() index registers without repeating these
// checks.
bool LoopRunner::decode(uint32_t w, bool last, Insn& out)
{
    out.word = w;
    if ((w >> 28) == 0xf)
        return false;
    const unsigned rn = (w >> 16) & 0xf, rd = (w >> 12) & 0xf, rm = w & 0xf;
    switch ((w >> 26) & 3) {
    case 0: {
        const bool immediate = w & (1u << 25);
        if (!immediate && (w & 0x90) == 0x90)
            return false; // multiplies, swaps, half-word transfers
        const unsigned op = (w >> 21) & 0xf;
        const bool s = w & (1u << 20);
        // TST, TEQ, CMP and CMN without the S bit are not compares: that space holds the status
        // register moves. So a compare that gets through has S set.
        if (op >= 8 && op <= 11 && !s) {
            if ((w & 0x0fff0fff) == 0x010f0000 && rd != 15) {
                out.kind = Kind::Mrs; // MRS Rd, CPSR
                return true;
            }
            // Only the control field form is taken, so an MSR here replaces the low byte of the
            // CPSR and leaves the flags.
            if ((w & 0x0ffffff0) == 0x0121f000 && rm != 15) {
                out.kind = Kind::Msr; // MSR CPSR_c, Rm
                return true;
            }
            if ((w & 0x0ffff000) == 0x0321f000) {
                out.kind = Kind::Msr; // MSR CPSR_c, #imm
                return true;
            }
            return false;
        }
        // With no pc destination here or in a load, a Branch is the one thing that can change
        // where a block goes next.
        if (rd == 15)
            return false;
        if (!immediate && (w & 0x10) && (rm == 15 || rn == 15 || ((w >> 8) & 0xf) == 15))
            return false; // a shift by a register reads the pc 12 ahead
        out.kind = Kind::DataProcessing;
        return true;
    }
    case 1: {
        const bool register_offset = w & (1u << 25);
        const bool pre = w & (1u << 24), writeback = w & (1u << 21);
        if (register_offset && (w & 0x10))
            return false; // media instructions
        if (!pre && writeback)
            return false; // LDRT, STRT: user-mode accesses
        if (rd == 15 || (register_offset && rm == 15))
            return false;
        // With writeback the base is written too; if it were also rd, the result would depend on
        // which write came last.
        if ((!pre || writeback) && (rn == 15 || rn == rd))
            return false;
        out.kind = Kind::Transfer;
        return true;
    }
    case 2:
        // execute_block() runs its list straight through and does not stop at a taken branch, so a
        // branch is accepted only as the last word.
        if (!(w & (1u << 25)) || !last)
            return false; // block transfers; a branch always ends its block
        out.kind = Kind::Branch;
        return true;
    default:
        return false;
    }
}

// False may leave the blocks decoded in part. An empty list is refused as well, since run() starts
// at block 0 without looking.
bool LoopRunner::load(const LoopBlock* blocks, unsigned count, const LoopMemory& memory)
{
    memory_ = memory;
    blocks_.assign(blocks, blocks + count);
    code_.assign(count, {});
    for (unsigned b = 0; b < count; ++b) {
        const uint32_t words = blocks[b].size / 4;
        if (words == 0)
            return false;
        for (uint32_t i = 0; i < words; ++i) {
            const uint32_t addr = blocks[b].addr + 4 * i;
            // Asked for as a load, so that code in ROM or on a code page can be read.
            const uint8_t* p = data_at(addr, 4, false);
            if (!p || (addr & 3))
                return false;
            Insn insn{};
            if (!decode(read_word(p), i + 1 == words, insn))
                return false;
            code_[b].push_back(insn);
        }
    }
    return count > 0;
}

// Gives the host address of guest memory, or nullptr for anything but plain RAM or ROM, which
// makes the caller leave the access to the engine.
uint8_t* LoopRunner::data_at(uint32_t addr, unsigned size, bool store) const
{
    // An address below ram_base wraps to a huge offset and fails the size test: base 0x1000,
    // address 0xffc gives 0xfffffffc. Subtracting in the second test keeps offset + size from
    // overflowing.
    const uint32_t offset = addr - memory_.ram_base;
    if (offset < memory_.ram_size && memory_.ram_size - offset >= size) {
        // A store into a code page could change instructions already decoded into code_, so it is
        // refused.
        if (store && (*memory_.code_pages)[offset / memory_.page_size])
            return nullptr;
        return memory_.ram + offset;
    }
    // ROM is mapped from address 0, so the address is its own offset.
    if (!store && addr < memory_.rom_size && memory_.rom_size - addr >= size)
        return const_cast<uint8_t*>(memory_.rom + addr); // read only: loads never write
    return nullptr;
}

// Does one LDR, STR, LDRB or STRB. Each refusal comes before the first write, so a false return
// has changed neither registers nor memory.
bool LoopRunner::transfer(uint32_t w, uint32_t pc, std::array<uint32_t, 16>& r, uint32_t cpsr,
                          std::vector<Undo>& undo) const
{
    const unsigned rn = (w >> 16) & 0xf, rd = (w >> 12) & 0xf;
    const bool pre = w & (1u << 24), up = w & (1u << 23), byte = w & (1u << 22),
               writeback = w & (1u << 21), load = w & (1u << 20);
    uint32_t offset = w & 0xfff;
    if (w & (1u << 25)) {
        bool carry;
        // The carry-out is dropped, as transfers leave the flags alone; the carry-in matters for
        // RRX.
        offset =
            shift_by_immediate(r[w & 0xf], (w >> 5) & 3, (w >> 7) & 0x1f, cpsr & FLAG_C, carry);
    }
    const uint32_t base = reg_or_pc(r, rn, pc);
    const uint32_t moved = up ? base + offset : base - offset;
    const uint32_t addr = pre ? moved : base;
    const unsigned size = byte ? 1 : 4;
    if (addr & (size - 1))
        return false; // the engine rotates unaligned words; not done here
    uint8_t* p = data_at(addr, size, !load);
    if (!p)
        return false;
    uint32_t value = 0;
    if (load) {
        value = byte ? *p : read_word(p);
    } else {
        // The old contents must be noted before the store, or give_up() could not put them back.
        undo.push_back({p, byte ? *p : read_word(p), size});
        value = r[rd];
        if (byte)
            *p = static_cast<uint8_t>(value);
        else
            write_word(p, value);
    }
    // Post-indexing moves the base without the writeback bit. With base 0x100 and offset 4 it
    // accesses 0x100 and leaves 0x104; pre-indexing accesses 0x104 and leaves 0x104 only with
    // writeback.
    if (!pre || writeback)
        r[rn] = moved;
    if (load)
        r[rd] = value;
    return true;
}

// Works on copies of the registers and CPSR and hands them to s only at the end. Stores go
// straight to memory, so that later loads see them, and are undone on failure.
bool LoopRunner::execute_block(unsigned index, State& s, uint32_t& next) const
{
    const LoopBlock& block = blocks_[index];
    std::array<uint32_t, 16> r = s.r;
    uint32_t cpsr = s.cpsr;
    undo_.clear();
    next = block.addr + block.size;
    uint32_t pc = block.addr;
    auto give_up = [this] {
        // Newest first, so that an address stored to twice ends with its oldest value: 1
        // overwritten by 2, then by 3, goes back to 2, then to 1.
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
            if (it->size == 1)
                *it->at = static_cast<uint8_t>(it->old);
            else
                write_word(it->at, it->old);
        }
        return false;
    };
    for (const Insn& insn : code_[index]) {
        const uint32_t w = insn.word;
        if (condition_passes(w >> 28, cpsr)) {
            switch (insn.kind) {
            case Kind::DataProcessing: {
                // Kept apart from c, which the shifter may overwrite: ADC, SBC and RSC need the
                // carry from before the instruction.
                const bool c_in = cpsr & FLAG_C;
                bool c = c_in;
                uint32_t b;
                if (w & (1u << 25)) {
                    // The 8-bit value is rotated right by twice the 4-bit field: 0x4ff gives 0xff
                    // rotated by 8, 0xff000000, with carry 1. An unrotated value keeps the old
                    // carry.
                    const unsigned rotate = ((w >> 8) & 0xf) * 2;
                    b = ror(w & 0xff, rotate);
                    c = rotate ? b >> 31 : c_in;
                } else if (w & 0x10) {
                    b = shift_by_register(r[w & 0xf], (w >> 5) & 3, r[(w >> 8) & 0xf] & 0xff, c_in,
                                          c);
                } else {
                    b = shift_by_immediate(reg_or_pc(r, w & 0xf, pc), (w >> 5) & 3, (w >> 7) & 0x1f,
                                           c_in, c);
                }
                const uint32_t a = reg_or_pc(r, (w >> 16) & 0xf, pc);
                const unsigned op = (w >> 21) & 0xf;
                uint32_t result = 0;
                bool v = cpsr & FLAG_V;
                switch (op) {
                case 0x0: // AND
                case 0x8: // TST
                    result = a & b;
                    break;
                case 0x1: // EOR
                case 0x9: // TEQ
                    result = a ^ b;
                    break;
                case 0x2: // SUB
                case 0xa: // CMP
                    result = a - b;
                    // On ARM the carry after a subtraction means no borrow. Overflow needs
                    // operands of different sign and a result whose sign differs from a:
                    // 0x80000000 - 1 = 0x7fffffff sets both C and V.
                    c = a >= b;
                    v = ((a ^ b) & (a ^ result)) >> 31;
                    break;
                case 0x3: // RSB
                    result = b - a;
                    c = b >= a;
                    v = ((b ^ a) & (b ^ result)) >> 31;
                    break;
                case 0x4: // ADD
                case 0xb: // CMN
                    result = a + b;
                    // A sum that wrapped is smaller than either operand: 0xffffffff + 1 = 0.
                    c = result < a;
                    v = (~(a ^ b) & (a ^ result)) >> 31;
                    break;
                case 0x5: { // ADC
                    // Summed in 64 bits, since the wrap test of ADD misses a case with a carry in:
                    // a + 0xffffffff + 1 comes back to a itself.
                    const uint64_t sum = uint64_t(a) + b + (c_in ? 1 : 0);
                    result = static_cast<uint32_t>(sum);
                    c = sum >> 32;
                    v = (~(a ^ b) & (a ^ result)) >> 31;
                    break;
                }
                case 0x6: // SBC
                    result = a - b - (c_in ? 0 : 1);
                    // Widened so that b + 1 does not wrap to 0 when b is 0xffffffff.
                    c = uint64_t(a) >= uint64_t(b) + (c_in ? 0 : 1);
                    v = ((a ^ b) & (a ^ result)) >> 31;
                    break;
                case 0x7: // RSC
                    result = b - a - (c_in ? 0 : 1);
                    c = uint64_t(b) >= uint64_t(a) + (c_in ? 0 : 1);
                    v = ((b ^ a) & (b ^ result)) >> 31;
                    break;
                case 0xc: // ORR
                    result = a | b;
                    break;
                case 0xd: // MOV
                    result = b;
                    break;
                case 0xe: // BIC
                    result = a & ~b;
                    break;
                default: // MVN
                    result = ~b;
                    break;
                }
                if (op < 8 || op > 11)
                    r[(w >> 12) & 0xf] = result;
                // For the logical operations c is the shifter's carry and v the old V; the
                // arithmetic ones have replaced both.
                if (w & (1u << 20))
                    cpsr = (cpsr & 0x0fffffffu) | (result & FLAG_N) | (result ? 0 : FLAG_Z) |
                           (c ? FLAG_C : 0) | (v ? FLAG_V : 0);
                break;
            }
            case Kind::Transfer:
                if (!transfer(w, pc, r, cpsr, undo_))
                    return give_up();
                break;
            case Kind::Mrs:
                r[(w >> 12) & 0xf] = cpsr;
                break;
            case Kind::Msr: {
                const uint32_t value =
                    (w & (1u << 25)) ? ror(w & 0xff, ((w >> 8) & 0xf) * 2) : r[w & 0xf];
                const uint32_t updated = (cpsr & ~0xffu) | (value & 0xff);
                if ((cpsr & MODE_BITS) == USER_MODE || ((updated ^ cpsr) & (MODE_BITS | THUMB_BIT)))
                    return give_up(); // a bank switch or a state change: the engine's work
                cpsr = updated;
                break;
            }
            case Kind::Branch: {
                // The 24-bit word offset becomes a 26-bit byte offset with its sign in bit 25. A
                // field of 0xfffffe gives 0x03fffff8, extended to -8, which cancels the pc's 8
                // ahead: a branch to itself.
                const uint32_t offset = (w & 0x00ffffff) << 2;
                if (w & (1u << 24))
                    r[14] = pc + 4;
                next = pc + 8 + ((offset & 0x02000000) ? (offset | 0xfc000000u) : offset);
                break;
            }
            }
        }
        pc += 4;
    }
    r[15] = next;
    s.r = r;
    s.cpsr = cpsr;
    return true;
}

LoopRunner::Result LoopRunner::run(State& s, const Limits& limits) const
{
    Result result;
    const unsigned count = static_cast<unsigned>(blocks_.size());
    unsigned i = 0;
    bool first = true;
    for (;;) {
        result.block = i;
        // Tested between blocks only, so time may pass the deadline by part of a block.
        if (s.ticks >= limits.deadline_ticks) {
            result.exit = Exit::Deadline;
            return result;
        }
        if ((limits.irq && !(s.cpsr & MASK_I)) || (limits.fiq && !(s.cpsr & MASK_F))) {
            result.exit = Exit::Interrupt;
            return result;
        }
        // load() decoded the words as ARM instructions, which mean nothing in Thumb state.
        if (s.cpsr & THUMB_BIT) {
            result.exit = Exit::Engine;
            return result;
        }
        uint32_t next = 0;
        if (!execute_block(i, s, next)) {
            result.exit = Exit::Engine;
            return result;
        }
        // Each instruction is charged, also one whose condition failed. A block that gave up has
        // returned before this and costs nothing.
        const uint32_t n = blocks_[i].size / 4;
        s.ticks += n * limits.ticks_per_instruction;
        s.instructions += n;
        // Counts returns to the head, not the first entry: blocks 0, 1, 0, 1 make one pass.
        if (i == 0 && !first)
            ++result.head_passes;
        first = false;
        // The last block is followed by the first. A jump anywhere else ends the run, even to
        // another block of the list.
        const unsigned following = i + 1 == count ? 0 : i + 1;
        if (next != blocks_[following].addr) {
            result.exit = Exit::Left;
            return result;
        }
        i = following;
    }
}

} // namespace sim
