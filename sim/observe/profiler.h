// Where the firmware spends its cycles, as folded stacks ("main;checkoutPass;lcd_clear 1234",
// a stack a line, its cycles as the count) that flamegraph.pl and speedscope read.
//
// The stacks come from the ELF's function symbols and the core's own transfers: a jump that
// leaves the link register pointing just past it is a call (BL, and MOV LR, PC before a BX or
// a load of the PC); entering the block a frame is to return to ends that frame and those
// above it, whatever the return (BX LR, a pop or LDM of the PC, MOVS or SUBS PC, LR); any
// other jump into another function replaces the top frame (a tail call). An exception starts
// a stack of its own, its handler as the root, until the interrupted instruction runs again.
// Each cycle goes to the stack whose instruction it was spent on, idle skips to the loop that
// waited. While the profiler follows the core, the loop runner is off (it would run callees
// unseen): the run is the same, only slower on the host.

#ifndef SIM_OBSERVE_PROFILER_H
#define SIM_OBSERVE_PROFILER_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"

namespace sim {

class Profiler {
public:
    explicit Profiler(Machine& machine);
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // The stacks so far, sorted, a line each.
    std::string folded();
    // The same, to a file. false and `error` set when it cannot be written.
    bool write(const std::string& path, std::string& error);

private:
    struct Frame {
        unsigned node;      // the stack up to this frame
        uint32_t return_to; // the address whose block ends the frame
    };
    struct Node {
        unsigned parent, name; // parent NO_NODE at a root
        uint64_t cycles = 0;
    };
    static constexpr unsigned NO_NODE = ~0u;

    void block(uint32_t addr, uint32_t size);
    void exception(uint32_t vector, uint32_t lr);
    void charge();
    unsigned name_of(uint32_t addr);
    unsigned node(unsigned parent, unsigned name);

    Machine& machine_;
    bool host_loops_ = false; // the fast paths ran loops on the host before
    std::vector<const Symbol*> functions_; // by address
    std::vector<std::string> names_;
    std::map<std::string, unsigned> name_ids_;
    std::vector<Node> nodes_;
    std::map<std::pair<unsigned, unsigned>, unsigned> children_;
    std::vector<Frame> stack_;
    Cycle charged_to_;          // cycles up to here are charged
    uint32_t last_insn_ = 0;    // the last instruction of the block entered before
    bool sequential_ok_ = false; // last_insn_ is known (not after an exception)
};

} // namespace sim

#endif
