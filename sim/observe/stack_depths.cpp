/*
 * Measures how deep the stack of each processor mode grows and reports a stack pointer that leaves
 * its stack. find_stacks() takes the modes' stack pointers at the program's start as the tops,
 * each stack reaching down to the next lower top; until then block() records nothing. For each
 * block, reach() tells how far its own instructions go below the stack pointer it starts with,
 * decoded by sp_change() and cached. block() keeps the deepest point and has check() compare the
 * pointer with the bounds.
 */
#include "observe/stack_depths.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

namespace sim {

namespace {

constexpr uint32_t SP = 13;
constexpr uint32_t MODE_BITS[StackDepths::MODES] = {MODE_SYS, MODE_IRQ, MODE_FIQ,
                                                MODE_SVC, MODE_ABT, MODE_UND};
constexpr const char* MODE_NAMES[StackDepths::MODES] = {"user/system", "IRQ",   "FIQ",
                                                        "SVC",         "abort", "undefined"};

// User mode shares its stack pointer with system mode, so both use index 0. MODES is returned for
// a mode not in the table, which block() ignores.
size_t mode_index(uint32_t cpsr)
{
    const uint32_t mode = cpsr & CPSR_MODE;
    if (mode == MODE_USR)
        return 0;
    for (size_t i = 0; i < StackDepths::MODES; ++i)
        if (MODE_BITS[i] == mode)
            return i;
    return StackDepths::MODES;
}

// What an instruction does to the stack pointer: moves it by a constant (delta), or sets it
// some other way (known false).
struct SpChange {
    bool touches = false;
    bool known = true;
    int32_t delta = 0;
};

SpChange sp_change(uint32_t insn)
{
    const uint32_t rn = insn >> 16 & 0xf, rd = insn >> 12 & 0xf;
    const bool up = insn & 1u << 23, writeback = insn & 1u << 21, load = insn & 1u << 20;
    if ((insn & 0x0e000000) == 0x08000000) { // LDM, STM
        const bool lists_sp = insn & 1u << SP;
        if (rn == SP && writeback) {
            const int32_t bytes = 4 * std::popcount(insn & 0xffff);
            // PUSH {r4, r5, lr} is STMDB sp! with three registers listed, so delta is -12. An LDM
            // that also loads SP takes it from memory, hence not known.
            return {true, !(load && lists_sp), up ? bytes : -bytes};
        }
        return {load && lists_sp, false, 0};
    }
    if ((insn & 0x0c000000) == 0x04000000) { // LDR, STR, LDRB, STRB
        const bool pre = insn & 1u << 24;
        if (load && rd == SP)
            return {true, false, 0};
        // Post-indexed forms write the base back without the writeback bit: LDR r0, [sp], #4 moves
        // SP by 4, while LDR r0, [sp, #4] leaves it alone.
        if (rn == SP && (!pre || writeback)) {
            const bool register_offset = insn & 1u << 25;
            const int32_t offset = static_cast<int32_t>(insn & 0xfff);
            return {true, !register_offset, up ? offset : -offset};
        }
        return {};
    }
    if ((insn & 0x0c000000) == 0) { // data processing, multiplies, halfword transfers, MSR
        const bool halfword_or_multiply = (insn & 0x02000090) == 0x00000090;
        if (halfword_or_multiply) {
            const bool transfer = (insn & 0x60) != 0;
            if (transfer && ((rn == SP && (writeback || !(insn & 1u << 24))) || (load && rd == SP)))
                return {true, false, 0};
            return {};
        }
        const uint32_t opcode = insn >> 21 & 0xf;
        const bool tests = opcode >= 8 && opcode <= 11; // TST, TEQ, CMP, CMN; MRS, MSR
        if (tests || rd != SP)
            return {};
        const bool immediate = insn & 1u << 25;
        if (immediate && rn == SP && (opcode == 2 || opcode == 4)) { // SUB, ADD sp, sp, #imm
            // The 8-bit constant is rotated right by twice the 4-bit field: SUB sp, sp, #0x400
            // holds 1 with a field of 11, so 1 rotated by 22 gives 0x400 and delta is -1024.
            const int32_t value = static_cast<int32_t>(
                std::rotr(insn & 0xffu, static_cast<int>(2 * (insn >> 8 & 0xf))));
            return {true, true, opcode == 4 ? value : -value};
        }
        return {true, false, 0};
    }
    return {};
}

} // namespace

StackDepths::StackDepths(Machine& machine) : machine_(machine)
{
    for (size_t i = 0; i < MODES; ++i)
        stacks_[i].mode = MODE_NAMES[i];
    if (machine_.cpu().reg(15) >= RAM_BASE) // a state already past the boot ROM
        find_stacks();
}

// The stack pointer of every mode, read through mode switches, as the program starts.
void StackDepths::find_stacks()
{
    Cpu& cpu = machine_.cpu();
    const uint32_t cpsr = cpu.cpsr();
    std::vector<std::pair<uint32_t, size_t>> tops;
    for (size_t i = 0; i < MODES; ++i) {
        cpu.set_cpsr(MODE_BITS[i] | CPSR_I | CPSR_F);
        const uint32_t top = cpu.reg(SP);
        cpu.set_cpsr(cpsr);
        // A mode whose stack pointer is not above BOOT_AREA_START keeps top 0, which block() takes
        // as no stack.
        if (top > BOOT_AREA_START)
            tops.push_back({top, i});
    }
    std::sort(tops.begin(), tops.end(), std::greater<>());
    for (size_t k = 0; k < tops.size(); ++k) {
        Stack& s = stacks_[tops[k].second];
        s.top = tops[k].first;
        s.bottom = k + 1 < tops.size() ? tops[k + 1].first : BOOT_AREA_START;
        s.deepest = std::min(s.deepest == 0 ? s.top : s.deepest, s.top);
    }
    found_ = true;
}

StackDepths::Reach StackDepths::reach(uint32_t addr, uint32_t size)
{
    const uint64_t key = uint64_t(addr) << 32 | size;
    if (const auto it = reaches_.find(key); it != reaches_.end())
        return it->second;
    Reach r;
    int32_t offset = 0;
    for (uint32_t a = addr; a < addr + size; a += 4) {
        uint32_t insn = 0;
        if (!machine_.cpu().read_memory(a, &insn, 4))
            break;
        const SpChange change = sp_change(insn);
        if (!change.touches)
            continue;
        offset += change.delta;
        // PUSH {r4, lr}, SUB sp, sp, #16, ADD sp, sp, #16 runs through -8, -24, -8: below ends as
        // 24, and at is the SUB, the first to get that low.
        if (offset < 0 && static_cast<uint32_t>(-offset) > r.below)
            r = {static_cast<uint32_t>(-offset), a};
        // Past a change not known, or one that may not happen, the block's start tells.
        if (!change.known || insn >> 28 != COND_ALWAYS)
            break;
    }
    reaches_[key] = r;
    return r;
}

void StackDepths::block(uint32_t addr, uint32_t size, uint32_t cpsr, uint32_t sp)
{
    if (addr == machine_.program().entry && !found_)
        find_stacks();
    const size_t m = mode_index(cpsr);
    if (!found_ || m >= MODES || stacks_[m].top == 0)
        return;
    Stack& s = stacks_[m];
    // sp_change() reads ARM encodings only, so a Thumb block counts with the stack pointer at its
    // start alone.
    const Reach r = cpsr & CPSR_T ? Reach{} : reach(addr, size);
    const uint32_t lowest = sp - r.below;
    if (lowest < s.deepest) {
        s.deepest = lowest;
        s.deepest_pc = r.below ? r.at : addr;
    }
    check(s, sp, addr);
    if (r.below)
        check(s, lowest, r.at);
}

void StackDepths::check(Stack& s, uint32_t sp, uint32_t pc)
{
    bool& reported = outside_[static_cast<size_t>(&s - stacks_.data())];
    // Both ends are allowed: SP equals top while the stack is empty, and at bottom the lowest word
    // is still its own.
    if (reported || (sp >= s.bottom && sp <= s.top))
        return;
    // Set even when on_error is empty, so a callback installed later does not hear of this mode.
    reported = true;
    if (on_error) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the %s stack pointer 0x%08x left its stack [0x%08x, 0x%08x) at pc ",
                      s.mode, sp, s.bottom, s.top);
        on_error(text + machine_.describe(pc));
    }
}

void StackDepths::clear()
{
    // The bounds stay, and so do the flags in outside_: a mode reported before is not reported
    // again.
    for (Stack& s : stacks_) {
        s.deepest = s.top;
        s.deepest_pc = 0;
    }
}

void StackDepths::merge(const std::array<Stack, MODES>& other)
{
    for (size_t i = 0; i < MODES; ++i) {
        Stack& s = stacks_[i];
        // A stack not found here is taken whole. Otherwise the depths compare only when the tops
        // match, and the lower address is the deeper.
        if (s.top == 0) {
            s = other[i];
        } else if (other[i].top == s.top && other[i].deepest < s.deepest) {
            s.deepest = other[i].deepest;
            s.deepest_pc = other[i].deepest_pc;
        }
    }
}

} // namespace sim
