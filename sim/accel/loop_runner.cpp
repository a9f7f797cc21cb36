#include "accel/loop_runner.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <utility>

#include "accel/host_word.h"
#include "core/arm_decode.h"

namespace sim {

namespace {

// Insn::flags of a transfer.
constexpr uint8_t PRE = 1, UP = 2, WRITEBACK = 4;
// Insn::flags of a data-processing instruction with an immediate operand: rotated, so that the
// shifter's carry-out is its bit 31.
constexpr uint8_t ROTATED = 1;

enum class Operand { Immediate, ShiftedByImmediate, ShiftedByRegister };

} // namespace

// r[15] holds the running instruction's address + 8, as the pc reads.
struct LoopRunner::Context {
    uint32_t* r;
    uint32_t* cpsr;
    uint32_t next; // where the block goes
    LoopMemory memory; // a copy: one indirection less at every access
    MemoryUndo* memory_undo;
    unsigned stores;
    CallMemo* recorder = nullptr; // the call being recorded, told every access

    void set(unsigned n, uint32_t v) { r[n] = v; }
    uint8_t* data_at(uint32_t addr, unsigned size, bool store) const
    {
        const uint32_t offset = addr - memory.ram_base;
        if (offset <= memory.ram_size - size) {
            if (store && memory.code_pages[offset >> memory.page_bits])
                return nullptr;
            return memory.ram + offset;
        }
        if (!store && addr < memory.rom_size && memory.rom_size - addr >= size)
            return const_cast<uint8_t*>(memory.rom + addr); // read only: loads never write
        return nullptr;
    }
};

struct LoopRunner::Ops {
    // Where a data-processing instruction takes the values of the registers a recorded call
    // started with (call_memo.h): a plain MOV copies one whole, the rest use what they read.
    template <unsigned Op, bool S, Operand K, unsigned Shift>
    static void follow(const Insn& i, CallMemo& recorder)
    {
        if (Op == 0xd && !S && K == Operand::ShiftedByImmediate && Shift == 0 && i.amount == 0) {
            recorder.moves(i.rd, i.rm);
            return;
        }
        uint32_t regs = Op == 0xd || Op == 0xf ? 0 : 1u << i.rn; // MOV and MVN read no Rn
        if constexpr (K != Operand::Immediate)
            regs |= 1u << i.rm;
        if constexpr (K == Operand::ShiftedByRegister)
            regs |= 1u << i.rs;
        recorder.uses(regs);
        if constexpr (Op < 0x8 || Op > 0xb)
            recorder.sets(i.rd);
    }

    // Shift: the shifter's type (LSL, LSR, ASR, ROR) for a shifted register, known ahead.
    template <unsigned Op, bool S, Operand K, unsigned Shift>
    static bool data_processing(const Insn& i, Context& c)
    {
        if (c.recorder) [[unlikely]]
            follow<Op, S, K, Shift>(i, *c.recorder);
        const bool c_in = *c.cpsr & FLAG_C;
        bool carry = c_in;
        uint32_t b;
        if constexpr (K == Operand::Immediate) {
            b = i.value;
            if (i.flags & ROTATED)
                carry = b >> 31;
        } else if constexpr (K == Operand::ShiftedByImmediate) {
            b = shift_by_immediate(c.r[i.rm], Shift, i.amount, c_in, carry);
        } else {
            b = shift_by_register(c.r[i.rm], Shift, c.r[i.rs] & 0xff, c_in, carry);
        }
        const uint32_t a = c.r[i.rn];
        uint32_t result;
        bool overflow = *c.cpsr & FLAG_V;
        if constexpr (Op == 0x0 || Op == 0x8) { // AND, TST
            result = a & b;
        } else if constexpr (Op == 0x1 || Op == 0x9) { // EOR, TEQ
            result = a ^ b;
        } else if constexpr (Op == 0x2 || Op == 0xa) { // SUB, CMP
            result = a - b;
            carry = a >= b;
            overflow = ((a ^ b) & (a ^ result)) >> 31;
        } else if constexpr (Op == 0x3) { // RSB
            result = b - a;
            carry = b >= a;
            overflow = ((b ^ a) & (b ^ result)) >> 31;
        } else if constexpr (Op == 0x4 || Op == 0xb) { // ADD, CMN
            result = a + b;
            carry = result < a;
            overflow = (~(a ^ b) & (a ^ result)) >> 31;
        } else if constexpr (Op == 0x5) { // ADC
            const uint64_t sum = uint64_t(a) + b + (c_in ? 1 : 0);
            result = static_cast<uint32_t>(sum);
            carry = sum >> 32;
            overflow = (~(a ^ b) & (a ^ result)) >> 31;
        } else if constexpr (Op == 0x6) { // SBC
            result = a - b - (c_in ? 0 : 1);
            carry = uint64_t(a) >= uint64_t(b) + (c_in ? 0 : 1);
            overflow = ((a ^ b) & (a ^ result)) >> 31;
        } else if constexpr (Op == 0x7) { // RSC
            result = b - a - (c_in ? 0 : 1);
            carry = uint64_t(b) >= uint64_t(a) + (c_in ? 0 : 1);
            overflow = ((b ^ a) & (b ^ result)) >> 31;
        } else if constexpr (Op == 0xc) { // ORR
            result = a | b;
        } else if constexpr (Op == 0xd) { // MOV
            result = b;
        } else if constexpr (Op == 0xe) { // BIC
            result = a & ~b;
        } else { // MVN
            result = ~b;
        }
        if constexpr (Op < 0x8 || Op > 0xb)
            c.set(i.rd, result);
        if constexpr (S)
            *c.cpsr = (*c.cpsr & 0x0fffffffu) | (result & FLAG_N) | (result ? 0 : FLAG_Z) |
                      (carry ? FLAG_C : 0) | (overflow ? FLAG_V : 0);
        return true;
    }

    // Simple: [Rn, #+-imm], the offset in value as a two's complement addend.
    template <bool Load, bool Byte, bool RegisterOffset, bool Simple>
    static bool transfer(const Insn& i, Context& c)
    {
        uint32_t moved, addr;
        if constexpr (Simple) {
            moved = addr = c.r[i.rn] + i.value;
        } else {
            uint32_t offset = i.value;
            if constexpr (RegisterOffset) {
                bool carry;
                offset = shift_by_immediate(c.r[i.rm], i.shift, i.amount, *c.cpsr & FLAG_C, carry);
            }
            const uint32_t base = c.r[i.rn];
            moved = (i.flags & UP) ? base + offset : base - offset;
            addr = (i.flags & PRE) ? moved : base;
        }
        if (!Byte && (addr & 3))
            return false; // the engine rotates unaligned words; not done here
        uint8_t* p = c.data_at(addr, Byte ? 1 : 4, !Load);
        if (!p)
            return false;
        if (c.recorder) [[unlikely]] {
            c.recorder->uses(1u << i.rn | (RegisterOffset ? 1u << i.rm : 0));
            if constexpr (Load)
                c.recorder->loaded(addr, Byte ? 1 : 4, p, i.rd);
            else
                c.recorder->stored(addr, Byte ? 1 : 4, i.rd);
            if (!Simple && (i.flags & WRITEBACK))
                c.recorder->sets(i.rn);
        }
        uint32_t value = 0;
        if constexpr (Load) {
            value = Byte ? *p : read_word(p);
        } else {
            c.memory_undo[c.stores++] = {p, Byte ? *p : read_word(p), Byte};
            if (Byte)
                *p = static_cast<uint8_t>(c.r[i.rd]);
            else
                write_word(p, c.r[i.rd]);
        }
        if (!Simple && (i.flags & WRITEBACK))
            c.set(i.rn, moved);
        if constexpr (Load)
            c.set(i.rd, value);
        return true;
    }

    static bool mrs(const Insn& i, Context& c)
    {
        if (c.recorder) [[unlikely]]
            c.recorder->sets(i.rd);
        c.set(i.rd, *c.cpsr);
        return true;
    }

    template <bool Immediate> static bool msr(const Insn& i, Context& c)
    {
        if (!Immediate && c.recorder) [[unlikely]]
            c.recorder->uses(1u << i.rm);
        const uint32_t value = Immediate ? i.value : c.r[i.rm];
        const uint32_t updated = (*c.cpsr & ~0xffu) | (value & 0xff);
        if ((*c.cpsr & CPSR_MODE) == MODE_USR || ((updated ^ *c.cpsr) & (CPSR_MODE | CPSR_T)))
            return false; // a bank switch or a state change: the engine's work
        *c.cpsr = updated;
        return true;
    }

    // LDM, STM without the S bit; value holds the register list, amount its length.
    template <bool Load> static bool block_transfer(const Insn& i, Context& c)
    {
        const uint32_t list = i.value;
        const uint32_t bytes = 4u * i.amount; // the registers in the list
        const uint32_t base = c.r[i.rn];
        const bool up = i.flags & UP, pre = i.flags & PRE;
        uint32_t addr = up ? (pre ? base + 4 : base) : (pre ? base - bytes : base - bytes + 4);
        if (addr & 3)
            return false;
        for (uint32_t rest = list; rest; rest &= rest - 1) {
            const unsigned n = static_cast<unsigned>(__builtin_ctz(rest));
            uint8_t* p = c.data_at(addr, 4, !Load);
            if (!p)
                return false;
            if (c.recorder) [[unlikely]] {
                c.recorder->uses(1u << i.rn);
                if constexpr (Load)
                    c.recorder->loaded(addr, 4, p, n);
                else
                    c.recorder->stored(addr, 4, n);
            }
            if constexpr (Load) {
                c.set(n, read_word(p));
            } else {
                c.memory_undo[c.stores++] = {p, read_word(p), false};
                write_word(p, c.r[n]);
            }
            addr += 4;
        }
        if (i.flags & WRITEBACK) {
            c.set(i.rn, up ? base + bytes : base - bytes);
            if (c.recorder) [[unlikely]]
                c.recorder->sets(i.rn);
        }
        return true;
    }

    // BX to ARM code; to Thumb code it is the engine's.
    static bool branch_exchange(const Insn& i, Context& c)
    {
        if (c.recorder) [[unlikely]]
            c.recorder->uses(1u << i.rm);
        const uint32_t target = c.r[i.rm];
        if (target & 3)
            return false;
        c.next = target;
        return true;
    }

    template <bool Link> static bool branch(const Insn& i, Context& c)
    {
        if constexpr (Link) {
            c.set(14, i.pc - 4); // the instruction after the BL
            if (c.recorder) [[unlikely]]
                c.recorder->sets(14);
        }
        c.next = i.value;
        return true;
    }

    // The condition, then the pc as the instruction reads it, then its work.
    static bool guarded(const Insn& i, Context& c)
    {
        if (i.cond != COND_ALWAYS && !condition_passes(i.cond, *c.cpsr))
            return true;
        if (i.reads_pc)
            c.r[15] = i.pc;
        return i.execute(i, c);
    }

    using Routine = bool (*)(const Insn&, Context&);

    template <size_t... I>
    static constexpr std::array<Routine, sizeof...(I)>
    data_processing_table(std::index_sequence<I...>)
    {
        // Index: opcode << 5 | S << 4 | operand kind << 2 (3 unused, as 2) | shift type.
        return {&data_processing<(I >> 5) & 0xf, ((I >> 4) & 1) != 0,
                                 static_cast<Operand>(((I >> 2) & 3) == 3 ? 2 : ((I >> 2) & 3)),
                                 I & 3>...};
    }
    static const std::array<Routine, 512> DATA_PROCESSING;

    template <size_t... I>
    static constexpr std::array<Routine, sizeof...(I)> transfer_table(std::index_sequence<I...>)
    {
        // Index: simple << 3 | load << 2 | byte << 1 | register offset.
        return {&transfer<((I >> 2) & 1) != 0, ((I >> 1) & 1) != 0, (I & 1) != 0,
                          ((I >> 3) & 1) != 0>...};
    }
    static const std::array<Routine, 16> TRANSFER;
};

const std::array<LoopRunner::Ops::Routine, 512> LoopRunner::Ops::DATA_PROCESSING =
    data_processing_table(std::make_index_sequence<512>());
const std::array<LoopRunner::Ops::Routine, 16> LoopRunner::Ops::TRANSFER =
    transfer_table(std::make_index_sequence<16>());

// An unconditional instruction that does not read the pc runs its routine directly.
bool LoopRunner::decode(uint32_t addr, uint32_t w, bool last, Insn& out)
{
    if (!decode_operation(addr, w, last, out))
        return false;
    out.pc = addr + 8;
    out.run = out.cond == COND_ALWAYS && !out.reads_pc ? out.execute : &Ops::guarded;
    return true;
}

bool LoopRunner::decode_operation(uint32_t addr, uint32_t w, bool last, Insn& out)
{
    out = Insn{};
    out.cond = static_cast<uint8_t>(w >> 28);
    out.rn = (w >> 16) & 0xf;
    out.rd = (w >> 12) & 0xf;
    out.rs = (w >> 8) & 0xf;
    out.rm = w & 0xf;
    out.shift = (w >> 5) & 3;
    out.amount = (w >> 7) & 0x1f;
    if (out.cond == 0xf)
        return false;
    switch ((w >> 26) & 3) {
    case 0:
        return decode_data_processing(w, last, out);
    case 1:
        return decode_transfer(w, out);
    case 2:
        return decode_block_transfer_or_branch(addr, w, last, out);
    default:
        return false;
    }
}

// Data processing, MRS, MSR of the control field and BX.
bool LoopRunner::decode_data_processing(uint32_t w, bool last, Insn& out)
{
    const bool immediate = w & (1u << 25);
    if (!immediate && (w & 0x90) == 0x90)
        return false; // multiplies, swaps, half-word transfers
    const unsigned op = (w >> 21) & 0xf;
    const bool s = w & (1u << 20);
    if (op >= 8 && op <= 11 && !s) {
        if ((w & 0x0fff0fff) == 0x010f0000 && out.rd != 15) {
            out.execute = &Ops::mrs; // MRS Rd, CPSR
            return true;
        }
        if ((w & 0x0ffffff0) == 0x0121f000 && out.rm != 15) {
            out.execute = &Ops::msr<false>; // MSR CPSR_c, Rm
            return true;
        }
        if ((w & 0x0ffff000) == 0x0321f000) {
            out.execute = &Ops::msr<true>; // MSR CPSR_c, #imm
            out.value = ror(w & 0xff, ((w >> 8) & 0xf) * 2);
            return true;
        }
        if ((w & 0x0ffffff0) == 0x012fff10 && out.rm != 15 && last) {
            out.execute = &Ops::branch_exchange; // BX Rm
            return true;
        }
        return false;
    }
    if (out.rd == 15 || !unused_fields_clear(w))
        return false; // the engine's: a write to the pc, or an undefined instruction
    Operand kind = Operand::ShiftedByImmediate;
    if (immediate) {
        kind = Operand::Immediate;
        const unsigned rotate = ((w >> 8) & 0xf) * 2;
        out.value = ror(w & 0xff, rotate);
        out.flags = rotate ? ROTATED : 0;
    } else if (w & 0x10) {
        kind = Operand::ShiftedByRegister;
        if (out.rm == 15 || out.rn == 15 || out.rs == 15)
            return false; // a shift by a register reads the pc 12 ahead
    }
    out.reads_pc = out.rn == 15 || (kind == Operand::ShiftedByImmediate && out.rm == 15);
    out.execute = Ops::DATA_PROCESSING[op << 5 | (s ? 16 : 0) | static_cast<unsigned>(kind) << 2 |
                                       (kind == Operand::Immediate ? 0 : out.shift)];
    return true;
}

// LDR, STR, LDRB, STRB.
bool LoopRunner::decode_transfer(uint32_t w, Insn& out)
{
    const bool register_offset = w & (1u << 25);
    const bool pre = w & (1u << 24), writeback = !pre || (w & (1u << 21));
    if (register_offset && (w & 0x10))
        return false; // media instructions
    if (!pre && (w & (1u << 21)))
        return false; // LDRT, STRT: user-mode accesses
    if (out.rd == 15 || (register_offset && out.rm == 15))
        return false;
    if (writeback && (out.rn == 15 || out.rn == out.rd))
        return false;
    const bool up = w & (1u << 23);
    const bool simple = pre && !writeback && !register_offset;
    out.value = simple && !up ? 0u - (w & 0xfff) : w & 0xfff;
    out.flags = (pre ? PRE : 0) | (up ? UP : 0) | (writeback ? WRITEBACK : 0);
    out.reads_pc = out.rn == 15;
    out.execute = Ops::TRANSFER[(simple ? 8 : 0) | ((w >> 20) & 1) << 2 | ((w >> 22) & 1) << 1 |
                                (register_offset ? 1 : 0)];
    return true;
}

// LDM, STM, B, BL.
bool LoopRunner::decode_block_transfer_or_branch(uint32_t addr, uint32_t w, bool last, Insn& out)
{
    if (!(w & (1u << 25))) {
        const uint32_t list = w & 0xffff;
        const bool writeback = w & (1u << 21);
        if ((w & (1u << 22)) || list == 0 || (list & 0x8000) || out.rn == 15 ||
            (writeback && (list & (1u << out.rn))))
            return false; // user-bank or pc transfers, a written-back base in the list
        out.value = list;
        out.amount = static_cast<uint8_t>(std::bitset<16>(list).count());
        out.flags = ((w & (1u << 24)) ? PRE : 0) | ((w & (1u << 23)) ? UP : 0) |
                    (writeback ? WRITEBACK : 0);
        out.execute = (w & (1u << 20)) ? &Ops::block_transfer<true> : &Ops::block_transfer<false>;
        return true;
    }
    if (!last)
        return false; // a branch always ends its block
    out.value = branch_target(w, addr);
    out.execute = (w & (1u << 24)) ? &Ops::branch<true> : &Ops::branch<false>;
    return true;
}

bool LoopRunner::fetch(const LoopMemory& memory, uint32_t addr, uint32_t& word)
{
    const Context c{nullptr, nullptr, 0, memory, nullptr, 0, nullptr};
    const uint8_t* p = c.data_at(addr, 4, false);
    if (!p || (addr & 3))
        return false;
    word = read_word(p);
    return true;
}

bool LoopRunner::words_in(const Block& b, const LoopMemory& memory) const
{
    for (unsigned k = b.first; k < b.end; ++k) {
        uint32_t word = 0;
        if (!fetch(memory, b.addr + 4 * (k - b.first), word) || word != words_[k])
            return false;
    }
    return true;
}

unsigned LoopRunner::block_at(uint32_t addr, uint32_t size)
{
    if (size == 0 || size % 4 != 0)
        return NO_BLOCK;
    const auto found = by_addr_.find(addr);
    if (found != by_addr_.end()) {
        Block& b = cache_[found->second];
        if (b.checked == runs_ || (b.size == size && words_in(b, memory_))) {
            b.checked = runs_;
            return found->second;
        }
    }
    // Decoded afresh: the words it holds now, with the size the engine gave them.
    Block b;
    b.addr = addr;
    b.size = size;
    b.first = static_cast<unsigned>(code_.size());
    b.runs = true;
    b.checked = runs_;
    const uint32_t words = size / 4;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t word = 0;
        if (!fetch(memory_, addr + 4 * i, word)) {
            code_.resize(b.first);
            words_.resize(b.first);
            return NO_BLOCK;
        }
        Insn insn{};
        b.runs = decode(addr + 4 * i, word, i + 1 == words, insn) && b.runs;
        code_.push_back(insn);
        words_.push_back(word);
    }
    b.end = static_cast<unsigned>(code_.size());
    b.digest = code_digest(reinterpret_cast<const uint8_t*>(&words_[b.first]), size);
    if (b.runs && code_.back().execute == &Ops::branch<true>)
        b.call = code_.back().value;
    b.links_call = b.runs && (code_.back().execute == &Ops::branch<true> ||
                              code_.back().execute == &Ops::branch_exchange);
    memory_undo_.resize(std::max<size_t>(memory_undo_.size(), 16 * words));
    if (found != by_addr_.end()) {
        cache_[found->second] = b;
        forget_strided_loops(); // some may hold the old words
        calls_.clear();         // and calls that ran them
        return found->second;
    }
    cache_.push_back(b);
    return by_addr_[addr] = static_cast<unsigned>(cache_.size() - 1);
}

bool LoopRunner::load(const LoopBlock* blocks, unsigned count, const LoopMemory& memory)
{
    loaded_ = false;
    memory_ = memory;
    ++runs_; // words are checked anew
    if (cache_.size() > MOST_BLOCKS) {
        cache_.clear();
        by_addr_.clear();
        code_.clear();
        words_.clear();
        strided_loops_.clear();
        calls_.clear();
    }
    pass_.clear();
    pass_blocks_.assign(blocks, blocks + count);
    for (unsigned b = 0; b < count; ++b) {
        const unsigned index = block_at(blocks[b].addr, blocks[b].size);
        if (index == NO_BLOCK || !cache_[index].runs)
            return false;
        pass_.push_back(index);
    }
    counting_.reset();
    if (count == 1) {
        const Block& head = cache_[pass_[0]];
        counting_ = counting_loop(&words_[head.first], head.end - head.first, head.addr);
    }
    loaded_ = count > 0;
    return loaded_;
}

bool LoopRunner::holds(const LoopBlock* blocks, unsigned count, const LoopMemory& memory) const
{
    if (!loaded_ || count != pass_.size())
        return false;
    for (unsigned b = 0; b < count; ++b) {
        const Block& block = cache_[pass_[b]];
        if (blocks[b].addr != block.addr || blocks[b].size != block.size)
            return false;
    }
    for (unsigned b = 0; b < count; ++b)
        if (!words_in(cache_[pass_[b]], memory))
            return false;
    return true;
}

unsigned LoopRunner::next_block(unsigned from, uint32_t addr, const BlockSizes* sizes)
{
    for (const unsigned k : cache_[from].links)
        if (k != NO_BLOCK && cache_[k].addr == addr && cache_[k].checked == runs_)
            return cache_[k].runs ? k : NO_BLOCK;
    const BlockSizes::Entry* cut = sizes ? sizes->find(addr) : nullptr;
    if (!cut)
        return NO_BLOCK;
    const unsigned next = block_at(addr, cut->size);
    if (next == NO_BLOCK || cache_[next].digest != cut->digest)
        return NO_BLOCK; // rewritten since the engine cut it: its size now is unknown
    auto& links = cache_[from].links;
    std::copy_backward(links.begin(), links.end() - 1, links.end());
    links[0] = next;
    return cache_[next].runs ? next : NO_BLOCK;
}

bool LoopRunner::runs_here(uint32_t addr) const
{
    const auto found = by_addr_.find(addr);
    return found == by_addr_.end() || cache_[found->second].runs;
}

static CallMemo::Registers registers_of(const LoopRunner::State& s)
{
    CallMemo::Registers r;
    std::copy(s.r.begin(), s.r.end(), r.begin());
    r[16] = s.cpsr;
    return r;
}

LoopRunner::Replay LoopRunner::replay(const CallMemo::Call& call, State& s, uint64_t& ticks,
                                      const Limits& limits, const Context& c)
{
    const uint64_t length = call.instructions * limits.ticks_per_instruction;
    if ((limits.irq && call.irq_unmasked) || (limits.fiq && call.fiq_unmasked) ||
        call.ticks_per_instruction != limits.ticks_per_instruction ||
        ticks > limits.deadline_ticks || length > limits.deadline_ticks - ticks)
        return Replay::Refused; // a line it lets in, or the deadline, would stop it midway
    for (const unsigned b : call.blocks) {
        Block& block = cache_[b];
        if (block.checked != runs_) {
            if (!words_in(block, memory_))
                return Replay::Refused;
            block.checked = runs_;
        }
    }
    for (const CallMemo::Word& w : call.reads) {
        const uint8_t* p = c.data_at(w.addr, 4, false);
        if (!p || (read_word(p) & w.mask) != w.value)
            return Replay::Changed;
    }
    for (const CallMemo::Word& w : call.writes)
        if (!c.data_at(w.addr, 4, true))
            return Replay::Refused; // code may lie there now
    for (const CallMemo::Word& w : call.writes) {
        uint8_t* p = c.data_at(w.addr, 4, true);
        const uint32_t value = w.reg == CallMemo::NO_REG ? w.value : s.r[w.reg];
        write_word(p, (read_word(p) & ~w.mask) | (value & w.mask));
    }
    // A register that holds one's value from the start takes that one's value of now.
    const std::array<uint32_t, 16> entry = s.r;
    for (unsigned n = 0; n < 16; ++n)
        s.r[n] = call.exit_from[n] == CallMemo::NO_REG ? call.exit[n] : entry[call.exit_from[n]];
    s.cpsr = call.exit[16];
    ticks += length;
    s.instructions += call.instructions;
    return Replay::Done;
}

const CallMemo::Call* LoopRunner::replay_or_record(State& s, uint64_t& ticks,
                                                   const Limits& limits, Context& c)
{
    const CallMemo::Registers at = registers_of(s);
    const uint32_t key = calls_.key_of(s.r[15]);
    const uint64_t hash = CallMemo::hash(at, key);
    unsigned misses = UINT32_MAX; // the fewest of the calls kept whose words had changed
    for (CallMemo::Call* call : calls_.find(at, hash)) {
        if (!call)
            continue;
        switch (replay(*call, s, ticks, limits, c)) {
        case Replay::Done:
            calls_.done(*call);
            return call;
        case Replay::Refused:
            return nullptr;
        case Replay::Changed:
            misses = std::min(misses, ++call->misses);
            break;
        }
    }
    if (misses == UINT32_MAX) {
        misses = 0;
        if (!calls_.worth_recording(hash) && cache_[caller_].call_recorded)
            return nullptr; // (a block's calls are recorded till one is, to learn the key)
    } else if (misses >= CallMemo::MOST_MISSES) {
        calls_.unfit(hash);
        return nullptr;
    }
    calls_.start(at, hash, s.instructions, limits.ticks_per_instruction, misses);
    c.recorder = &calls_;
    return nullptr;
}

// Undoes what the block's instructions before the one that failed did: the engine runs it all.
static void undo_block(const std::array<uint32_t, 16>& r, uint32_t cpsr, LoopRunner::State& s,
                       auto& c)
{
    while (c.stores > 0) {
        const auto& u = c.memory_undo[--c.stores];
        if (u.byte)
            *u.at = static_cast<uint8_t>(u.old);
        else
            write_word(u.at, u.old);
    }
    s.r = r;
    s.cpsr = cpsr;
}

inline bool LoopRunner::execute_block(const Block& block, State& s, Context& c) const
{
    // The registers as the block found them (copied whole: cheaper than a log).
    std::array<uint32_t, 16> r = s.r;
    const uint32_t cpsr = s.cpsr;
    c.next = block.addr + block.size;
    c.stores = 0;
    const Insn* const end = code_.data() + block.end;
    for (const Insn* insn = code_.data() + block.first; insn != end; ++insn) {
        if (!insn->run(*insn, c)) [[unlikely]] {
            r[15] = block.addr;
            undo_block(r, cpsr, s, c);
            return false;
        }
    }
    s.r[15] = c.next;
    return true;
}

uint64_t LoopRunner::skip_counting_passes(State& s, const Context& c, uint64_t& ticks,
                                          const Limits& limits) const
{
    const uint32_t addr = s.r[counting_->base] + counting_->offset;
    uint8_t* at = (addr & 3) ? nullptr : c.data_at(addr, 4, true);
    if (!at)
        return 0; // the engine's: the pass runs as usual and leaves it there
    const uint32_t counter = read_word(at);
    const uint64_t pass_instructions = cache_[pass_[0]].size / 4;
    const uint64_t pass_ticks = pass_instructions * limits.ticks_per_instruction;
    // The passes that start before the deadline (ticks is before it), and the one that leaves.
    const uint64_t started = (limits.deadline_ticks - ticks + pass_ticks - 1) / pass_ticks;
    const uint64_t passes = std::min(counting_->passes_to_leave(counter), started) - 1;
    if (passes == 0)
        return 0;
    write_word(at, counter + static_cast<uint32_t>(passes) * counting_->step);
    ticks += passes * pass_ticks;
    s.instructions += passes * pass_instructions;
    if (limits.executed)
        (*limits.executed)(cache_[pass_[0]].addr, cache_[pass_[0]].size, int64_t(passes));
    return passes;
}

uint64_t LoopRunner::run_strided_passes(const Strided& loop, bool outside, State& s,
                                        uint64_t& ticks, const Limits& limits, Result& result) const
{
    const uint64_t passes = skip_strided_passes(loop.loop, s, ticks, limits);
    const uint64_t blocks = passes * loop.blocks.size();
    result.blocks += blocks;
    result.beyond += outside ? blocks : 0;
    uint64_t head_arrivals = 0;
    for (const unsigned b : loop.blocks) {
        head_arrivals += b == pass_[0] ? passes : 0;
        if (limits.executed && passes)
            (*limits.executed)(cache_[b].addr, cache_[b].size, int64_t(passes));
    }
    return head_arrivals;
}

LoopRunner::Result LoopRunner::run(State& s, const Limits& limits)
{
    Result result;
    if (s.cpsr & CPSR_T) // the runner never changes the state
        return result;
    ++runs_;
    for (const unsigned b : pass_)
        cache_[b].checked = runs_; // the caller found them in memory (holds, load)
    Context c{s.r.data(), &s.cpsr, 0, memory_, memory_undo_.data(), 0, nullptr};
    const bool calls = limits.calls && closed_forms_;
    const bool lines = limits.irq || limits.fiq;
    const unsigned count = static_cast<unsigned>(pass_.size());
    const unsigned head = pass_[0];
    const unsigned counting_head = counting_ && closed_forms_ ? head : NO_BLOCK;
    // A strided loop's passes are done at once while no line is up to take them apart.
    const bool strided = closed_forms_ && !lines;
    const Strided* loop = nullptr; // the one the block just run goes round again
    uint64_t ticks = s.ticks;
    uint64_t head_arrivals = 0;
    unsigned i = head;
    unsigned position = 0; // in the pass, or OUTSIDE
    unsigned without_store = 0;
    unsigned last = NO_BLOCK; // the last block executed
    for (;;) {
        if (ticks >= limits.deadline_ticks) {
            result.exit = Exit::Deadline;
            break;
        }
        if (lines && ((limits.irq && !(s.cpsr & CPSR_I)) || (limits.fiq && !(s.cpsr & CPSR_F)))) {
            result.exit = Exit::Interrupt;
            break;
        }
        const uint64_t blocks_before = result.blocks, instructions_before = s.instructions;
        if (i == counting_head)
            head_arrivals += skip_counting_passes(s, c, ticks, limits);
        if (loop) {
            head_arrivals +=
                run_strided_passes(*loop, position == OUTSIDE, s, ticks, limits, result);
            loop = nullptr;
        }
        Block& block = cache_[i];
        if (c.recorder) {
            // Passes done in closed form write past the recorder: such a call is not kept.
            if (result.blocks != blocks_before || s.instructions != instructions_before) {
                calls_.abandon(true);
                c.recorder = nullptr;
            } else if (!calls_.block(i, block.recorded != calls_.epoch(), s.cpsr, i == head,
                                     s.instructions)) {
                c.recorder = nullptr; // too long a call to keep
            } else {
                block.recorded = calls_.epoch();
            }
        }
        if (limits.block_start)
            (*limits.block_start)({block.addr, block.size, s.cpsr, s.r[13], s.r[14], ticks});
        if (!execute_block(block, s, c)) {
            result.exit = Exit::Engine;
            break;
        }
        if (limits.executed)
            (*limits.executed)(block.addr, block.size, 1);
        const unsigned words = block.size / 4;
        ticks += words * limits.ticks_per_instruction;
        s.instructions += words;
        head_arrivals += i == head;
        last = i;
        ++result.blocks;
        without_store = c.stores || c.recorder || (calls && block.links_call) ? 0 : without_store + 1;
        if (c.recorder && calls_.returned(s.r)) {
            if (!calls_.finish(registers_of(s), i, s.instructions, [&c](uint32_t addr) {
                    return read_word(c.data_at(addr, 4, false));
                }))
                cache_[caller_].call = NO_CALL; // its calls are too short to be worth it
            cache_[caller_].call_recorded = true;
            c.recorder = nullptr;
        }
        // A call: done at once, or recorded, or run.
        if (calls && block.call == s.r[15] && !c.recorder && s.r[15] != limits.watched) {
            caller_ = i;
            if (const CallMemo::Call* call = replay_or_record(s, ticks, limits, c)) {
                head_arrivals += call->head_arrivals;
                result.blocks += call->blocks_run;
                result.beyond += call->blocks_run;
                ++result.calls;
                i = last = call->last_block;
                without_store = 0;
                position = OUTSIDE; // the pass is found afresh after a call done at once
            }
        }
        // The pass's next block, or wherever the code went.
        const uint32_t to = s.r[15];
        if (to == limits.watched) {
            s.ticks = ticks;
            if (limits.arrival(s)) {
                result.exit = Exit::Left;
                break;
            }
        }
        // A branch back may close a strided loop, done at the next block start. (Found once the
        // next block is: finding it may decode blocks, which may forget the loops found.)
        const auto closes = [&] {
            return strided && to <= cache_[i].addr ? strided_loop_closed_by(i, to) : nullptr;
        };
        if (position != OUTSIDE) {
            const unsigned following = position + 1 == count ? 0 : position + 1;
            if (to == cache_[pass_[following]].addr) {
                loop = closes();
                position = following;
                i = pass_[following];
                continue;
            }
        }
        result.beyond += position == OUTSIDE; // the block just run
        const unsigned next =
            without_store > MOST_BLOCKS_WITHOUT_STORE ? NO_BLOCK : next_block(i, to, limits.blocks);
        if (next == NO_BLOCK) {
            result.exit = Exit::Left;
            break;
        }
        c.memory_undo = memory_undo_.data(); // a longer block decoded may have moved it
        loop = closes();
        i = next;
        position = i == head ? 0 : OUTSIDE;
    }
    if (c.recorder && (result.exit == Exit::Engine || (result.exit == Exit::Left && !runs_here(s.r[15]))))
        cache_[caller_].call = NO_CALL; // its calls run code the runner cannot

    calls_.abandon(false); // a call under way when the code is given back
    result.block = position;
    if (last != NO_BLOCK)
        result.last = {cache_[last].addr, cache_[last].size};
    s.ticks = ticks;
    // The first arrival at the head is the one the engine stopped at and counted.
    result.head_passes = head_arrivals > 0 ? head_arrivals - 1 : 0;
    return result;
}

} // namespace sim
