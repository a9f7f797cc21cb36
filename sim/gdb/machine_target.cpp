/*
 * Carries a debugger's requests to the simulated machine and translates the outcome back into the
 * debugger's terms. Registers, watchpoints and memory go to the CPU; a memory read the CPU refuses
 * is tried again as peeks into the device register window, while a refused write simply fails.
 * Steps and runs pass their result through stop_since(), which weighs newly recorded faults
 * against the machine's own stop reason. After end() neither of them touches the machine again.
 */
#include "gdb/machine_target.h"

#include "core/memory_map.h"

namespace sim {

uint32_t MachineDebugTarget::read_register(int n)
{
    if (n == GDB_REGISTER_CPSR)
        return machine_.cpu().cpsr();
    if (n >= 0 && n < 16)
        return machine_.cpu().reg(n);
    // An unknown number reads as 0, and write_register() ignores the same numbers, so no index
    // outside 0 to 15 reaches the CPU's register file.
    return 0;
}

void MachineDebugTarget::write_register(int n, uint32_t value)
{
    if (n == GDB_REGISTER_CPSR)
        machine_.cpu().set_cpsr(value);
    else if (n >= 0 && n < 16)
        machine_.cpu().set_reg(n, value);
}

bool MachineDebugTarget::read_memory(uint32_t addr, uint8_t* out, size_t len)
{
    // The CPU takes a 32-bit length; without this check the cast would cut a longer one and a
    // partial read could pass for a whole one.
    if (len > UINT32_MAX)
        return false;
    return machine_.cpu().read_memory(addr, out, static_cast<uint32_t>(len)) ||
           peek_registers(addr, out, len);
}

// An access of 1, 2 or 4 bytes as asked when it is aligned to its size (as the core would make
// it), else word by word.
bool MachineDebugTarget::peek_registers(uint32_t addr, uint8_t* out, size_t len) const
{
    // The room left is found by subtraction, after addr is known to lie in the window, so no sum
    // of addr and len can wrap.
    if (addr < REGISTER_WINDOW_START || addr > REGISTER_WINDOW_END ||
        len > REGISTER_WINDOW_END - addr + 1)
        return false;
    // Two bytes at an address ending in 2 are one 2-byte access; eight bytes at one ending in 4
    // are two words. Two bytes at an odd address fall back to size 4 and are refused below, as are
    // six bytes anywhere.
    const unsigned size = (len == 1 || len == 2 || len == 4) && addr % len == 0 ? len : 4;
    if (addr % size != 0 || len % size != 0)
        return false;
    for (size_t at = 0; at < len; at += size) {
        uint32_t value = 0; // the register's whole value: its low bytes are the access's
        if (!machine_.board().peek(addr + static_cast<uint32_t>(at), value))
            return false;
        // Lowest byte first: a value of 0x11223344 read with size 2 gives 44 33.
        for (unsigned b = 0; b < size; ++b)
            out[at + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    return true;
}

bool MachineDebugTarget::write_memory(uint32_t addr, const uint8_t* data, size_t len)
{
    return len <= UINT32_MAX && machine_.cpu().write_memory(addr, data, static_cast<uint32_t>(len));
}

namespace {

Cpu::Watchpoint core_watchpoint(uint32_t addr, uint32_t len, WatchKind kind)
{
    return {addr, len, kind != WatchKind::Write, kind != WatchKind::Read};
}

} // namespace

bool MachineDebugTarget::insert_watchpoint(uint32_t addr, uint32_t len, WatchKind kind)
{
    return machine_.cpu().insert_watchpoint(core_watchpoint(addr, len, kind));
}

void MachineDebugTarget::remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind)
{
    machine_.cpu().remove_watchpoint(core_watchpoint(addr, len, kind));
}

WatchHit MachineDebugTarget::watch_hit() const
{
    const Cpu::WatchAccess& access = machine_.cpu().watch_access();
    const Cpu::Watchpoint& w = access.watch;
    return {w.read && w.write ? WatchKind::Access
            : w.write         ? WatchKind::Write
                              : WatchKind::Read,
            access.addr};
}

MachineDebugTarget::MachineDebugTarget(Machine& machine) : machine_(machine)
{
    machine_.stop_on_faults(true);
}

MachineDebugTarget::~MachineDebugTarget()
{
    machine_.stop_on_faults(false);
}

TargetStop MachineDebugTarget::stop_since(size_t faults, RunStop stop) const
{
    // A new fault outranks the stop reason, and only the latest one decides what is reported.
    if (machine_.faults().size() > faults) {
        const Fault& f = machine_.faults().back();
        if (f.kind == Fault::Kind::UndefinedInstruction)
            return TargetStop::BadOpcode;
        return f.halts ? TargetStop::MemoryFault : TargetStop::Trap;
    }
    switch (stop) {
    case RunStop::Breakpoint:
        return TargetStop::Trap;
    case RunStop::Watchpoint:
        return TargetStop::Watchpoint;
    case RunStop::Halted:
        return TargetStop::MemoryFault;
    default:
        return TargetStop::Ran;
    }
}

TargetStop MachineDebugTarget::step()
{
    if (ended_)
        return TargetStop::Ended;
    const TargetStop stop = stop_since(machine_.faults().size(), machine_.step());
    // A step that completes normally is itself a stop for the debugger, so Ran never leaves here.
    return stop == TargetStop::Ran ? TargetStop::Trap : stop;
}

TargetStop MachineDebugTarget::run(uint64_t cycles)
{
    if (ended_)
        return TargetStop::Ended;
    const size_t faults = machine_.faults().size();
    const Cycle end = machine_.now() + cycles;
    RunStop stop;
    // A stop merely requested from inside the machine is not the debugger's concern, so the run
    // resumes. The end is fixed beforehand, so resuming never lengthens it.
    do
        stop = machine_.run_until(end);
    while (stop == RunStop::Requested && machine_.now() < end &&
           machine_.faults().size() == faults);
    return stop_since(faults, stop);
}

} // namespace sim
