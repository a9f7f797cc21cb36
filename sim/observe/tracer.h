// Traces of a run on virtual time, a line an event, to a file or standard error:
//
//   irq         each interrupt's entry (its source, from the in-service register, and where it
//               came in) and the return to the interrupted instruction
//   exceptions  undefined instructions, SWIs, aborts, and the firmware's default handler
//   mmio        every register-window access: read or write, the register's name from its
//               device's map, the value, the width and the PC; mmio:FIRST-LAST keeps only
//               the addresses in that range; and each skip of a loop's passes that read
//               what is traced, which stand for the passes the engine would have run (their
//               accesses are not written)
//
//       0.012345 irq enter timer0 at 0x0c1001a0 (main+0x10)
//       0.012351 irq return to 0x0c1001a0 (main+0x10)
//       0.020000 mmio write TCON 0x01d50008 = 0x00000002 (4 bytes) pc 0x0c101498 (timers_init+0x90)
//       0.020410 skip 5711 passes of 24 instructions at 0x0c1014a0 (wait_ms+0x8) until 0.033263

#ifndef SIM_OBSERVE_TRACER_H
#define SIM_OBSERVE_TRACER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "observe/chained_hook.h"

namespace sim {

struct TraceOptions {
    bool irq = false, exceptions = false, mmio = false;
    uint32_t mmio_first = 0, mmio_last = 0xffffffff;
    // "irq,exceptions,mmio:0x01d00000-0x01d7ffff"; "" and `error` set for a bad list.
    static bool parse(const std::string& list, TraceOptions& out, std::string& error);
};

class Tracer {
public:
    // Follows the machine from now on, writing to file (kept open by the caller).
    Tracer(Machine& machine, const TraceOptions& options, std::FILE* file);
    ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

private:
    void line(Cycle when, const std::string& text);
    void exception(uint32_t vector, uint32_t lr);
    void block(const BlockStart& start);
    void access(bool write, uint32_t addr, uint32_t value, unsigned size);
    void skipped(const Skipped& skip);

    Machine& machine_;
    TraceOptions options_;
    std::FILE* file_;
    std::vector<uint32_t> returns_; // the interrupted instructions of the interrupts being served
    // The time of the last access written, in ticks. The pass a skip repeats ran within two
    // passes' time before it (the loop head's block may be charged already): with no access
    // written in that time, it read nothing traced and the skip holds no record.
    std::optional<uint64_t> accessed_;
    // In front of the hooks found installed (a profiler's).
    std::optional<ChainedHook<const BlockStart&>> block_hook_;
    std::optional<ChainedHook<const Skipped&>> skip_hook_;
    std::optional<ChainedHook<uint32_t, uint32_t>> exception_hook_;
    std::optional<ChainedHook<const Fault&>> fault_hook_;
};

} // namespace sim

#endif
