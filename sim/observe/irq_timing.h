// How the firmware's interrupts are served, on virtual time: for each interrupt source, how
// many times its handler ran, its longest run (from the exception's entry to the return to
// the interrupted instruction) and the longest wait from its request (pending and unmasked in
// the interrupt controller) to the handler's entry; and the longest time the code outside the
// handlers kept interrupts masked (the CPSR's I bit set, from the block after the masking
// instruction to the block after the unmasking one), counted from the first time it unmasked
// them (start-up runs masked until then). A handler that runs longer than a limit is reported
// once a source, with the calls it is in then.

#ifndef SIM_OBSERVE_IRQ_TIMING_H
#define SIM_OBSERVE_IRQ_TIMING_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace sim {

class IrqTiming {
public:
    static constexpr unsigned SOURCES = 26;
    static constexpr unsigned NO_SOURCE = SOURCES; // a request with nothing in service
    struct Source {
        uint64_t count = 0;
        Cycle longest = 0, longest_at = 0; // the longest run and when it was entered
        uint32_t handler = 0;              // its first instruction in the program
        Cycle latency = 0, latency_at = 0; // the longest wait and when it ended
    };
    struct Masked {
        Cycle longest = 0, at = 0; // when the longest section began
        uint32_t where = 0;        // the instruction that masked
    };

    // warn_after: the handler run reported with its calls (NEVER: none).
    IrqTiming(Machine& machine, Cycle warn_after);

    void block(const BlockStart& b);
    void exception(uint32_t vector, uint32_t lr);
    void activity(Cycle when); // the interrupt controller's requests may have changed
    // Forgets the figures so far, keeping the handlers being served.
    void clear();
    void merge(const std::array<Source, SOURCES + 1>& sources, const Masked& masked);

    const std::array<Source, SOURCES + 1>& sources() const { return sources_; }
    const Masked& masked() const { return masked_; }
    // A handler ran longer than the limit: its source and what to tell.
    std::function<void(unsigned source, const std::string&)> on_warning;

private:
    struct Call {
        uint32_t function, return_to;
    };
    struct Exception {
        unsigned source;    // SOURCES + 1: not an interrupt
        Cycle start;
        uint32_t return_to; // the interrupted instruction
        uint32_t mode;      // the interrupted mode
        bool fiq;
        bool in_handler;    // past the boot ROM, the source known
        bool warned;
        std::vector<Call> calls;
    };
    void served(const Exception& e, Cycle now);
    // At its handler's first instruction: the source whose slot holds it (the one in service
    // when several hold it), and how long its request waited.
    void entered(Exception& e, uint32_t addr);
    void unmasked(Cycle now); // the code outside the handlers has interrupts unmasked
    void warn(Exception& e, uint32_t addr, Cycle now);
    uint32_t reg(const char* name) const;

    Machine& machine_;
    Cycle warn_after_;
    std::array<Source, SOURCES + 1> sources_{};
    Masked masked_;
    std::vector<Exception> exceptions_; // being served, the innermost last
    std::array<Cycle, SOURCES> requested_{}; // since when each request waits (NEVER: none)
    std::array<bool, SOURCES> warned_{};
    uint32_t last_insn_ = 0;
    bool unmasked_once_ = false, masking_ = false;
    Cycle masked_since_ = 0;
    uint32_t masked_by_ = 0;
    uint32_t intpnd_ = 0, intmsk_ = 0, i_ispr_ = 0, f_ispr_ = 0;
};

} // namespace sim

#endif
