// The ARM (v4T, ARM state) instruction set as the core and the loop runner read it: the status
// word's fields, condition codes, the barrel shifter, and which instructions touch memory where.
// The helpers the loop runner calls for every instruction are inline here.

#ifndef SIM_CORE_ARM_DECODE_H
#define SIM_CORE_ARM_DECODE_H

#include <array>
#include <cstdint>

namespace sim {

// Processor modes (CPSR bits 4-0) and mask bits.
constexpr uint32_t MODE_USR = 0x10, MODE_FIQ = 0x11, MODE_IRQ = 0x12, MODE_SVC = 0x13,
                   MODE_ABT = 0x17, MODE_UND = 0x1b, MODE_SYS = 0x1f;
constexpr uint32_t CPSR_MODE = 0x1f, CPSR_T = 1u << 5, CPSR_F = 1u << 6, CPSR_I = 1u << 7;
// The condition flags.
constexpr uint32_t FLAG_N = 1u << 31, FLAG_Z = 1u << 30, FLAG_C = 1u << 29, FLAG_V = 1u << 28;

constexpr unsigned COND_ALWAYS = 0xe;

// "usr", "svc", ... for the mode of a status word; "???" for a value that is no mode.
const char* mode_name(uint32_t cpsr);
// The mode has a saved status word (every mode but user and system).
bool has_spsr(uint32_t cpsr);

// The N, Z, C and V flags a CMP of a with b leaves.
inline uint32_t compare_flags(uint32_t a, uint32_t b)
{
    const uint32_t d = a - b;
    return (d & FLAG_N) | (d ? 0 : FLAG_Z) | (a >= b ? FLAG_C : 0) |
           ((((a ^ b) & (a ^ d)) >> 31) ? FLAG_V : 0);
}

// Whether condition cond (0x0-0xe; 0xf reads as always) holds with the flags N, Z, C and V
// (nzcv, bits 3 to 0).
constexpr bool condition_holds(unsigned cond, unsigned nzcv)
{
    const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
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
        return true; // 0xe, always
    }
}

// Each condition's outcomes, a bit for each value of the four flags: a lookup instead of a
// branch on the condition, for the instructions a loop runs by the million.
inline constexpr std::array<uint16_t, 16> CONDITION_OUTCOMES = [] {
    std::array<uint16_t, 16> outcomes{};
    for (unsigned cond = 0; cond < 16; ++cond)
        for (unsigned nzcv = 0; nzcv < 16; ++nzcv)
            outcomes[cond] = static_cast<uint16_t>(outcomes[cond] |
                                                   (condition_holds(cond, nzcv) ? 1u << nzcv : 0));
    return outcomes;
}();

// Whether condition cond holds with the flags of cpsr.
inline bool condition_passes(unsigned cond, uint32_t cpsr)
{
    return (CONDITION_OUTCOMES[cond & 0xf] >> (cpsr >> 28)) & 1;
}

inline uint32_t ror(uint32_t v, unsigned n)
{
    n &= 31;
    return n ? (v >> n | v << (32 - n)) : v;
}

// Arithmetic shift right by 1-31 without a signed shift.
inline uint32_t asr(uint32_t v, unsigned n)
{
    return (v >> n) | ((v & 0x80000000u) ? ~(0xffffffffu >> n) : 0);
}

// A register shifted by an immediate amount (type 0 LSL, 1 LSR, 2 ASR, 3 ROR): the barrel
// shifter's value and carry-out.
inline uint32_t shift_by_immediate(uint32_t rm, unsigned type, unsigned amount, bool c_in,
                                   bool& c_out)
{
    switch (type) {
    case 0: // LSL
        if (amount == 0) {
            c_out = c_in;
            return rm;
        }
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
            return (c_in ? 0x80000000u : 0) | rm >> 1;
        }
        c_out = (rm >> (amount - 1)) & 1;
        return ror(rm, amount);
    }
}

// A register shifted by the bottom byte of a register.
inline uint32_t shift_by_register(uint32_t rm, unsigned type, unsigned amount, bool c_in,
                                  bool& c_out)
{
    if (amount == 0) {
        c_out = c_in;
        return rm;
    }
    switch (type) {
    case 0: // LSL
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
        if ((amount & 31) == 0) {
            c_out = rm >> 31;
            return rm;
        }
        c_out = (rm >> ((amount & 31) - 1)) & 1;
        return ror(rm, amount);
    }
}

// For a data-processing instruction (not MRS, MSR or BX, which share opcodes 8-11 with S
// clear): the field an instruction does not use is zero. MOV and MVN take no first operand
// (Rn) and TST, TEQ, CMP and CMN write no register (Rd); the engine takes either field set as
// an undefined instruction.
inline bool unused_fields_clear(uint32_t insn)
{
    const unsigned op = (insn >> 21) & 0xf;
    if (op == 0xd || op == 0xf)
        return ((insn >> 16) & 0xf) == 0;
    if (op >= 0x8 && op <= 0xb)
        return ((insn >> 12) & 0xf) == 0;
    return true;
}

// The target of a B or BL at addr (its 24-bit offset in words, from the pc 8 ahead).
inline uint32_t branch_target(uint32_t insn, uint32_t addr)
{
    const uint32_t offset = (insn & 0x00ffffff) << 2;
    return addr + 8 + ((offset & 0x02000000) ? (offset | 0xfc000000u) : offset);
}
// A B (no link) whatever its condition.
inline bool is_branch(uint32_t insn)
{
    return (insn & 0x0f000000) == 0x0a000000;
}
// A BL whatever its condition.
inline bool is_call(uint32_t insn)
{
    return (insn >> 28) != 0xf && (insn & 0x0f000000) == 0x0b000000;
}

// A coprocessor instruction (CDP, MCR, MRC, LDC, STC, MCRR, MRRC). The ARM7TDMI has no
// coprocessor: each is an undefined instruction (the engine's ARM926 would reach its CP15).
inline bool is_coprocessor(uint32_t insn)
{
    return (insn >> 28) != 0xf && (((insn >> 25) & 7) == 6 || ((insn >> 24) & 0xf) == 0xe);
}

// A BX or BLX to a register: the pc and the Thumb bit change, the mode does not.
inline bool is_branch_exchange(uint32_t insn)
{
    return (insn & 0x0fffffd0) == 0x012fff10;
}

// An instruction that may switch the mode or write another mode's registers (conservative):
// MSR (and BKPT and the encodings around it that share its pattern, but not the BX that
// returns from most calls), an S instruction that writes the pc (the SPSR back into the CPSR:
// every return from an exception), a block transfer of the user bank or with the CPSR
// restored, an SWI or a coprocessor instruction (an exception).
inline bool may_leave_mode(uint32_t insn)
{
    if ((insn >> 28) != 0xf && (((insn >> 24) & 0xf) == 0xf || is_coprocessor(insn)))
        return true;
    if ((insn & 0x0db00000) == 0x01200000 && !is_branch_exchange(insn))
        return true;
    if (((insn >> 26) & 3) == 0 && (insn & (1u << 20)) && ((insn >> 12) & 0xf) == 15)
        return true;
    return ((insn >> 25) & 7) == 4 && (insn & (1u << 22));
}

// An instruction that may write memory (conservative: unknown encodings count).
bool writes_memory(uint32_t insn);

// The address a load or store would access with the registers r (r[15]: its own address + 8);
// for a block transfer, the lowest and highest word it may touch. false for an instruction that
// does not access memory.
bool access_range(uint32_t insn, const std::array<uint32_t, 16>& r, uint32_t& low, uint32_t& high);

} // namespace sim

#endif
