// The GDB server's control of the core: breakpoints and watchpoints, continue and step,
// the stops it reports, and the ends of a debugging session (detach, kill).

#include <cstdio>
#include <utility>

#include "gdb/gdb_server.h"
#include "gdb/rsp.h"

namespace sim {
namespace {

std::string watch_stop_reply(const WatchHit& hit)
{
    static const char* const NAMES[] = {"watch", "rwatch", "awatch"};
    char reply[48];
    std::snprintf(reply, sizeof reply, "T05%s:%x;", NAMES[static_cast<int>(hit.kind)], hit.addr);
    return reply;
}

} // namespace

// "type,addr,kind": software (0) and hardware (1) breakpoints are the same PC check here;
// write (2), read (3) and access (4) watchpoints watch `kind` bytes from addr.
std::string GdbServer::breakpoint(std::string_view args, bool insert)
{
    std::string_view type, rest, addr_text, kind_text;
    uint32_t addr = 0, kind = 0;
    if (!rsp::split(args, ',', type, rest) || !rsp::split(rest, ',', addr_text, kind_text) ||
        !rsp::parse_hex32(addr_text, addr))
        return std::string(rsp::ERROR_ARGUMENTS);
    if (type == "0" || type == "1") {
        if (insert) {
            if (breakpoints_.insert(addr).second)
                target_.insert_breakpoint(addr);
        } else if (breakpoints_.erase(addr) != 0) {
            target_.remove_breakpoint(addr);
        }
        return "OK";
    }
    if (type != "2" && type != "3" && type != "4")
        return ""; // not supported
    // The kind may carry conditions after a ';', which are not supported: the length alone.
    kind_text = kind_text.substr(0, kind_text.find(';'));
    if (!rsp::parse_hex32(kind_text, kind) || kind == 0 || uint64_t{addr} + kind > uint64_t{UINT32_MAX})
        return std::string(rsp::ERROR_ARGUMENTS);
    const auto watch = std::make_tuple(addr, kind, static_cast<WatchKind>(type[0] - '2'));
    if (insert) {
        if (watchpoints_.count(watch) == 0) {
            if (!target_.insert_watchpoint(addr, kind, std::get<2>(watch)))
                return std::string(rsp::ERROR_MEMORY);
            watchpoints_.insert(watch);
        }
    } else if (watchpoints_.erase(watch) != 0) {
        target_.remove_watchpoint(addr, kind, std::get<2>(watch));
    }
    return "OK";
}

void GdbServer::resume(std::string_view args, bool single_step)
{
    if (pending_stop_ != TargetStop::Ran) { // where a monitor command's run stopped
        report_stop(std::exchange(pending_stop_, TargetStop::Ran));
        return;
    }
    if (!args.empty()) {
        uint32_t addr = 0;
        if (!rsp::parse_hex32(args, addr)) {
            send_packet(rsp::ERROR_ARGUMENTS);
            return;
        }
        target_.write_register(GDB_REGISTER_PC, addr);
    }
    if (single_step) {
        const TargetStop stop = target_.step();
        report_stop(stop == TargetStop::Ran ? TargetStop::Trap : stop);
        return;
    }
    halted_ = false;
}

void GdbServer::report_stop(TargetStop stop)
{
    halted_ = true;
    core_stopped_ = stop == TargetStop::MemoryFault;
    std::string reply;
    switch (stop) {
    case TargetStop::Ran:
    case TargetStop::Trap:
        last_signal_ = rsp::SIGNAL_TRAP;
        break;
    case TargetStop::Watchpoint:
        last_signal_ = rsp::SIGNAL_TRAP;
        last_watch_ = target_.watch_hit();
        reply = watch_stop_reply(last_watch_);
        break;
    case TargetStop::MemoryFault:
        last_signal_ = rsp::SIGNAL_SEGV;
        break;
    case TargetStop::BadOpcode:
        last_signal_ = rsp::SIGNAL_ILL;
        break;
    case TargetStop::Ended:
        if (client_ >= 0)
            send_packet("W00");
        close_client();
        return;
    }
    if (client_ < 0) {
        held_at_fault_ = true;
        message("GDB server: the core is held at the fault for GDB to look at (127.0.0.1:" +
                std::to_string(port_) + ")");
        return;
    }
    send_packet(reply.empty() ? rsp::signal_reply(last_signal_) : reply);
}

TargetStop GdbServer::run(uint64_t cycles)
{
    if (halted_)
        return TargetStop::Ran;
    const TargetStop stop = target_.run(cycles);
    // Without a debugger a breakpoint cannot be set; a fault halts the core so that one can
    // connect and look, and the owner reports it as well. A core already stopped at a fault
    // that a debugger has seen holds the board no more: the devices run on.
    if (stop == TargetStop::MemoryFault && core_stopped_ && client_ < 0)
        return stop;
    if (stop != TargetStop::Ran)
        report_stop(stop);
    else
        core_stopped_ = false;
    return stop;
}

TargetStop GdbServer::run_held(uint64_t cycles)
{
    const TargetStop stop = target_.run(cycles);
    if (stop != TargetStop::Ran && stop != TargetStop::Ended)
        pending_stop_ = stop;
    return stop;
}

std::string GdbServer::hold_reason() const
{
    if (!halted_)
        return "";
    if (client_ >= 0)
        return "the core is halted by GDB: continue it there";
    if (held_at_fault_)
        return "the core is held at a fault for GDB to look at (127.0.0.1:" +
               std::to_string(port_) + ")";
    return "the core waits for GDB to continue it (127.0.0.1:" + std::to_string(port_) + ")";
}

void GdbServer::detach()
{
    pending_stop_ = TargetStop::Ran;
    for (uint32_t addr : breakpoints_)
        target_.remove_breakpoint(addr);
    breakpoints_.clear();
    for (const auto& [addr, len, kind] : watchpoints_)
        target_.remove_watchpoint(addr, len, kind);
    watchpoints_.clear();
    const bool was_connected = client_ >= 0;
    close_client();
    halted_ = false;
    if (was_connected && core_stopped_)
        message("GDB server: the debugger left; the core stays stopped at its fault, which it "
                "cannot go on from (the devices run on; a reset starts it again)");
}

void GdbServer::kill()
{
    kill_requested_ = true;
    close_client();
}

} // namespace sim
