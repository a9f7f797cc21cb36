// What the core reports when a program does what the board would not: the kind of fault, one
// line saying what and where, and the processor state at that moment. Also how the engine's
// errors sort into those kinds.

#ifndef SIM_CORE_FAULT_H
#define SIM_CORE_FAULT_H

#include <array>
#include <cstdint>
#include <string>

#include "core/scheduler.h"

namespace sim {

// What the processor state looks like to a report or a debugger.
struct Registers {
    std::array<uint32_t, 16> r{}; // r13 sp, r14 lr, r15 pc (the next instruction)
    uint32_t cpsr = 0;
    uint32_t spsr = 0; // of the current mode (0 in user and system mode)
};

// The registers as reports show them: four lines of r0-r15, then the status words.
std::string dump(const Registers& regs);

struct Fault {
    enum class Kind {
        UnmappedAccess, // read or write outside the memory map, or nothing answers
        BadFetch,       // a jump outside memory
        RomWrite,
        UndefinedInstruction,
        DefaultHandler, // the firmware's fatal report: 0x75 on the seven-segment latch
        Watchdog,
    };
    Kind kind;
    std::string what; // one line: what happened, where
    uint32_t pc = 0;
    uint32_t addr = 0;
    Cycle when = 0;
    Registers regs;
    bool halts = false; // the core cannot go on
    uint32_t handler = 0; // a default handler's: its first instruction (0: not known)

    // The whole report: the line and the register dump.
    std::string report() const;
};

// The kind of fault an error of the engine (a uc_err) stands for, addr the address it names,
// and the line that says so in what.
Fault::Kind sort_engine_error(int err, uint32_t addr, std::string& what);

} // namespace sim

#endif
