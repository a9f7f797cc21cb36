/*
 * Classifies instruction words without running them. writes_memory and access_range both switch on
 * bits 27-25 and then pick out the exceptions inside each group; the first needs only the word,
 * the second also the register values. No state is kept between calls.
 */
#include "core/arm_decode.h"

namespace sim {

const char* mode_name(uint32_t cpsr)
{
    switch (cpsr & CPSR_MODE) {
    case MODE_USR:
        return "usr";
    case MODE_FIQ:
        return "fiq";
    case MODE_IRQ:
        return "irq";
    case MODE_SVC:
        return "svc";
    case MODE_ABT:
        return "abt";
    case MODE_UND:
        return "und";
    case MODE_SYS:
        return "sys";
    default:
        return "???";
    }
}

// A value that is no mode also gives true.
bool has_spsr(uint32_t cpsr)
{
    const uint32_t mode = cpsr & CPSR_MODE;
    return mode != MODE_USR && mode != MODE_SYS;
}

bool writes_memory(uint32_t insn)
{
    if ((insn >> 28) == 0xf)
        return true;
    const bool load = insn & (1u << 20);
    switch ((insn >> 25) & 7) {
    case 0:
        // Must come before the next test, which would take a swap for no transfer: its bits 6-5
        // are zero. The mask skips bit 22, the byte flag.
        if ((insn & 0x0fb00ff0) == 0x01000090) // SWP, SWPB
            return true;
        if ((insn & 0x90) == 0x90 && (insn & 0x60) != 0) // half-word and double transfers
            return !load;
        return false;
    case 2: // single data transfer
    case 3:
    case 4: // block transfer
    case 6: // coprocessor transfer
        return !load;
    default:
        return false;
    }
}

bool access_range(uint32_t insn, const std::array<uint32_t, 16>& r, uint32_t& low, uint32_t& high)
{
    const uint32_t base = r[(insn >> 16) & 0xf];
    const bool up = insn & (1u << 23), pre = insn & (1u << 24);
    uint32_t offset = 0;
    switch ((insn >> 25) & 7) {
    case 0:
        if ((insn & 0x0fb00ff0) == 0x01000090) { // SWP, SWPB
            low = high = base;
            return true;
        }
        if ((insn & 0x90) != 0x90 || (insn & 0x60) == 0)
            return false;
        // The immediate is split: bits 11-8 are its high half and bits 3-0 its low, so 1 and 4
        // give 0x14.
        offset = (insn & (1u << 22)) ? ((insn >> 4) & 0xf0) | (insn & 0xf) : r[insn & 0xf];
        break;
    case 2:
        offset = insn & 0xfff;
        break;
    case 3: {
        if (insn & 0x10)
            return false; // a media instruction, not a transfer
        bool carry;       // RRX's carry-in taken as clear: enough to find the accessing instruction
        offset =
            shift_by_immediate(r[insn & 0xf], (insn >> 5) & 3, (insn >> 7) & 0x1f, false, carry);
        break;
    }
    case 4: {
        // The range covers both the before and after forms: three registers up from 0x1000 give
        // 0x1000 to 0x100c, where increment-after ends at 0x1008 and increment-before starts at
        // 0x1004.
        const uint32_t words = static_cast<uint32_t>(__builtin_popcount(insn & 0xffff));
        low = up ? base : base - 4 * words;
        high = up ? base + 4 * words : base;
        return true;
    }
    default:
        return false;
    }
    // A post-indexed transfer accesses the plain base; its offset only changes the register
    // afterwards.
    low = high = pre ? (up ? base + offset : base - offset) : base;
    return true;
}

} // namespace sim
