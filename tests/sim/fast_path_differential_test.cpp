// The fast paths against the engine on the whole board, with programs of the test's own
// (programs/probe_program.S) that each probe a condition a fast path rests on: run with the
// fast paths and without them, they leave the same registers of every mode, RAM, time,
// instruction count, serial output and faults; and so in a scenario case forked by the test
// runner.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/controller.h"
#include "machine/machine.h"
#include "observe/tracer.h"
#include "testing/case_runner.h"

namespace {

using sim::Cycle;

// The probe program, entering `probe` at its start.
sim::Program probe_program(const char* probe)
{
    sim::Program program = sim::Program::read(PROBE_PROGRAM);
    const sim::Symbol* entry = program.find("probe_entry");
    const sim::Symbol* label = program.find(probe);
    if (!entry || !label)
        throw std::runtime_error(std::string("the probe program has no ") + probe);
    for (auto& s : program.segments)
        if (entry->addr - s.addr + 4 <= s.bytes.size())
            std::memcpy(&s.bytes[entry->addr - s.addr], &label->addr, 4);
    return program;
}

constexpr uint32_t MODES[] = {sim::MODE_USR, sim::MODE_FIQ, sim::MODE_IRQ,
                              sim::MODE_SVC, sim::MODE_ABT, sim::MODE_UND};

// What a run leaves: every mode's registers, RAM, time and count, the serial output, the faults.
struct BoardState {
    std::vector<uint32_t> registers;
    std::vector<uint8_t> ram;
    Cycle cycles = 0;
    uint64_t instructions = 0;
    std::string console;
    std::vector<std::string> faults;

    BoardState(sim::Machine& machine, const std::string& serial)
        : ram(machine.cpu().ram(sim::RAM_BASE, sim::RAM_SIZE),
              machine.cpu().ram(sim::RAM_BASE, sim::RAM_SIZE) + sim::RAM_SIZE),
          cycles(machine.now()), instructions(machine.cpu().instructions()), console(serial)
    {
        sim::Cpu& cpu = machine.cpu();
        const uint32_t cpsr = cpu.cpsr();
        const sim::Registers now = cpu.registers();
        registers.assign(now.r.begin(), now.r.end());
        registers.push_back(cpsr);
        for (const uint32_t mode : MODES) {
            cpu.set_cpsr(mode | sim::CPSR_I | sim::CPSR_F);
            const sim::Registers banked = cpu.registers();
            registers.insert(registers.end(), banked.r.begin() + 8, banked.r.begin() + 15);
            registers.push_back(banked.spsr);
        }
        cpu.set_cpsr(cpsr);
        for (const sim::Fault& f : machine.faults())
            faults.push_back(f.what);
    }
    bool operator==(const BoardState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BoardState& s)
{
    out << "cycles " << s.cycles << ", instructions " << s.instructions << ", console \""
        << s.console << "\", " << s.faults.size() << " faults" << std::hex;
    for (size_t n = 0; n < s.registers.size(); ++n)
        out << (n % 8 ? " " : "\n  ") << s.registers[n];
    size_t differing = 0;
    for (uint8_t b : s.ram)
        differing += b != 0;
    return out << std::dec << "\n  " << differing << " non-zero bytes of RAM";
}

// A probe on a fresh board, with the fast paths or without them.
struct ProbeRun {
    ProbeRun(const char* probe, bool fast)
    {
        machine.set_fast_paths(fast);
        serial_out = machine.board().on_serial_out.add([this](uint8_t byte) { console += char(byte); });
        machine.load(probe_program(probe), {});
    }
    BoardState state() { return BoardState(machine, console); }
    uint32_t word(const char* name)
    {
        uint32_t v = 0;
        machine.cpu().read_memory(machine.program().find(name)->addr, &v, 4);
        return v;
    }

    sim::Machine machine;
    std::string console;
    sim::Subscription serial_out;
};

// The probe run in slices of virtual time (as a script's waits run it), each slice ending in
// the same state fast as exact.
struct SlicedProbe {
    const char* probe;
    std::vector<Cycle> slices;
    std::string serial_in = {}; // sent to UART0 after the first slice
};
const SlicedProbe kSlicedProbes[] = {
    // The ledger's skippable-looking periods tick RAM.
    {"ledger", {sim::cycles_from_ms(30), sim::cycles_from_ms(200)}},
    // A store-free pass steps registers the current mode's do not show.
    {"step_banked_sp", {sim::cycles_from_ms(3), sim::cycles_from_ms(7), sim::cycles_from_ms(40)}},
    {"step_spsr", {sim::cycles_from_ms(3), sim::cycles_from_ms(7), sim::cycles_from_ms(40)}},
    {"step_coprocessor", {sim::cycles_from_ms(1), sim::cycles_from_ms(5)}},
    // The passes of a strided loop done at once leave the flags of their last compare.
    {"strided_carry", {sim::cycles_from_ms(1)}},
    // A routine rewritten between its calls, beyond a store loop the runner takes, its run
    // stopped at many points.
    {"rewritten_routine", std::vector<Cycle>(100, 997)},
    // Reads that pop the receive FIFO: in a store-free loop, once a long period.
    {"rx_poll", {sim::cycles_from_us(500), sim::cycles_from_ms(2), sim::cycles_from_ms(50)},
     "aaaaaaaaaaaaaaZ"},
    {"rx_periods", {sim::cycles_from_us(500), sim::cycles_from_ms(40), sim::cycles_from_ms(200)},
     "aaaaaaaaaaaaaaZ"},
    // A weight ramp from a count: a wait while the count is above a register, then a new
    // weight logged whenever the count gives one, till the count runs out.
    {"count_ramp", {sim::cycles_from_ms(20), sim::cycles_from_ms(50), sim::cycles_from_ms(150)}},
};

TEST(FastPathDifferential, ProbesEndAsInTheEngineSliceBySlice)
{
    for (const SlicedProbe& p : kSlicedProbes) {
        SCOPED_TRACE(p.probe);
        ProbeRun fast(p.probe, true), exact(p.probe, false);
        std::string serial_in = p.serial_in;
        for (const Cycle length : p.slices) {
            for (ProbeRun* run : {&fast, &exact})
                run->machine.run_for(length);
            ASSERT_EQ(fast.state(), exact.state()) << "at " << fast.machine.now();
            const std::string bytes = std::exchange(serial_in, {});
            for (ProbeRun* run : {&fast, &exact})
                for (const char c : bytes)
                    run->machine.board().serial_in(static_cast<uint8_t>(c));
        }
    }
}

// The ledger counts its periods to the end in RAM, which no skip may leave out.
TEST(FastPathDifferential, ALedgerOfPeriodsEndsOnTime)
{
    ProbeRun exact("ledger", false);
    exact.machine.run_for(sim::cycles_from_ms(200));
    EXPECT_EQ(exact.console, "done\n");
    EXPECT_EQ(exact.word("ledger_count"), 400u);
}

// Both runs on, slice by slice, in the same state after each slice.
::testing::AssertionResult same_slice_by_slice(ProbeRun& fast, ProbeRun& exact,
                                               std::initializer_list<Cycle> lengths)
{
    for (const Cycle length : lengths) {
        for (ProbeRun* run : {&fast, &exact})
            run->machine.run_for(length);
        if (!(fast.state() == exact.state()))
            return ::testing::AssertionFailure()
                   << "at " << fast.machine.now() << ": " << fast.state() << "\n  vs exact "
                   << exact.state();
    }
    return ::testing::AssertionSuccess();
}

// The pen put down (true) or lifted at these milliseconds of virtual time, on both runs.
void touch_panel_at(ProbeRun& fast, ProbeRun& exact,
                    std::initializer_list<std::pair<int, bool>> touches)
{
    for (ProbeRun* run : {&fast, &exact}) {
        sim::Board& board = run->machine.board();
        for (const auto& [ms, down] : touches)
            run->machine.scheduler().at(sim::cycles_from_ms(ms), [&board, down = down] {
                down ? board.touch(160, 200) : board.release_touch();
            });
    }
}

// The fruit menu's wait: a time-out's count polled till it runs out, again and again, and
// touches that come and go in the middle of a wait (events of the board's clock, within a
// run). Slice by slice as in the engine, which the fast paths follow with a few passes a
// wait, not a few for every step of the count.
TEST(FastPathDifferential, ACountPolledTillItsTimeOutEndsAsInTheEngine)
{
    ProbeRun fast("count_timeout", true), exact("count_timeout", false);
    touch_panel_at(fast, exact, {{120, true}, {420, false}, {1630, true}, {1790, false}});
    ASSERT_TRUE(same_slice_by_slice(
        fast, exact,
        {sim::cycles_from_ms(300), sim::cycles_from_ms(900), sim::cycles_from_ms(1300)}));
    EXPECT_EQ(fast.word("touches"), 2u);
    EXPECT_GE(fast.word("timeouts"), 3u);
    const sim::Cpu& cpu = fast.machine.cpu();
    EXPECT_LT(cpu.instructions() - cpu.idle_instructions(), 200'000u);
}

// A wait on the pen line while a timer counts that it never reads: skipped from the touch to
// the release and on, as the engine runs it, not only to the count's next step.
TEST(FastPathDifferential, AWaitSkipsPastACountItDoesNotRead)
{
    ProbeRun fast("unread_count", true), exact("unread_count", false);
    touch_panel_at(fast, exact, {{300, true}, {500, false}});
    ASSERT_TRUE(same_slice_by_slice(
        fast, exact,
        {sim::cycles_from_ms(250), sim::cycles_from_ms(400), sim::cycles_from_ms(600)}));
    EXPECT_EQ(fast.word("touches"), 1u);
    EXPECT_LT(fast.machine.cpu().idle_skips(), 100u); // the count steps every 64 us
}

// A routine called again and again with the same arguments (a character drawn at the same
// place): done at once from a record of an earlier call while what it reads is as it was, run
// when the glyph or the canvas changed or an interrupt falls due in its middle. The caller's
// registers that the routine only saves and restores, or writes before it reads, change at
// every call and are handed back as they came; one it uses tells the calls apart. Slices of
// every length, some ending in the middle of calls.
TEST(FastPathDifferential, RepeatedCallsEndAsInTheEngine)
{
    ProbeRun fast("repeated_calls", true), exact("repeated_calls", false);
    ASSERT_TRUE(
        same_slice_by_slice(fast, exact,
                            {Cycle(997), Cycle(20'011), Cycle(333'333), sim::cycles_from_ms(40),
                             sim::cycles_from_ms(100), sim::cycles_from_ms(300)}));
    const sim::Cpu& cpu = fast.machine.cpu();
    uint32_t calls = 0;
    ASSERT_TRUE(cpu.read_memory(0x0c401204, &calls, 4));
    EXPECT_GT(calls, 1000u);
    EXPECT_GT(cpu.fast_loop_calls(), calls / 2);
    EXPECT_LT(cpu.fast_loop_calls(), calls); // a few are run: recorded, changed, interrupted
}

// The ARM7TDMI has no coprocessor: an MRC or MCR is an undefined instruction, taken through
// its vector, whether the block starts with it or not.
TEST(FastPathDifferential, ACoprocessorAccessIsAnUndefinedInstruction)
{
    ProbeRun run("step_coprocessor", false);
    run.machine.run_for(sim::cycles_from_ms(1));
    const uint32_t loop = run.machine.program().find("step_coprocessor")->addr + 4 * 4;
    ASSERT_GE(run.machine.faults().size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(run.machine.faults()[k].kind, sim::Fault::Kind::UndefinedInstruction);
        EXPECT_EQ(run.machine.faults()[k].pc, loop + 8 * k) << "the MRC, then the MCR";
    }
    EXPECT_GT(run.word("undefined_count"), 100u);
}

// Timer interrupts into a long block: with a breakpoint inside the block, hit and left at every
// pass, or with bursts of single steps now and then (as GDB and the monitor's `step` do), each
// interrupt is taken at the same instruction as in a run that never stops.
TEST(FastPathDifferential, BreakpointsAndStepsTakeInterruptsWhereARunDoes)
{
    const Cycle end = sim::cycles_from_ms(5);
    ProbeRun plain("timer_marks", true);
    plain.machine.run_until(end);
    ASSERT_GT(plain.word("mark_count"), 100u);

    ProbeRun stopped("timer_marks", true);
    stopped.machine.insert_breakpoint(stopped.machine.program().find("timer_block")->addr + 5 * 4);
    unsigned hits = 0;
    while (stopped.machine.run_until(end) == sim::RunStop::Breakpoint)
        ++hits;
    EXPECT_GT(hits, 1000u);
    EXPECT_EQ(stopped.state(), plain.state());

    ProbeRun stepped("timer_marks", true);
    for (Cycle t = 7919; t < end; t += 7919) {
        stepped.machine.run_until(t);
        for (int k = 0; k < 9; ++k)
            stepped.machine.step();
    }
    stepped.machine.run_until(end);
    EXPECT_EQ(stepped.state(), plain.state());
}

// Breakpoints around a long wait whose periods are skipped: one set from the start on the code
// after the wait, and one set in the middle of the wait on the code each period runs. Each
// stops the run where the engine stops it, and the periods before the first are skipped with
// a breakpoint set.
TEST(FastPathDifferential, BreakpointsStopWhereTheEngineDoesAroundSkippedPeriods)
{
    ProbeRun fast("wait_interrupt", true), exact("wait_interrupt", false);
    const sim::Program& program = fast.machine.program();
    const uint32_t after = program.find("waited_on")->addr, inside = program.find("wait_read")->addr;
    const auto run_all = [&](Cycle until, sim::RunStop stop) {
        for (ProbeRun* run : {&fast, &exact})
            EXPECT_EQ(run->machine.run_until(until), stop);
        EXPECT_EQ(fast.state(), exact.state());
    };
    for (ProbeRun* run : {&fast, &exact})
        run->machine.insert_breakpoint(after);
    run_all(sim::cycles_from_ms(50), sim::RunStop::Time);
    const uint64_t skipped = fast.machine.cpu().idle_instructions();
    EXPECT_GT(skipped, 0u);

    for (ProbeRun* run : {&fast, &exact})
        run->machine.insert_breakpoint(inside);
    run_all(sim::cycles_from_ms(300), sim::RunStop::Breakpoint);
    EXPECT_EQ(fast.machine.cpu().reg(15), inside);
    for (ProbeRun* run : {&fast, &exact})
        run->machine.remove_breakpoint(inside);

    run_all(sim::cycles_from_ms(300), sim::RunStop::Breakpoint);
    EXPECT_EQ(fast.machine.cpu().reg(15), after);
    EXPECT_GT(fast.machine.cpu().idle_instructions(), skipped);
}

// A breakpoint on a routine the loop runner goes on to beyond a store loop, set while it does:
// the run stops there at the next call, as in the engine, and at every call after, while the
// runner still runs the store loop.
TEST(FastPathDifferential, ABreakpointBeyondAHostLoopStopsAtEveryCall)
{
    ProbeRun fast("store_and_call", true), exact("store_and_call", false);
    const sim::Cpu& cpu = fast.machine.cpu();
    for (ProbeRun* run : {&fast, &exact})
        EXPECT_EQ(run->machine.run_for(sim::cycles_from_ms(5)), sim::RunStop::Time);
    EXPECT_GT(cpu.fast_loop_blocks_beyond(), 0u);
    const uint64_t on_host = cpu.fast_loop_instructions();
    for (ProbeRun* run : {&fast, &exact})
        run->machine.insert_breakpoint(fast.machine.program().find("called")->addr);
    for (int stop = 0; stop < 100; ++stop) {
        for (ProbeRun* run : {&fast, &exact})
            ASSERT_EQ(run->machine.run_for(sim::cycles_from_ms(5)), sim::RunStop::Breakpoint);
        ASSERT_EQ(fast.machine.now(), exact.machine.now()) << "stop " << stop;
    }
    EXPECT_EQ(fast.state(), exact.state());
    EXPECT_GT(cpu.fast_loop_instructions(), on_host);
}

// A watchpoint on the word two waits read, a tight loop's and then a long period's, for writes:
// their passes are skipped and the run stops after each of the interrupt handler's writes. For
// reads, set over a stretch of each wait: the run stops at every pass there, which none skips.
// Each stop is where the engine makes it.
TEST(FastPathDifferential, WatchpointsStopWhereTheEngineDoesAroundSkippedPasses)
{
    ProbeRun fast("traced_waits", true), exact("traced_waits", false);
    const uint32_t waited = fast.machine.program().find("waited")->addr;
    const sim::Cpu::Watchpoint writes{waited, 4, false, true}, reads{waited, 4, true, false};
    const auto watch = [&](const sim::Cpu::Watchpoint& on, const sim::Cpu::Watchpoint& off) {
        for (ProbeRun* run : {&fast, &exact}) {
            run->machine.cpu().remove_watchpoint(off);
            ASSERT_TRUE(run->machine.cpu().insert_watchpoint(on));
        }
    };
    const auto stop = [&](int times) {
        for (int k = 0; k < times; ++k) {
            for (ProbeRun* run : {&fast, &exact})
                ASSERT_EQ(run->machine.run_until(sim::cycles_from_ms(100)),
                          sim::RunStop::Watchpoint);
            ASSERT_EQ(fast.machine.now(), exact.machine.now()) << "stop " << k;
        }
        EXPECT_EQ(fast.state(), exact.state());
    };
    const sim::Cpu& cpu = fast.machine.cpu();
    for (const char* wait : {"tight", "period"}) {
        SCOPED_TRACE(wait);
        watch(reads, writes);
        const uint64_t skipped = cpu.idle_instructions();
        stop(1000);
        EXPECT_EQ(cpu.idle_instructions(), skipped);
        watch(writes, reads);
        stop(1);
        EXPECT_GT(cpu.idle_instructions(), skipped);
    }
}

// A trace of irq, exceptions and mmio over waits whose passes are skipped, a tight loop's and a
// long period's: the fast run's records are the exact run's, to the time, with a skip record
// for each run of passes skipped (here a pass reads one register: its record, again).
TEST(FastPathDifferential, ATraceHoldsTheEngineRecordsWithSkippedPassesSummarised)
{
    sim::TraceOptions options;
    std::string error;
    ASSERT_TRUE(sim::TraceOptions::parse("irq,exceptions,mmio", options, error)) << error;
    const auto trace = [&](ProbeRun& run) {
        char* text = nullptr;
        size_t size = 0;
        std::FILE* file = open_memstream(&text, &size);
        {
            sim::Tracer tracer(run.machine, options, file);
            run.machine.run_for(sim::cycles_from_ms(100));
        }
        std::fclose(file);
        std::vector<std::string> lines;
        std::istringstream in(std::string(text, size));
        free(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    ProbeRun fast_run("traced_waits", true), exact_run("traced_waits", false);
    const std::vector<std::string> fast = trace(fast_run), exact = trace(exact_run);
    EXPECT_EQ(fast_run.console, "done\n");

    // The fast trace with each skip written out as its passes; the time of the records it
    // has of its own, the rest without their time (the first 13 characters).
    std::vector<std::string> expanded;
    std::set<uint32_t> skipped_at;
    for (const std::string& line : fast) {
        unsigned long long passes = 0;
        uint32_t at = 0;
        if (std::sscanf(line.c_str(), "%*f skip %llu passes of %*u instructions at 0x%x", &passes,
                        &at) == 2) {
            ASSERT_FALSE(expanded.empty());
            const std::string pass = expanded.back().substr(13);
            expanded.insert(expanded.end(), passes, pass);
            skipped_at.insert(at);
        } else {
            expanded.push_back(line);
        }
    }
    ASSERT_EQ(expanded.size(), exact.size());
    for (size_t k = 0; k < exact.size(); ++k) {
        const std::string& want = expanded[k].size() == exact[k].size() ? exact[k] : exact[k].substr(13);
        ASSERT_EQ(expanded[k], want) << "record " << k;
    }
    const sim::Program& program = fast_run.machine.program();
    EXPECT_TRUE(skipped_at.count(program.find("tight_wait")->addr));
    EXPECT_TRUE(std::any_of(skipped_at.begin(), skipped_at.end(), [&](uint32_t at) {
        return at >= program.find("period_wait")->addr && at < program.find("period_wait_end")->addr;
    }));
}

// An idle wait split over two runs (`wait 990`, `wait 510`) is skipped whole: the next change
// is reckoned from the loop's reads, not from the devices' clock, which stands still while the
// loop reads nothing.
TEST(FastPathDifferential, AnIdleWaitIsSkippedWholeRunAfterRun)
{
    ProbeRun run("wait_forever", true);
    run.machine.run_for(sim::cycles_from_ms(990));
    run.machine.run_for(sim::cycles_from_ms(510));
    const sim::Cpu& cpu = run.machine.cpu();
    // Each event of the board (a count, a tick) costs a few passes; half a second in the
    // engine would be some 5 million.
    EXPECT_LT(cpu.instructions() - cpu.idle_instructions(), 500'000u);
    EXPECT_GE(run.machine.now(), sim::cycles_from_ms(1500));
}

// A scenario file whose cases count the ledger's periods to the end, one of them saving the
// board, running on and loading it back in the middle: every case ends at the same virtual
// time as on an exact board of this process, whichever case it is and however many run at
// once (a case forked from the runner reads its own process's page map).
TEST(FastPathDifferential, ForkedScenarioCasesSeeTheirOwnMemory)
{
    char dir[] = "/tmp/fast_path_differential_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string state = std::string(dir) + "/middle.state";
    std::istringstream text("setup\n  wait 5\nend\n"
                            "case \"first\"\n  wait-console \"done\" 1000\nend\n"
                            "case \"saved and loaded\"\n  wait 20\n  save-state " +
                            state + "\n  wait 20\n  load-state " + state +
                            "\n  wait-console \"done\" 1000\n  expect-no-console \"dirty\"\n"
                            "end\n"
                            "case \"last\"\n  wait-console \"done\" 1000\nend\n");
    const std::vector<sim::Scenario> scenarios{sim::parse_scenario(text, "ledger.scenario")};
    sim::BoardImage image;
    image.program = probe_program("ledger");

    std::vector<double> seconds; // each case on an exact board of this process
    for (const sim::ScenarioCase& c : scenarios[0].cases) {
        sim::Machine exact;
        exact.set_fast_paths(false);
        image.power_on(exact);
        sim::Controller control(exact);
        std::ostringstream answers;
        control.run_script(scenarios[0].setup, "setup", answers);
        const Cycle start = exact.now();
        control.run_script(c.commands, c.name, answers);
        seconds.push_back(static_cast<double>(exact.now() - start) / sim::MCLK_HZ);
    }
    for (const unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(jobs);
        sim::CaseRunOptions options;
        options.jobs = jobs;
        const auto results = sim::run_cases(image, scenarios, options, [](auto&) {});
        ASSERT_EQ(results.size(), 3u);
        for (size_t k = 0; k < results.size(); ++k) {
            SCOPED_TRACE(results[k].name);
            EXPECT_TRUE(results[k].passed) << results[k].message;
            EXPECT_NEAR(results[k].virtual_seconds, seconds[k], 1e-6);
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
