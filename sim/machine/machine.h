// The virtual S3CEV40: the core, the board's devices behind the register window, the boot
// ROM, virtual time and the faults of a run. It runs in steps of virtual time, so that a
// front-end (a script, the monitor, a window, a debugger) can look and act between them.

#ifndef SIM_MACHINE_MACHINE_H
#define SIM_MACHINE_MACHINE_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accel/fast_paths.h"
#include "board/board.h"
#include "core/cpu.h"
#include "core/scheduler.h"
#include "machine/loader.h"
#include "machine/snapshot.h"

namespace sim {

constexpr uint32_t SEGMENTS_LATCH = 0x02140000;
constexpr uint8_t FATAL_SEGMENTS = 0x75; // what the firmware's default handlers show

// Why a run came back.
enum class RunStop {
    Time,       // the time asked for has passed
    Requested,  // request_stop() was called
    Breakpoint, // the PC is at a breakpoint, its instruction not yet executed
    Watchpoint, // an instruction accessed a watched range; the PC is at the next one
    Halted,     // a fault stopped the core (the devices run on)
};

class Machine : private CpuBus {
public:
    explicit Machine(double cycles_per_instruction = DEFAULT_CYCLES_PER_INSTRUCTION);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Clears RAM, places the program and the pictures (checked first: LoadError leaves the
    // machine as it was) and resets the chip.
    void load(const Program& program, const std::vector<Picture>& pictures);
    // The chip's reset: the core and every register; RAM and host inputs are kept, so the
    // boot ROM enters the loaded program again.
    void reset();

    Cycle now() const { return cpu_.cycles(); }
    // Runs the core and the devices until virtual time t, or until a stop.
    RunStop run_until(Cycle t);
    RunStop run_for(Cycle duration) { return run_until(now() + duration); }
    // Runs until done() holds or the time reaches limit. done() is checked at least every
    // `every` cycles and after each request_stop() (an output callback can call it to have a
    // condition looked at at once). true if done() held; a breakpoint or a halt ends it too.
    bool run_until(const std::function<bool()>& done, Cycle limit, Cycle every = cycles_from_ms(1));
    // From a callback during a run: end the run at the next instruction block.
    void request_stop();
    // One instruction, or the entry into an interrupt that is due (which counts as one).
    RunStop step();

    // With on set, every fault, even one the core goes on from, ends the run (Requested).
    void stop_on_faults(bool on) { stop_on_faults_ = on; }
    void insert_breakpoint(uint32_t addr) { cpu_.insert_breakpoint(addr); }
    void remove_breakpoint(uint32_t addr) { cpu_.remove_breakpoint(addr); }

    // A fault stopped the core (the devices run on).
    bool halted() const { return halted_; }
    const std::vector<Fault>& faults() const { return faults_; }
    // Every fault, as it happens.
    std::function<void(const Fault&)> on_fault;
    // Guest errors the devices report, with the PC.
    std::function<void(const std::string&)> on_message;
    // Whenever what the board's lines show may have changed, at the time it changed: after
    // every register-window access and every device event, and where a run or step starts
    // (the host's inputs come between runs). For a logic analyser; unset, it costs nothing.
    std::function<void(Cycle when)> on_activity;
    // Every register-window access, after it is made (a read's value as read): for a trace.
    std::function<void(bool write, uint32_t addr, uint32_t value, unsigned size)> on_access;

    // The whole board as a state file's bytes (core/snapshot.h), taken between runs.
    std::vector<uint8_t> save_state() const;
    // Goes on from a state file's bytes instead of from where it stands. A state of another
    // program, another format or cycles per instruction, truncated or corrupted is refused
    // with a StateError, the machine left as it was.
    void load_state(const std::vector<uint8_t>& file);
    // The same for a state already unpacked (its header checked).
    void load_state(const StateFile& state);

    Board& board() { return *board_; }
    const Board& board() const { return *board_; }
    Cpu& cpu() { return cpu_; }
    const Cpu& cpu() const { return cpu_; }
    // The core's fast paths (on from the start); off, the engine runs every instruction (the
    // same run, slower). nullptr while off.
    void set_fast_paths(bool on);
    FastPaths* fast_paths() { return fast_.get(); }
    Scheduler& scheduler() { return scheduler_; }
    const Program& program() const { return program_; }
    // "0x0c100abc (main+0x1c)" for reports.
    std::string describe(uint32_t addr) const;

private:
    bool bus_read(uint32_t addr, unsigned size, uint32_t& value) override;
    bool bus_write(uint32_t addr, uint32_t value, unsigned size) override;
    Cycle quiet_until(Cycle since) override;
    Cycle quiet_until(Cycle since, std::span<const uint32_t> reads) override;
    bool counts_by_itself(uint32_t addr) override { return board_->counts_by_itself(addr); }
    Cycle quiet_until_count_leaves(Cycle since, uint32_t counted, uint32_t lo,
                                   uint32_t hi) override;
    uint64_t changes() override
    {
        return scheduler_.events_run() + board_->inputs() + board_->read_effects();
    }
    // Runs the events that are due and takes a pending interrupt; false while the core
    // cannot run (halted or idle).
    bool prepare_core();
    void record(Fault fault);
    // The default handler that showed the fatal code, regs as they were then. The firmware's
    // handlers each call one reporting routine (the function the pc is in), so the handler is
    // its caller: the first word its frame holds above sp that returns just after a BL to that
    // routine. Without one, the function the pc is in reported by itself; nullptr outside any.
    const Symbol* default_handler(const Registers& regs) const;
    // Its own flags, the core with all memory, the scheduler and every device: one walk that
    // saves and loads them (machine_state.cpp), and the parts as bytes, and back (without the
    // memory images: a copy to go back to).
    void state(StateIo& io);
    std::vector<uint8_t> state_parts(bool with_memory) const;
    void restore_parts(const std::vector<uint8_t>& payload, bool with_memory);
    // Throws StateError when the restored times do not agree (saved_at: the header's).
    void check_times(Cycle saved_at) const;

    Scheduler scheduler_;
    Cpu cpu_;
    std::unique_ptr<FastPaths> fast_;
    std::unique_ptr<Board> board_;
    Program program_;
    std::vector<Fault> faults_;
    Cycle run_end_ = 0;
    uint32_t last_access_ = 0; // the register-window address of the latest access
    bool halted_ = false;
    bool reset_pending_ = false;
    bool stop_requested_ = false;
    bool stop_on_faults_ = false;
};

} // namespace sim

#endif
