// The machine as the GDB server sees it: registers in GDB's numbering, memory (the device
// registers through their side-effect-free peek: a debugger's look pops no FIFO and clears
// no flag), and runs and steps with their stops in the debugger's terms.

#ifndef SIM_GDB_MACHINE_TARGET_H
#define SIM_GDB_MACHINE_TARGET_H

#include <cstddef>

#include "gdb/debug_target.h"
#include "machine/machine.h"

namespace sim {

class MachineDebugTarget : public DebugTarget {
public:
    // Every fault, even one the core goes on from, stops the machine's runs while it lives.
    explicit MachineDebugTarget(Machine& machine);
    ~MachineDebugTarget() override;

    uint32_t read_register(int n) override;
    void write_register(int n, uint32_t value) override;
    bool read_memory(uint32_t addr, uint8_t* out, size_t len) override;
    bool write_memory(uint32_t addr, const uint8_t* data, size_t len) override;
    void insert_breakpoint(uint32_t addr) override { machine_.insert_breakpoint(addr); }
    void remove_breakpoint(uint32_t addr) override { machine_.remove_breakpoint(addr); }
    bool insert_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) override;
    void remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) override;
    WatchHit watch_hit() const override;
    TargetStop step() override;
    TargetStop run(uint64_t cycles) override;

    // The run is over (the program quit): every later step or run reports Ended.
    void end() { ended_ = true; }

private:
    // What a run or step that ended with stop tells the debugger, faults recorded beyond
    // the first `faults` included: an undefined instruction (stopped at its vector) is a bad
    // opcode, a halting fault a memory fault, any other fault report a trap.
    TargetStop stop_since(size_t faults, RunStop stop) const;
    // The register window's bytes [addr, addr + len) as the devices' peeks give them; false
    // outside the window or where nothing answers.
    bool peek_registers(uint32_t addr, uint8_t* out, size_t len) const;

    Machine& machine_;
    bool ended_ = false;
};

} // namespace sim

#endif
