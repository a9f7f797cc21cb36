#include "gdb/machine_target.h"

namespace sim {

uint32_t MachineDebugTarget::read_register(int n)
{
    if (n == GDB_REGISTER_CPSR)
        return machine_.cpu().cpsr();
    if (n >= 0 && n < 16)
        return machine_.cpu().reg(n);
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
    return len <= UINT32_MAX && machine_.cpu().read_memory(addr, out, static_cast<uint32_t>(len));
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
    return stop == TargetStop::Ran ? TargetStop::Trap : stop;
}

TargetStop MachineDebugTarget::run(uint64_t cycles)
{
    if (ended_)
        return TargetStop::Ended;
    const size_t faults = machine_.faults().size();
    const Cycle end = machine_.now() + cycles;
    RunStop stop;
    do
        stop = machine_.run_until(end);
    while (stop == RunStop::Requested && machine_.now() < end &&
           machine_.faults().size() == faults);
    return stop_since(faults, stop);
}

} // namespace sim
