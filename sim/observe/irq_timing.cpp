/*
 * Times interrupt handlers by keeping a stack of the exceptions being handled. An exception pushes
 * an entry with its return address and the mode it interrupted, and the block that starts at that
 * address in that mode pops it and closes the run. Board activity records when requests arose,
 * which gives the wait once the handler's first RAM block tells the source. While the stack is
 * empty, the blocks' CPSR shows how long the firmware itself keeps interrupts masked.
 */
#include "observe/irq_timing.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr uint32_t IRQ_VECTOR = 0x18, FIQ_VECTOR = 0x1c;
// One past the slot for an unknown source, so a source below this is a valid index into sources_.
constexpr unsigned NOT_AN_INTERRUPT = IrqTiming::SOURCES + 1;
constexpr uint32_t ALL_MASKED = 1u << 26; // INTMSK's global bit
// Just under NEVER, so one comparison with SERVED picks out the real request times.
constexpr Cycle SERVED = NEVER - 1;       // a request whose handler was entered

unsigned lowest_source(uint32_t bits)
{
    for (unsigned s = 0; s < IrqTiming::SOURCES; ++s)
        if (bits >> s & 1)
            return s;
    return IrqTiming::NO_SOURCE;
}

// Where an exception's handler returns to, from the link register it was given.
uint32_t interrupted(uint32_t vector, uint32_t lr)
{
    // The ARM link register runs ahead by an amount that depends on the exception: an IRQ taken
    // before the instruction at 0x1000 gets 0x1004 and returns to 0x1000.
    switch (vector) {
    case 0x0c: // prefetch abort
    case IRQ_VECTOR:
    case FIQ_VECTOR:
        return lr - 4;
    case 0x10: // data abort
        return lr - 8;
    default:
        return lr;
    }
}

double ms(Cycle c)
{
    return static_cast<double>(c) * 1e3 / MCLK_HZ;
}

} // namespace

IrqTiming::IrqTiming(Machine& machine, Cycle warn_after)
    : machine_(machine), warn_after_(warn_after), intpnd_(reg("INTPND")), intmsk_(reg("INTMSK")),
      i_ispr_(reg("I_ISPR")), f_ispr_(reg("F_ISPR"))
{
    requested_.fill(NEVER);
}

uint32_t IrqTiming::reg(const char* name) const
{
    uint32_t addr = 0;
    machine_.board().find_register(name, addr);
    return addr;
}

// A wait starts when a source is both pending and unmasked, and starts afresh if either ends. With
// pending 0110 and mask 0010 only source 2 is wanted. A SERVED mark stays while the request is
// still pending, so its own handler's time is not counted as a new wait.
void IrqTiming::activity(Cycle when)
{
    uint32_t pending = 0, mask = 0;
    const Board& board = machine_.board();
    board.peek(intpnd_, pending);
    board.peek(intmsk_, mask);
    const uint32_t wanted = mask & ALL_MASKED ? 0 : pending & ~mask;
    for (unsigned s = 0; s < SOURCES; ++s) {
        if (!(wanted >> s & 1))
            requested_[s] = NEVER;
        else if (requested_[s] == NEVER)
            requested_[s] = when;
    }
}

void IrqTiming::exception(uint32_t vector, uint32_t lr)
{
    const Cycle now = machine_.now();
    // SPSR holds the state that was interrupted, so its mode is the one the handler goes back to.
    const uint32_t from_mode = machine_.cpu().registers().spsr & CPSR_MODE;
    const uint32_t return_to = interrupted(vector, lr);
    // A handler that returned, and another taken before the code it returned to ran a block:
    // the first ended now.
    while (!exceptions_.empty() && exceptions_.back().return_to == return_to &&
           exceptions_.back().mode == from_mode) {
        if (exceptions_.back().source < NOT_AN_INTERRUPT)
            served(exceptions_.back(), now);
        exceptions_.pop_back();
    }
    const bool interrupt = vector == IRQ_VECTOR || vector == FIQ_VECTOR;
    // Taken from the code outside the handlers: it had unmasked them (at the block the core
    // took the interrupt before, which no block hook sees).
    if (interrupt && exceptions_.empty())
        unmasked(now);
    // Other exceptions are pushed too, so their handlers' blocks are not taken for code outside
    // the handlers.
    exceptions_.push_back({interrupt ? NO_SOURCE : NOT_AN_INTERRUPT, now, return_to, from_mode,
                           vector == FIQ_VECTOR, !interrupt, false, {}});
}

void IrqTiming::entered(Exception& e, uint32_t addr)
{
    e.in_handler = true;
    unsigned holding = 0;
    for (unsigned s = 0; s < SOURCES; ++s) {
        uint32_t slot = 0;
        if (machine_.cpu().read_memory(SOURCE_SLOTS + 4 * s, &slot, 4) && slot == addr) {
            e.source = s;
            ++holding;
        }
    }
    // A handler found in exactly one slot names its source. If several sources share it, or no
    // slot holds it, the in-service register decides, lowest bit first.
    if (holding != 1) {
        uint32_t in_service = 0;
        machine_.board().peek(e.fiq ? f_ispr_ : i_ispr_, in_service);
        e.source = lowest_source(in_service);
    }
    if (e.source >= SOURCES)
        return;
    Source& s = sources_[e.source];
    if (s.handler == 0)
        s.handler = addr;
    // The wait ends at the exception, not at the handler's first block, so the boot ROM's dispatch
    // counts towards the run instead.
    if (requested_[e.source] < SERVED) {
        // A request that came after the exception, while the boot ROM chose the handler,
        // waited for none.
        const Cycle waited =
            e.start > requested_[e.source] ? e.start - requested_[e.source] : 0;
        if (waited > s.latency) {
            s.latency = waited;
            s.latency_at = e.start;
        }
        requested_[e.source] = SERVED; // until the handler clears it
    }
}

// The run spans from exception to return, including any handlers nested in it: entered at cycle
// 1000 and left at 1600 is 600, even if another ran for 200 of them.
void IrqTiming::served(const Exception& e, Cycle now)
{
    Source& s = sources_[e.source];
    ++s.count;
    if (now - e.start > s.longest) {
        s.longest = now - e.start;
        s.longest_at = e.start;
    }
}

void IrqTiming::block(const BlockStart& b)
{
    const Cycle now = b.ticks >> Cpu::TICK_BITS;
    const uint32_t addr = b.addr, cpsr = b.cpsr;
    const uint32_t mode = cpsr & CPSR_MODE;
    // The mode must match as well as the address, since a handler may itself run the code it
    // interrupted. The loop closes several entries when nested handlers return to the same place.
    while (!exceptions_.empty() && exceptions_.back().return_to == addr &&
           exceptions_.back().mode == mode) {
        if (exceptions_.back().source < NOT_AN_INTERRUPT)
            served(exceptions_.back(), now);
        exceptions_.pop_back();
    }
    if (!exceptions_.empty()) {
        Exception& e = exceptions_.back();
        // Blocks below RAM are the boot ROM choosing the handler, so the source is settled at the
        // first block in RAM.
        if (!e.in_handler && addr >= RAM_BASE)
            entered(e, addr);
        if (e.source < NOT_AN_INTERRUPT) {
            if (warn_after_ != NEVER) {
                // The calls the handler is in, as a profiler follows them.
                const auto ret = std::find_if(e.calls.begin(), e.calls.end(),
                                              [&](const Call& c) { return c.return_to == addr; });
                // Returning to an outer caller drops the inner calls as well. A new call shows as
                // a jump whose link register points just after the last instruction: from X with
                // lr X + 4, to anywhere but X + 4.
                if (ret != e.calls.end())
                    e.calls.erase(ret, e.calls.end());
                else if (addr >= RAM_BASE && addr != last_insn_ + 4 && b.lr == last_insn_ + 4)
                    e.calls.push_back({addr, last_insn_ + 4});
                // Tested at block starts, so a handler that never returns is still reported.
                if (!e.warned && now - e.start > warn_after_)
                    warn(e, addr, now);
            }
        }
    } else {
        const bool masked = cpsr & CPSR_I;
        // Masking counts only after interrupts were first unmasked, which leaves out the start-up
        // code. It is put down to the last instruction of the block before.
        if (!masked) {
            unmasked(now);
        } else if (!masking_ && unmasked_once_) {
            masking_ = true;
            masked_since_ = now;
            masked_by_ = last_insn_;
        }
    }
    // Instructions are 4 bytes: a 12-byte block at 0x100 ends with the one at 0x108.
    last_insn_ = addr + b.size - 4;
}

void IrqTiming::unmasked(Cycle now)
{
    if (masking_ && now - masked_since_ > masked_.longest)
        masked_ = {now - masked_since_, masked_since_, masked_by_};
    masking_ = false;
    unmasked_once_ = true;
}

void IrqTiming::warn(Exception& e, uint32_t addr, Cycle now)
{
    // Set before the source is checked, so this run is not tested again even when nothing is
    // reported.
    e.warned = true;
    if (e.source >= SOURCES || warned_[e.source])
        return;
    warned_[e.source] = true;
    char head[200];
    std::snprintf(head, sizeof head,
                  "the %s interrupt's handler has run %.3f ms (more than %.3f ms), entered at "
                  "%.6f s; it is at",
                  Board::interrupt_source_name(e.source), ms(now - e.start), ms(warn_after_),
                  static_cast<double>(e.start) / MCLK_HZ);
    std::string text = std::string(head) + "\n  " + machine_.describe(addr);
    for (auto c = e.calls.rbegin(); c != e.calls.rend(); ++c)
        text += "\n  called from " + machine_.describe(c->return_to - 4);
    if (on_warning)
        on_warning(e.source, text);
}

// Open exceptions, pending requests and the once-only warning marks stay, so a handler running now
// is still timed from its true start.
void IrqTiming::clear()
{
    sources_ = {};
    masked_ = {};
}

// Counts add up, while a worst figure moves together with its time: 3 runs with longest 40 and 2
// with longest 55 give 5 and 55.
void IrqTiming::merge(const std::array<Source, SOURCES + 1>& sources, const Masked& masked)
{
    for (unsigned i = 0; i <= SOURCES; ++i) {
        Source& s = sources_[i];
        const Source& o = sources[i];
        s.count += o.count;
        if (o.longest > s.longest) {
            s.longest = o.longest;
            s.longest_at = o.longest_at;
        }
        if (o.latency > s.latency) {
            s.latency = o.latency;
            s.latency_at = o.latency_at;
        }
        if (!s.handler)
            s.handler = o.handler;
    }
    if (masked.longest > masked_.longest)
        masked_ = masked;
}

} // namespace sim
