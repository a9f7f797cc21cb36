// The fast paths of the core, as its Accelerator: an idle loop's time skipped to the next event
// (a LoopDetector), a hot loop that stores run on the host (a LoopRunner, with its counting and
// strided loops in closed form), and a long loop whose passes leave the machine as they found
// it skipped in whole periods (a RecurringState). Each gives the run the engine would give: the
// same time, count, registers, memory and stops.
//
// fast_paths.cpp: what happens at a loop head; fast_paths_recurrence.cpp: the watched block of
// a recurring state, the copy of the machine and its comparison.

#ifndef SIM_ACCEL_FAST_PATHS_H
#define SIM_ACCEL_FAST_PATHS_H

#include <array>
#include <cstdint>
#include <vector>

#include "accel/loop_detector.h"
#include "accel/loop_runner.h"
#include "accel/recurring_state.h"
#include "core/accelerator.h"
#include "core/cpu.h"
#include "core/zeroed_memory.h"

namespace sim {

class FastPaths : public Accelerator {
public:
    // Installs itself on the core, and takes itself off when destroyed.
    explicit FastPaths(Cpu& cpu);
    ~FastPaths() override;
    FastPaths(const FastPaths&) = delete;
    FastPaths& operator=(const FastPaths&) = delete;

    // Hot store loops run on the host (on by default; off, the engine runs them and idle
    // loops are still skipped: what a profiler needs, which sees every block).
    void set_host_loops(bool on) { host_loops_ = on; }
    bool host_loops() const { return host_loops_; }
    // Counting and strided loops done k passes at once by the loop runner (on by default).
    void set_closed_forms(bool on) { runner_.set_closed_forms(on); }

    void reset() override;
    void run_starting() override;
    void run_ended() override;
    Answer before_block(uint32_t addr, uint32_t size) override;
    Answer at_block(uint32_t addr, uint32_t size) override;
    Answer run_on_host() override;
    Answer compare() override;
    void window_read(uint32_t addr, uint32_t value) override
    {
        loops_.note_read(addr, value);
        recurring_.note_read(addr, value);
        // A read that changed a device (or an event run on the way): the pass is not idle. (A
        // recurring period sees it in what came from outside.)
        if (const uint64_t changes = cpu_.bus().changes(); changes != read_changes_) {
            read_changes_ = changes;
            loops_.note_change();
        }
    }
    void reached_out() override { ++reached_out_; }
    void host_wrote() override { ++host_writes_; }
    Counts counts() const override { return counts_; }

private:
    static constexpr uint32_t PAGE = Cpu::PAGE;

    // fast_paths.cpp
    Answer on_loop_head();
    // leaves_mode: an instruction of the pass may reach another mode's registers.
    bool pass_is_store_free(bool& leaves_mode) const;
    bool pass_is_breakpoint_free() const;
    // The pass just run, if the loop runner takes it: only the loop it holds when held_only
    // is set (a check that costs little at every pass through a loop head).
    bool host_takes_pass(bool held_only);
    LoopMemory memory() const;
    // The tick time may jump up to: the deadline, or the cycle `quiet` when sooner.
    uint64_t skip_limit(Cycle quiet) const;
    // The cycle before which nothing the idle pass just found can read changes.
    Cycle idle_quiet_until(Cycle since) const;
    // For an idle pass (registers at its head regs) that polls a count: the tick time may
    // jump up to while the count reads what keeps the pass as it is; 0 for any other pass.
    uint64_t count_poll_limit(const HeadRegisters& regs, Cycle since) const;
    // A skip of time and count: passes through the loop at addr, each as long as the one just
    // run; counted as an idle skip, and told, when it moves time.
    Answer skip(uint32_t addr, uint64_t passes, uint64_t pass_ticks, uint64_t pass_instructions);
    // fast_paths_recurrence.cpp. (A profiler sees every block. A breakpoint or watchpoint
    // leaves the watch on: a period that stops at one, or while which one is set, is not
    // repeated, and the periods skipped are the one compared, which stopped at none.)
    bool watches_recurrence() const { return !cpu_.profiled(); }
    // An arrival at the watched block (the engine's or the loop runner's): true for a verdict.
    bool recurrence_arrival(uint32_t addr, const HeadRegisters& regs, uint64_t ticks,
                            uint64_t instructions);
    // A verdict at the watched block, the core's time at its start.
    Answer answer_recurrence(uint64_t ticks, uint64_t instructions);
    // The RAM page as it reads, without backing it: zeros for a page touched_ (as last
    // asked) says the host never backed.
    const uint8_t* ram_page(size_t page) const;
    void copy_machine();
    bool machine_matches_copy();

    Cpu& cpu_;
    Counts counts_;
    uint64_t reached_out_ = 0; // register-window writes and exceptions
    uint64_t host_writes_ = 0;

    // The tight loop the core runs. What its state across runs rests on: the bus's changes
    // and the host's memory writes at the last run's start, the registers at its end.
    LoopDetector loops_;
    uint64_t seen_changes_ = 0;
    uint64_t read_changes_ = 0; // the bus's changes after the last read
    uint64_t seen_debug_events_ = 0;
    Registers left_;

    // The long loop whose passes may change nothing, the verdict the engine stopped for and
    // the copy of the machine a period is compared with.
    RecurringState recurring_;
    RecurringState::Verdict verdict_ = RecurringState::Verdict::None;
    ZeroedMemory ram_copy_;
    std::vector<uint8_t> copy_written_; // non-zero pages of the copy
    std::vector<uint8_t> touched_;      // the RAM pages the host backs, as last asked
    std::array<uint8_t, ISRAM_SIZE> isram_copy_{};
    BankedRegisters banked_copy_{};

    // The loop runner, and the engine's blocks for it to go on with.
    LoopRunner runner_;
    BlockSizes block_sizes_;
    bool host_loops_ = true;
};

} // namespace sim

#endif
