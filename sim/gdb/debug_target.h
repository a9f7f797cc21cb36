// What a debugger needs from the board: the core's registers and memory, breakpoints and
// watchpoints, one instruction at a time, and runs of bounded virtual time. The GDB server
// works on this interface only; the machine supplies an adapter.

#ifndef SIM_GDB_DEBUG_TARGET_H
#define SIM_GDB_DEBUG_TARGET_H

#include <cstddef>
#include <cstdint>

namespace sim {

// Registers as GDB numbers them for an ARM core: r0-r12, sp, lr, pc, then the status word.
constexpr int GDB_REGISTER_COUNT = 17;
constexpr int GDB_REGISTER_PC = 15;
constexpr int GDB_REGISTER_CPSR = 16;

// Why a step or a run came back.
enum class TargetStop {
    Ran,         // the time asked for has passed, nothing to report
    Trap,        // a breakpoint was reached, or the step is done
    Watchpoint,  // an instruction accessed a watched range; the core stopped right after it
    MemoryFault, // an access or a jump outside the memory map
    BadOpcode,   // an undefined instruction
    Ended,       // the run is over (the program quit or the board was switched off)
};

// Which accesses a watchpoint stops on.
enum class WatchKind { Write, Read, Access };

// The access that stopped a run at a watchpoint: its kind and the first watched byte it
// touched.
struct WatchHit {
    WatchKind kind = WatchKind::Write;
    uint32_t addr = 0;
};

class DebugTarget {
public:
    virtual ~DebugTarget() = default;

    virtual uint32_t read_register(int n) = 0;
    virtual void write_register(int n, uint32_t value) = 0;
    // false when any byte of the range is outside the memory map; nothing is then changed.
    virtual bool read_memory(uint32_t addr, uint8_t* out, size_t len) = 0;
    virtual bool write_memory(uint32_t addr, const uint8_t* data, size_t len) = 0;

    // Execution stops before the instruction at a breakpoint's address is executed.
    virtual void insert_breakpoint(uint32_t addr) = 0;
    virtual void remove_breakpoint(uint32_t addr) = 0;
    // Execution stops right after an instruction that accesses [addr, addr + len) in the
    // watched way. false: that range cannot be watched (it is not all RAM).
    virtual bool insert_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) = 0;
    virtual void remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) = 0;
    // What stopped the last step or run that returned Watchpoint.
    virtual WatchHit watch_hit() const = 0;

    // Executes one instruction (an interrupt taken on the way counts as that instruction).
    virtual TargetStop step() = 0;
    // Runs for up to `cycles` of virtual time. The instruction at the PC it starts from is
    // executed even when a breakpoint is set there, so a continue leaves a breakpoint.
    virtual TargetStop run(uint64_t cycles) = 0;
};

} // namespace sim

#endif
