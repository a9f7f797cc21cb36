/*
 * Ties the core, the scheduler and the board into one machine on a single clock, the core's cycle
 * count. A run alternates between prepare_core(), which catches the devices up and enters a
 * pending interrupt, and the core, which executes up to the next device event. Register accesses
 * come back through bus_read() and bus_write(), which bring the devices to the current cycle first
 * and may shorten the stretch the core is on. Faults from the core, the watchdog and the
 * firmware's own handlers all pass through record().
 */
#include "machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/arm_decode.h"
#include "machine/bootrom.h"

namespace sim {

namespace {

// How far above sp a default handler's reporting routine keeps its return address.
constexpr uint32_t REPORT_FRAME_WORDS = 16;

} // namespace

Machine::Machine(double cycles_per_instruction)
    : cpu_(*this, cycles_per_instruction), fast_(std::make_unique<FastPaths>(cpu_))
{
    scheduler_.after_event = [this] {
        if (on_activity)
            on_activity(scheduler_.now());
    };
    board_ = std::make_unique<Board>(scheduler_, [this](uint32_t addr, uint32_t len) {
        return static_cast<const Cpu&>(cpu_).ram(addr, len);
    });
    // Makes the core return early without setting stop_requested_, so run_until() goes round again
    // and prepare_core() samples the new lines.
    board_->on_lines_changed = [this] { cpu_.stop(); };
    board_->on_watchdog_reset = [this] {
        record(Fault{Fault::Kind::Watchdog, "the watchdog reset the chip", cpu_.block_pc(), 0,
                     now(), cpu_.registers(), false});
        // Only marked here, because the board is still inside the call that reports it;
        // prepare_core() does the reset on its next pass.
        reset_pending_ = true;
        cpu_.stop();
    };
    board_->on_guest_error = [this](const std::string& message) {
        if (on_message)
            on_message("guest error at pc " + describe(cpu_.access_pc(last_access_)) + ": " +
                       message);
    };
    cpu_.on_fault = [this](const Fault& f) { record(f); };
    cpu_.load_rom(bootrom_image, bootrom_image_size);
    reset();
}

Machine::~Machine() = default;

void Machine::set_fast_paths(bool on)
{
    if (!on)
        fast_.reset();
    else if (!fast_)
        fast_ = std::make_unique<FastPaths>(cpu_);
}

void Machine::load(const Program& program, const std::vector<Picture>& pictures)
{
    check_layout(program, pictures);
    // Only the file's bytes of a segment are written below, so the rest up to its mem_size is zero
    // because of this.
    cpu_.clear_ram();
    for (const auto& s : program.segments)
        cpu_.write_memory(s.addr, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()));
    for (const auto& p : pictures)
        cpu_.write_memory(p.addr, p.bytes.data(), static_cast<uint32_t>(p.bytes.size()));
    cpu_.set_code_ranges(program.code);
    program_ = program;
    reset();
}

// faults_ is not cleared, so the list runs on across resets.
void Machine::reset()
{
    board_->reset();
    cpu_.reset();
    halted_ = false;
    reset_pending_ = false;
    stop_requested_ = false;
}

// The order matters: the devices catch up first, since their events can change the lines or mark a
// watchdog reset, and the reset comes before the halted test, since it clears halted_ and so
// restarts a core that a fault had stopped.
bool Machine::prepare_core()
{
    scheduler_.advance_to(now());
    if (reset_pending_)
        reset();
    if (halted_ || board_->cpu_idle())
        return false;
    // The FIQ goes first; the IRQ is tried when there is no FIQ or take_fiq() declines it.
    const bool irq = board_->irq(), fiq = board_->fiq();
    if (!(fiq && cpu_.take_fiq()) && irq)
        cpu_.take_irq();
    cpu_.set_lines(irq, fiq);
    return true;
}

RunStop Machine::run_until(Cycle t)
{
    if (on_activity)
        on_activity(now());
    run_end_ = t;
    // A stop requested between runs is dropped here.
    stop_requested_ = false;
    for (;;) {
        const bool can_run = prepare_core();
        // Events run by prepare_core() can request a stop too. Tested before the time, so a
        // request made just as t is reached still returns Requested.
        if (stop_requested_)
            return RunStop::Requested;
        if (now() >= t)
            return halted_ ? RunStop::Halted : RunStop::Time;
        // With t at 1000 and an event at 400 the core runs to 400, and the next pass runs the
        // event before going on.
        const Cycle next_event = std::min(t, scheduler_.next_event_time());
        if (!can_run) {
            // Halted or idle: nothing runs before the next event.
            cpu_.set_cycles(std::max(next_event, now()));
            continue;
        }
        // A null result can also mean that cpu_.stop() was called or the deadline came; the loop
        // then simply goes round again.
        if (const Fault* f = cpu_.run(next_event)) {
            halted_ = true;
            record(*f);
            return RunStop::Halted;
        }
        if (cpu_.at_breakpoint())
            return RunStop::Breakpoint;
        if (cpu_.at_watchpoint())
            return RunStop::Watchpoint;
    }
}

bool Machine::run_until(const std::function<bool()>& done, Cycle limit, Cycle every)
{
    while (!done()) {
        if (now() >= limit)
            return false;
        // The maximum keeps the time moving when every is 0, and the minimum trims the last slice:
        // at 950 with limit 1000 and every 100, it ends at 1000.
        const RunStop stop = run_until(std::min(limit, now() + std::max<Cycle>(every, 1)));
        // Time and Requested go back to the test of done(). A core that is already halted ends the
        // wait after one slice at most.
        if (stop == RunStop::Breakpoint || stop == RunStop::Watchpoint || stop == RunStop::Halted)
            return done();
    }
    return true;
}

void Machine::request_stop()
{
    // The flag ends the run; cpu_.stop() alone would only send run_until() round its loop.
    stop_requested_ = true;
    cpu_.stop();
}

RunStop Machine::step()
{
    if (on_activity)
        on_activity(now());
    stop_requested_ = false;
    run_end_ = now();
    // Compared after prepare_core(), which can move the PC by entering an interrupt or doing a
    // pending reset; either is the whole step.
    const uint32_t pc = cpu_.reg(15);
    if (!prepare_core()) {
        if (halted_)
            return RunStop::Halted;
        // Idle: the step lasts until the next event wakes the core.
        const Cycle next = scheduler_.next_event_time();
        // With no event scheduled the clock stays where it is.
        if (next != NEVER)
            cpu_.set_cycles(std::max(next, now()));
        scheduler_.advance_to(now());
        return RunStop::Time;
    }
    if (cpu_.reg(15) != pc)
        return RunStop::Time; // the step was the entry into an interrupt
    if (const Fault* f = cpu_.step()) {
        halted_ = true;
        record(*f);
        return RunStop::Halted;
    }
    scheduler_.advance_to(now());
    return cpu_.at_watchpoint() ? RunStop::Watchpoint : RunStop::Time;
}

bool Machine::bus_read(uint32_t addr, unsigned size, uint32_t& value)
{
    // Set before the board is called, because its guest-error callback finds the guilty PC from
    // this address.
    last_access_ = addr;
    scheduler_.advance_to(now());
    const bool ok = board_->read(addr, size, value);
    if (on_access)
        on_access(false, addr, value, size);
    if (on_activity)
        on_activity(now());
    cpu_.limit_deadline(std::min(run_end_, scheduler_.next_event_time()));
    return ok;
}

bool Machine::bus_write(uint32_t addr, uint32_t value, unsigned size)
{
    last_access_ = addr;
    scheduler_.advance_to(now());
    const bool ok = board_->write(addr, value, size);
    if (on_access)
        on_access(true, addr, value, size);
    if (on_activity)
        on_activity(now());
    // The access may have scheduled something sooner than the core's deadline: if it was to run to
    // 1000 and this write sets an event for 400, it must now return at 400.
    cpu_.limit_deadline(std::min(run_end_, scheduler_.next_event_time()));
    if (ok && addr == SEGMENTS_LATCH && (value & 0xff) == FATAL_SEGMENTS) {
        // The firmware's report of an exception or interrupt nobody serves: its message is
        // on the console, the mode in the registers.
        const uint32_t pc = cpu_.access_pc(addr);
        Registers regs = cpu_.registers();
        // default_handler() looks up the function from r[15], so it needs the PC of this very
        // store.
        regs.r[15] = pc;
        const Symbol* handler = default_handler(regs);
        const std::string what =
            (handler ? "the default handler " + function_name(handler->name) + " ran"
                     : std::string("a default handler was reached")) +
            ", 0x75 on the seven-segment display";
        Fault f{Fault::Kind::DefaultHandler, what, pc, addr, now(), regs, false};
        f.handler = handler ? handler->addr : 0;
        record(f);
    }
    return ok;
}

const Symbol* Machine::default_handler(const Registers& regs) const
{
    const Symbol* reporting = program_.symbol_at(regs.r[15]);
    if (!reporting)
        return nullptr;
    // Each word is tried as a return address. If the reporting routine starts at 0x0c101000 and
    // the word is 0x0c100204, the instruction at 0x0c100200 must be a call to 0x0c101000; the
    // function around it is then the handler. The scan ends early where the stack can't be read.
    for (uint32_t i = 0; i < REPORT_FRAME_WORDS; ++i) {
        uint32_t back = 0, call = 0;
        if (!cpu_.read_memory(regs.r[13] + 4 * i, &back, 4))
            break;
        const uint32_t at = back - 4;
        const Symbol* caller = program_.symbol_at(at);
        if (caller && cpu_.read_memory(at, &call, 4) && is_call(call) &&
            branch_target(call, at) == reporting->addr)
            return caller;
    }
    return reporting;
}

Cycle Machine::quiet_until(Cycle since)
{
    // The sooner of two bounds: an event at 900 and a visible change at 700 give 700.
    return std::min(scheduler_.next_event_time(), board_->next_visible_change(since));
}

Cycle Machine::quiet_until(Cycle since, std::span<const uint32_t> reads)
{
    return std::min(scheduler_.next_event_time(), board_->next_visible_change(since, reads));
}

Cycle Machine::quiet_until_count_leaves(Cycle since, uint32_t counted, uint32_t lo, uint32_t hi)
{
    return std::min(scheduler_.next_event_time(),
                    board_->next_visible_change_outside(since, counted, lo, hi));
}

std::string Machine::describe(uint32_t addr) const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", addr);
    const std::string where = program_.describe(addr);
    return where.empty() ? buf : std::string(buf) + " (" + where + ")";
}

void Machine::record(Fault fault)
{
    fault.what = "fault at pc " + describe(fault.pc) + ": " + fault.what;
    faults_.push_back(fault);
    if (stop_on_faults_)
        request_stop();
    // The reference is to the element in faults_, which a later fault can move, so a callback that
    // keeps the fault must copy it.
    if (on_fault)
        on_fault(faults_.back());
}

} // namespace sim
