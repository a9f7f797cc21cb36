// The core on its own: the boot ROM, exception entry, idle skips and fault reports, with a
// small stand-in for the register window and test programs of our own.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "accel/fast_paths.h"
#include "control/screen_text.h"
#include "core/cpu.h"
#include "gdb/machine_target.h"
#include "machine/bootrom.h"
#include "machine/loader.h"
#include "machine/machine.h"

namespace {

using sim::Cycle;

constexpr uint32_t INTCON = 0x01e00000, I_ISPR = 0x01e00020, I_ISPC = 0x01e00024;
constexpr uint32_t TEST_RAISE = 0x01e00100, TEST_DONE = 0x01e00104, TEST_STATUS = 0x01e00108,
                   TEST_TICKS = 0x01e0010c;

// An interrupt controller reduced to vectored mode and I_ISPR / I_ISPC, and four test registers:
// raise a source, report the end, a status word that turns 1 at a set cycle, and a count of
// ticks of a set length (when one is set).
class TestWindow : public sim::CpuBus {
public:
    sim::Cpu* cpu = nullptr;
    uint32_t pending = 0;
    bool done = false;
    Cycle done_at = 0;
    Cycle status_at = sim::NEVER;
    Cycle tick = 0;
    bool host_status = false; // set by the host between runs, as a board input is

    bool bus_read(uint32_t addr, unsigned, uint32_t& value) override
    {
        switch (addr) {
        case INTCON:
            value = 0x1;
            return true; // vectored, IRQ on
        case I_ISPR:
            value = pending;
            return true;
        case TEST_STATUS:
            value = host_status || cpu->cycles() >= status_at;
            return true;
        case TEST_TICKS:
            value = tick ? static_cast<uint32_t>(cpu->cycles() / tick) : 0;
            return true;
        default:
            return false;
        }
    }
    bool bus_write(uint32_t addr, uint32_t value, unsigned) override
    {
        switch (addr) {
        case I_ISPC:
            pending &= ~value;
            return true;
        case TEST_RAISE:
            pending |= 1u << value;
            cpu->stop();
            return true;
        case TEST_DONE:
            done = true;
            done_at = cpu->cycles();
            cpu->stop();
            return true;
        default:
            return false;
        }
    }
    Cycle quiet_until(Cycle since) override
    {
        return tick ? std::min(status_at, (since / tick + 1) * tick) : status_at;
    }
    // The host's only input is the status it sets.
    uint64_t changes() override { return host_status ? 1 : 0; }
};

class CoreRig {
public:
    explicit CoreRig(const char* path, double cpi = sim::DEFAULT_CYCLES_PER_INSTRUCTION)
        : cpu(window, cpi), program(sim::Program::read(path))
    {
        window.cpu = &cpu;
        cpu.load_rom(bootrom_image, bootrom_image_size);
        for (const auto& s : program.segments)
            cpu.write_memory(s.addr, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()));
        cpu.set_code_ranges(program.code);
        cpu.on_fault = [this](const sim::Fault& f) { faults.push_back(f); };
    }

    // Runs as the machine does: a pending interrupt is taken between steps.
    const sim::Fault* run(Cycle until)
    {
        while (cpu.cycles() < until && !window.done) {
            const bool irq = window.pending != 0;
            if (irq)
                cpu.take_irq();
            cpu.set_lines(irq, false);
            if (const sim::Fault* f = cpu.run(until))
                return f;
        }
        return nullptr;
    }

    void start_at(const char* label)
    {
        cpu.set_cpsr(sim::MODE_SVC | sim::CPSR_I | sim::CPSR_F);
        cpu.set_reg(15, address(label));
    }
    uint32_t address(const char* name) const
    {
        const sim::Symbol* s = program.find(name);
        EXPECT_NE(s, nullptr) << name;
        return s ? s->addr : 0;
    }
    uint32_t word(const char* name) const
    {
        uint32_t v = 0;
        cpu.read_memory(address(name), &v, 4);
        return v;
    }

    TestWindow window;
    sim::Cpu cpu;
    sim::FastPaths accel{cpu};
    sim::Program program;
    std::vector<sim::Fault> faults;
};

constexpr uint32_t IRQ_STACK_TOP = 0x0c7ffc00, SVC_STACK_TOP = 0x0c7fec00;

TEST(BootTest, TakesAnInterruptInIrqModeOnItsOwnStackAndReturns)
{
    CoreRig rig(BOOT_PROGRAM);
    ASSERT_EQ(rig.run(sim::cycles_from_ms(100)), nullptr);
    ASSERT_TRUE(rig.window.done);

    EXPECT_EQ(rig.word("irq_count"), 1u);
    EXPECT_EQ(rig.word("irq_cpsr") & 0xff, sim::MODE_IRQ | sim::CPSR_I | sim::CPSR_F);
    EXPECT_EQ(rig.word("irq_spsr") & 0xff, sim::MODE_SVC | sim::CPSR_F); // interrupted: IRQ on
    const uint32_t irq_sp = rig.word("irq_sp");
    EXPECT_LT(irq_sp, IRQ_STACK_TOP);
    EXPECT_GT(irq_sp, IRQ_STACK_TOP - 0x1000);
    EXPECT_EQ(rig.word("irq_r4"), 0x4444u);
    EXPECT_EQ(rig.window.pending, 0u) << "the handler acknowledged its source";

    const uint32_t svc_sp = rig.word("svc_sp_before");
    EXPECT_LT(svc_sp, SVC_STACK_TOP);
    EXPECT_GT(svc_sp, SVC_STACK_TOP - 0x1000);
    EXPECT_EQ(rig.word("svc_sp_after"), svc_sp);
}

TEST(BootTest, UndefinedInstructionGoesThroughItsSlotAndIsReported)
{
    CoreRig rig(BOOT_PROGRAM);
    ASSERT_EQ(rig.run(sim::cycles_from_ms(100)), nullptr);
    ASSERT_TRUE(rig.window.done);

    ASSERT_EQ(rig.faults.size(), 1u);
    const sim::Fault& f = rig.faults[0];
    EXPECT_EQ(f.kind, sim::Fault::Kind::UndefinedInstruction);
    EXPECT_FALSE(f.halts);
    EXPECT_NE(f.what.find("0xe7f000f0"), std::string::npos) << f.what;
    EXPECT_EQ(rig.word("undef_count"), 1u);
    EXPECT_EQ(rig.word("undef_cpsr") & 0xff, sim::MODE_UND | sim::CPSR_I | sim::CPSR_F);
    EXPECT_EQ(rig.word("undef_return"), f.pc + 4) << "lr_und is the next instruction";
}

struct FaultCase {
    const char* label;
    sim::Fault::Kind kind;
    uint32_t addr;
    int pc_offset; // from the label; -1: the faulting address itself
};

constexpr FaultCase kFaults[] = {
    {"read_unmapped", sim::Fault::Kind::UnmappedAccess, 0x00400000, 4},
    {"write_rom", sim::Fault::Kind::RomWrite, 0x00000100, 4},
    {"jump_nowhere", sim::Fault::Kind::BadFetch, 0x20000000, -1},
    {"silent_register", sim::Fault::Kind::UnmappedAccess, 0x01e00200, 4},
    {"past_internal_sram", sim::Fault::Kind::UnmappedAccess, 0x10000200, 4},
};

TEST(CoreFaults, HaltTheCoreWithPcAddressAndRegisters)
{
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.label);
        CoreRig rig(FAULT_PROGRAM);
        rig.start_at(c.label);
        const sim::Fault* f = rig.run(sim::cycles_from_ms(1));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->kind, c.kind);
        EXPECT_TRUE(f->halts);
        EXPECT_EQ(f->addr, c.addr);
        EXPECT_EQ(f->pc, c.pc_offset < 0 ? c.addr : rig.address(c.label) + c.pc_offset);
        const std::string report = f->report();
        EXPECT_NE(report.find("r12"), std::string::npos) << report;
        EXPECT_NE(report.find("cpsr 000000d3"), std::string::npos) << report;
    }
}

TEST(CoreTime, PollingLoopSkipsToTheChangeItWaitsFor)
{
    CoreRig rig(FAULT_PROGRAM);
    rig.window.status_at = 50'000'000;
    rig.start_at("poll_status");
    ASSERT_EQ(rig.run(100'000'000), nullptr);
    ASSERT_TRUE(rig.window.done);
    EXPECT_GE(rig.window.done_at, 50'000'000u);
    EXPECT_LT(rig.window.done_at, 50'001'000u);
    EXPECT_LT(rig.cpu.instructions() - rig.cpu.idle_instructions(), 1000u);
    EXPECT_GE(rig.cpu.idle_skips(), 1u);
}

// A print loop that stores a character, then waits for the next tick through the same head (as
// one waits for room in a FIFO): every wait is skipped within a few passes, however many
// characters came before.
TEST(CoreTime, EachWaitBetweenStoresThroughTheSameHeadIsSkipped)
{
    CoreRig rig(FAULT_PROGRAM);
    rig.window.tick = 10'000;
    rig.start_at("print_with_waits");
    ASSERT_EQ(rig.run(100'000'000), nullptr);
    ASSERT_TRUE(rig.window.done);
    EXPECT_LT(rig.window.done_at, 300 * 10'000u + 10'000u);
    EXPECT_GE(rig.cpu.idle_skips(), 290u);
    EXPECT_LT(rig.cpu.instructions() - rig.cpu.idle_instructions(), 300u * 40);
}

TEST(CoreTime, PollingLoopSeesAnInputChangedBetweenRunsAtOnce)
{
    CoreRig rig(FAULT_PROGRAM);
    rig.start_at("poll_status");
    ASSERT_EQ(rig.run(10'000'000), nullptr);
    ASSERT_GE(rig.cpu.idle_skips(), 1u) << "the loop idles until the run's end";
    rig.window.host_status = true;
    const Cycle changed = rig.cpu.cycles();
    ASSERT_EQ(rig.run(changed + 10'000'000), nullptr);
    ASSERT_TRUE(rig.window.done);
    EXPECT_LT(rig.window.done_at, changed + 1000) << "time jumped past the change";
}

TEST(CoreTime, BusyLoopCountsEveryInstructionAtTheConfiguredRate)
{
    for (double cpi : {6.0, 2.5}) {
        SCOPED_TRACE(cpi);
        CoreRig rig(FAULT_PROGRAM, cpi);
        rig.start_at("count_down");
        ASSERT_EQ(rig.run(100'000'000), nullptr);
        ASSERT_TRUE(rig.window.done);
        EXPECT_EQ(rig.cpu.idle_skips(), 0u);
        const uint64_t n = rig.cpu.instructions();
        EXPECT_GE(n, 200'000u);
        EXPECT_LT(n, 200'010u);
        EXPECT_NEAR(static_cast<double>(rig.window.done_at), static_cast<double>(n) * cpi, 3 * cpi);
    }
}

// Thumb code takes two bytes an instruction: a loop of one instruction (`b .`) counts each
// pass, and time goes on (it once stood still, and the run with it).
TEST(CoreTime, ThumbLoopCountsEveryPass)
{
    CoreRig rig(FAULT_PROGRAM);
    constexpr uint32_t LOOP = 0x0c300000;
    const uint16_t branch_to_itself = 0xe7fe;
    ASSERT_TRUE(rig.cpu.write_memory(LOOP, &branch_to_itself, 2));
    rig.cpu.set_cpsr(sim::MODE_SVC | sim::CPSR_I | sim::CPSR_F);
    rig.cpu.set_reg(15, LOOP | 1); // as a BX there
    ASSERT_TRUE(rig.cpu.cpsr() & sim::CPSR_T);
    const Cycle until = sim::cycles_from_ms(1);
    ASSERT_EQ(rig.run(until), nullptr);
    EXPECT_GE(rig.cpu.cycles(), until);
    EXPECT_NEAR(static_cast<double>(rig.cpu.instructions()),
                static_cast<double>(rig.cpu.cycles()) / sim::DEFAULT_CYCLES_PER_INSTRUCTION, 2);
    EXPECT_EQ(rig.cpu.reg(15), LOOP);
    EXPECT_TRUE(rig.cpu.cpsr() & sim::CPSR_T) << "a run stopped before a block stays in Thumb state";
}

// What a run leaves behind, for comparing the host's loop runner with the engine.
struct CoreState {
    explicit CoreState(const sim::Cpu& cpu, uint32_t data_addr = 0x0c400000, uint32_t len = 0x1000)
        : regs(cpu.registers()), cycles(cpu.cycles()), instructions(cpu.instructions()),
          data(cpu.ram(data_addr, len), cpu.ram(data_addr, len) + len)
    {
    }
    bool operator==(const CoreState& o) const
    {
        return regs.r == o.regs.r && regs.cpsr == o.regs.cpsr && cycles == o.cycles &&
               instructions == o.instructions && data == o.data;
    }
    friend std::ostream& operator<<(std::ostream& out, const CoreState& s)
    {
        out << "cycles " << s.cycles << ", instructions " << s.instructions << ", cpsr " << std::hex
            << s.regs.cpsr;
        for (int n = 0; n < 16; ++n)
            out << ", r" << std::dec << n << " " << std::hex << s.regs.r[n];
        return out << std::dec;
    }

    sim::Registers regs;
    Cycle cycles;
    uint64_t instructions;
    std::vector<uint8_t> data;
};

TEST(CoreLoopRunner, StoreLoopsEndAsInTheEngineAtEveryDeadline)
{
    struct Run {
        CoreRig rig{LOOP_PROGRAM};
        Run(bool fast, const char* loop)
        {
            rig.accel.set_host_loops(fast);
            rig.start_at(loop);
        }
    };
    // The passes: 2000 of some 50 instructions, 1536 of some 30 with a call each.
    for (const char* loop : {"mixed_loop", "call_loop"}) {
        SCOPED_TRACE(loop);
        for (Cycle deadline : {Cycle{777}, Cycle{20'011}, Cycle{123'457}, Cycle{3'000'000}}) {
            SCOPED_TRACE(deadline);
            Run fast(true, loop), engine(false, loop);
            for (Run* run : {&fast, &engine})
                ASSERT_EQ(run->rig.cpu.run(deadline), nullptr);
            EXPECT_EQ(CoreState(fast.rig.cpu), CoreState(engine.rig.cpu));
            EXPECT_EQ(engine.rig.cpu.fast_loop_instructions(), 0u);
            if (deadline > 100'000) {
                EXPECT_GT(fast.rig.cpu.fast_loop_instructions(), 15'000u);
            }
        }
        // Run after run, as the machine does between events: the loop is taken up again.
        Run fast(true, loop), engine(false, loop);
        for (Run* run : {&fast, &engine})
            for (Cycle t = 10'007; t < 3'000'000; t += 10'007)
                ASSERT_EQ(run->rig.cpu.run(t), nullptr);
        EXPECT_EQ(CoreState(fast.rig.cpu), CoreState(engine.rig.cpu));
        EXPECT_GE(fast.rig.cpu.registers().r[9], 1536u) << "the loop ran to its end";
    }
}

// A loop whose passes leave the machine as they found it has its time skipped in whole passes
// (run after run); one that counts its passes in memory has not, nor one whose memory comes
// round every second pass. All end as in the engine.
TEST(CoreTime, APassThatChangesNothingIsSkippedAndOneThatCountsIsNot)
{
    for (const char* loop : {"redraw_loop", "tally_loop", "toggle_loop"}) {
        SCOPED_TRACE(loop);
        const bool redraws = std::string(loop) == "redraw_loop";
        CoreRig fast(LOOP_PROGRAM), engine(LOOP_PROGRAM);
        engine.cpu.install(nullptr);
        for (CoreRig* rig : {&fast, &engine}) {
            rig->start_at(loop);
            for (Cycle t : {Cycle{7'000'001}, Cycle{7'350'017}, Cycle{30'000'000}})
                ASSERT_EQ(rig->run(t), nullptr);
        }
        EXPECT_EQ(CoreState(fast.cpu), CoreState(engine.cpu));
        if (redraws) {
            EXPECT_GT(fast.cpu.idle_cycles(), Cycle{20'000'000});
            EXPECT_GT(fast.cpu.idle_skips(), 0u);
        } else {
            EXPECT_EQ(fast.cpu.idle_skips(), 0u);
            EXPECT_EQ(fast.cpu.idle_cycles(), Cycle{0});
        }
        if (std::string(loop) == "tally_loop") {
            uint32_t passes = 0;
            fast.cpu.read_memory(0x0c400800, &passes, 4);
            EXPECT_GT(passes, 3000u);
        }
    }
}

// While a long loop repeats, the runner goes on beyond a pass with the blocks the engine cut
// (the redrawing loop's pixel loop is nested in two others and calls a routine), and the run
// ends as in the engine at every slice.
TEST(CoreLoopRunner, ARepeatingLoopRunsBeyondItsPassAsInTheEngine)
{
    CoreRig fast(LOOP_PROGRAM), engine(LOOP_PROGRAM);
    engine.cpu.install(nullptr);
    for (CoreRig* rig : {&fast, &engine})
        rig->start_at("redraw_loop");
    for (Cycle t = 1'000'003; t <= 30'000'000; t += 1'000'003) {
        for (CoreRig* rig : {&fast, &engine})
            ASSERT_EQ(rig->run(t), nullptr);
        ASSERT_EQ(CoreState(fast.cpu), CoreState(engine.cpu)) << "at " << t;
    }
    EXPECT_GT(fast.cpu.idle_cycles(), Cycle{20'000'000});
    EXPECT_GT(fast.cpu.fast_loop_blocks_beyond(), 100u);
}

TEST(CoreLoopRunner, LoopStopsForTheInterruptItUnmasksAtTheSameInstruction)
{
    std::vector<CoreState> states;
    for (bool fast : {true, false}) {
        CoreRig rig(LOOP_PROGRAM);
        rig.accel.set_host_loops(fast);
        rig.start_at("late_unmask_loop");
        rig.cpu.set_lines(true, false);
        ASSERT_EQ(rig.cpu.run(100'000'000), nullptr);
        EXPECT_LT(rig.cpu.cycles(), 100'000'000u) << "the run stops for the line";
        EXPECT_EQ(rig.cpu.registers().r[9], 3072u);
        EXPECT_FALSE(rig.cpu.cpsr() & sim::CPSR_I);
        EXPECT_EQ(rig.cpu.fast_loop_instructions() > 0, fast);
        states.emplace_back(rig.cpu);
    }
    EXPECT_EQ(states[0], states[1]);
}

// The engine takes a data-processing instruction with its unused field set as undefined (MOV and
// MVN with an Rn, the comparisons with an Rd). In a store loop, run 1000 times with its
// condition failing and then once with it passing, it raises the same fault at the same time
// with the loop runner as without it; the same instruction with the field clear runs in the
// loop runner, with the same outcome as in the engine.
TEST(CoreLoopRunner, UndefinedDataProcessingFaultsAsInTheEngine)
{
    constexpr uint32_t LOOP = 0x0c300000, DATA = 0x0c400000;
    struct Case {
        const char* what;
        uint32_t insn; // with condition EQ: it runs when the count reaches 0
        bool undefined;
    };
    const Case cases[] = {
        {"MOVEQ r1, #1 with Rn r7", 0x03a71001, true},
        {"MOVEQ r1, #1", 0x03a01001, false},
        {"MOVSEQ r3, r5, LSR #4 with Rn r7", 0x01b73225, true},
        {"MOVSEQ r3, r5, LSR #4", 0x01b03225, false},
        {"MVNEQ r1, #0 with Rn r2", 0x03e21000, true},
        {"TSTEQ r1, #1 with Rd r1", 0x03111001, true},
        {"TSTEQ r1, #1", 0x03110001, false},
        {"CMPEQ r1, r2 with Rd r4", 0x01514002, true},
        {"CMNEQ r1, r2", 0x01710002, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CoreState> states;
        std::vector<std::vector<uint32_t>> fault_pcs;
        for (bool fast : {true, false}) {
            CoreRig rig(LOOP_PROGRAM);
            rig.accel.set_host_loops(fast);
            const uint32_t code[] = {
                0xe5821000, // loop: str r1, [r2]
                0xe2500001, //       subs r0, r0, #1
                c.insn,     //       (the case, when r0 is 0)
                0x1afffffb, //       bne loop
                0xeafffffe, //       b .
            };
            ASSERT_TRUE(rig.cpu.write_memory(LOOP, code, sizeof code));
            rig.cpu.set_cpsr(sim::MODE_SVC | sim::CPSR_I | sim::CPSR_F);
            rig.cpu.set_reg(0, 1000);
            rig.cpu.set_reg(2, DATA);
            rig.cpu.set_reg(15, LOOP);
            rig.cpu.insert_breakpoint(0x04); // the undefined-instruction vector
            ASSERT_EQ(rig.cpu.run(100'000), nullptr);
            EXPECT_EQ(rig.cpu.at_breakpoint(), c.undefined);
            if (fast && !c.undefined) {
                EXPECT_GT(rig.cpu.fast_loop_instructions(), 0u) << "the runner took the loop";
            }
            std::vector<uint32_t> pcs;
            for (const sim::Fault& f : rig.faults)
                pcs.push_back(f.kind == sim::Fault::Kind::UndefinedInstruction ? f.pc : 0);
            EXPECT_EQ(pcs, c.undefined ? std::vector<uint32_t>{LOOP + 8} : std::vector<uint32_t>{});
            fault_pcs.push_back(pcs);
            states.emplace_back(rig.cpu, DATA);
        }
        EXPECT_EQ(fault_pcs[0], fault_pcs[1]);
        EXPECT_EQ(states[0], states[1]);
    }
}

TEST(CoreDebug, BreakpointStopsBeforeItsInstructionAndARunLeavesIt)
{
    CoreRig rig(FAULT_PROGRAM);
    const uint32_t loop = rig.address("count_loop");
    rig.cpu.insert_breakpoint(loop);
    rig.start_at("count_down");
    for (uint32_t expected : {100000u, 99999u}) {
        ASSERT_EQ(rig.cpu.run(100'000'000), nullptr);
        ASSERT_TRUE(rig.cpu.at_breakpoint());
        EXPECT_EQ(rig.cpu.reg(15), loop);
        EXPECT_EQ(rig.cpu.reg(0), expected);
    }
    const Cycle before = rig.cpu.cycles();
    ASSERT_EQ(rig.cpu.step(), nullptr);
    EXPECT_EQ(rig.cpu.reg(15), loop + 4);
    EXPECT_EQ(rig.cpu.reg(0), 99998u);
    EXPECT_EQ(rig.cpu.cycles() - before, 6u) << "one instruction's cycles";

    rig.cpu.remove_breakpoint(loop);
    ASSERT_EQ(rig.run(100'000'000), nullptr);
    EXPECT_FALSE(rig.cpu.at_breakpoint());
    EXPECT_TRUE(rig.window.done);
}

// The engine keeps every block it translates until its buffer is full, and then crashes:
// steps one after another translate none again, and a run between them leaves the steps as
// they were.
TEST(CoreDebug, StepsRunInConstantMemoryOneInstructionEach)
{
    const auto resident_kb = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * 4;
    };
    CoreRig rig(FAULT_PROGRAM);
    const uint32_t loop = rig.address("count_loop");
    rig.start_at("count_down");
    ASSERT_EQ(rig.cpu.step(), nullptr);
    const long before = resident_kb();
    for (int i = 0; i < 100'000; ++i) {
        const uint64_t instructions = rig.cpu.instructions();
        ASSERT_EQ(rig.cpu.step(), nullptr);
        ASSERT_EQ(rig.cpu.instructions(), instructions + 1) << "step " << i;
        ASSERT_EQ(rig.cpu.reg(15), loop + (i % 2 == 0 ? 4u : 0u)) << "step " << i;
    }
    EXPECT_LT(resident_kb() - before, 16 * 1024) << "KB grown over 100000 steps";

    rig.cpu.insert_breakpoint(loop);
    ASSERT_EQ(rig.cpu.run(rig.cpu.cycles() + 1'000'000), nullptr);
    ASSERT_TRUE(rig.cpu.at_breakpoint());
    ASSERT_EQ(rig.cpu.step(), nullptr);
    EXPECT_EQ(rig.cpu.reg(15), loop + 4);
    ASSERT_EQ(rig.cpu.step(), nullptr);
    EXPECT_EQ(rig.cpu.reg(15), loop);
}

// A watchpoint stops right after the accessing instruction: the state then is the one a
// breakpoint on the next instruction sees at the same pass, time and instruction count
// included (neither charges the rest of the block), although the loop runner would run these
// loops on the host.
TEST(CoreDebug, WatchpointStopsRightAfterTheAccessingInstruction)
{
    struct Case {
        const char* what;
        const char* start;
        sim::Cpu::Watchpoint watch;
        int watch_hits;
        uint32_t next_insn; // from the start label: the instruction after the access
        int breakpoint_hits;
    };
    const Case cases[] = {
        // strb r7, [r8, r10] writes 0x0c400000 + (pass & 63): pass 5, at a block's start
        {"a byte write", "mixed_loop", {0x0c400005, 1, false, true}, 1, 37 * 4, 6},
        // ldr r5, [r8, #4] reads the word under the watched bytes every pass
        {"a word read from below", "mixed_loop", {0x0c400006, 2, true, false}, 2, 41 * 4, 2},
        // ... which reads 0x0c400004 at every pass before it writes it at pass 4
        {"reads are not writes", "mixed_loop", {0x0c400004, 1, false, true}, 1, 37 * 4, 5},
        // push {r4, lr} in the routine stores r4 at the stack's top - 8
        {"a block transfer", "call_loop", {0x0c400ff8, 4, true, true}, 3, 0, 0},
    };
    for (const Case& c : cases) {
        CoreRig watched(LOOP_PROGRAM);
        watched.start_at(c.start);
        ASSERT_TRUE(watched.cpu.insert_watchpoint(c.watch)) << c.what;
        for (int hit = 0; hit < c.watch_hits; ++hit) {
            ASSERT_EQ(watched.cpu.run(sim::cycles_from_ms(100)), nullptr) << c.what;
            ASSERT_TRUE(watched.cpu.at_watchpoint()) << c.what << ", hit " << hit;
        }
        const sim::Cpu::WatchAccess& access = watched.cpu.watch_access();
        EXPECT_EQ(access.watch, c.watch) << c.what;
        EXPECT_EQ(access.addr, c.watch.addr) << c.what;
        EXPECT_EQ(access.write, c.watch.write) << c.what;
        EXPECT_EQ(watched.cpu.fast_loop_instructions(), 0u) << c.what;
        if (c.next_insn == 0)
            continue;

        CoreRig stepped(LOOP_PROGRAM);
        stepped.start_at(c.start);
        stepped.cpu.insert_breakpoint(stepped.address(c.start) + c.next_insn);
        for (int hit = 0; hit < c.breakpoint_hits; ++hit) {
            ASSERT_EQ(stepped.cpu.run(sim::cycles_from_ms(100)), nullptr) << c.what;
            ASSERT_TRUE(stepped.cpu.at_breakpoint()) << c.what;
        }
        EXPECT_EQ(CoreState(watched.cpu), CoreState(stepped.cpu)) << c.what;

        // Without the watchpoint the loop runs on, on the host again.
        watched.cpu.remove_watchpoint(c.watch);
        ASSERT_EQ(watched.cpu.run(sim::cycles_from_ms(100)), nullptr) << c.what;
        EXPECT_FALSE(watched.cpu.at_watchpoint()) << c.what;
        EXPECT_GT(watched.cpu.fast_loop_instructions(), 0u) << c.what;
    }
}

TEST(CoreDebug, OnlyRamCanBeWatched)
{
    CoreRig rig(LOOP_PROGRAM);
    EXPECT_FALSE(rig.cpu.insert_watchpoint({0x01e00000, 4, true, true})) << "a device register";
    EXPECT_FALSE(rig.cpu.insert_watchpoint({0x0c7ffffe, 4, false, true})) << "past RAM's end";
    EXPECT_FALSE(rig.cpu.insert_watchpoint({0x0c400000, 0, false, true})) << "no bytes";
    EXPECT_TRUE(rig.cpu.insert_watchpoint({0x0c7ffffc, 4, false, true}));
}

// Pages never touched read as zeros and say so; a written one never does, until cleared.
TEST(CoreMemory, ZeroedMemoryTellsThePagesThatMayHoldData)
{
    sim::ZeroedMemory memory(64 * 4096);
    std::vector<uint8_t> touched;
    memory.touched(4096, touched);
    ASSERT_EQ(touched.size(), 64u);
    if (touched[10])
        GTEST_SKIP() << "this host does not tell which pages it backs";
    memory[3 * 4096 + 7] = 1;
    memory.touched(2 * 4096, touched);
    ASSERT_EQ(touched.size(), 32u);
    for (size_t page = 0; page < touched.size(); ++page)
        EXPECT_EQ(touched[page], page == 1) << page;
    memory.clear();
    EXPECT_EQ(memory[3 * 4096 + 7], 0);
    memory.touched(4096, touched);
    for (size_t page = 0; page < touched.size(); ++page)
        EXPECT_EQ(touched[page], page == 3) << "read just now: " << page;
}

TEST(CoreMemory, CodeWrittenIntoDataRamRuns)
{
    CoreRig rig(FAULT_PROGRAM);
    rig.start_at("code_in_data");
    EXPECT_EQ(rig.run(sim::cycles_from_ms(1)), nullptr);
    EXPECT_EQ(rig.cpu.reg(5), 7u);
    EXPECT_TRUE(rig.faults.empty());
}

// A 4-bit 320 x 240 BMP file as a paint program writes it: 14 + 40 header bytes, 16 colours.
std::vector<uint8_t> good_bmp()
{
    std::vector<uint8_t> b(118 + sim::BMP_PIXEL_BYTES, 0);
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 118);
    put32(14, 40);
    put32(18, 320);
    put32(22, 240);
    b[26] = 1;
    b[28] = 4;
    return b;
}

std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = std::string(SIM_TEST_DATA) + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct BadPicture {
    const char* name;
    size_t at; // the byte changed
    uint8_t value;
    const char* says;
};

constexpr BadPicture kBadPictures[] = {
    {"not_bmp", 0, 'X', "not a BMP file"}, {"eight_bits", 28, 8, "8 bits per pixel"},
    {"too_narrow", 19, 0, "is 64 x 240"},  {"top_down", 25, 0xff, "stored top-down"},
    {"compressed", 30, 2, "compressed"},   {"pixels_past_end", 11, 0x10, "past the end"},
};

TEST(LoaderTest, RefusesEveryPictureButA4Bit320x240Bmp)
{
    EXPECT_EQ(sim::Picture::read(write_file("good.bmp", good_bmp()), sim::PP_ADDR).bytes.size(),
              118 + sim::BMP_PIXEL_BYTES);
    for (const BadPicture& c : kBadPictures) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good_bmp();
        bytes[c.at] = c.value;
        if (c.at == 25) { // height -240
            bytes[22] = 0x10;
            bytes[23] = bytes[24] = 0xff;
        }
        try {
            sim::Picture::read(write_file(std::string(c.name) + ".bmp", bytes), sim::PP_ADDR);
            ADD_FAILURE() << "accepted";
        } catch (const sim::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find("a 4-bit 320 x 240 BMP file is needed"),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(LoaderTest, RefusesAMissingOrForeignProgramAndPicturesThatOverlap)
{
    EXPECT_THROW(sim::Program::read(std::string(SIM_TEST_DATA) + "/no_such.elf"), sim::LoadError);
    EXPECT_THROW(sim::Program::read(write_file("picture.elf", good_bmp())), sim::LoadError);

    const sim::Program program = sim::Program::read(BOOT_PROGRAM);
    const std::string bmp = write_file("layout.bmp", good_bmp());
    EXPECT_NO_THROW(sim::check_layout(program, {sim::Picture::read(bmp, sim::PP_ADDR),
                                                sim::Picture::read(bmp, sim::FRUTAS_ADDR)}));
    EXPECT_THROW(sim::check_layout(program, {sim::Picture::read(bmp, sim::PROGRAM_START)}),
                 sim::LoadError);
    EXPECT_THROW(sim::check_layout(program, {sim::Picture::read(bmp, sim::PP_ADDR),
                                             sim::Picture::read(bmp, sim::PP_ADDR + 0x1000)}),
                 sim::LoadError);
    EXPECT_THROW(
        sim::check_layout(program, {sim::Picture::read(bmp, sim::BOOT_AREA_START - 0x1000)}),
        sim::LoadError);
}

std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file larger than it can be is refused by its size, before its bytes are read: a sparse
// 1 GiB file and an endless device take no memory.
TEST(LoaderTest, RefusesFilesLargerThanTheyCanBeBeforeReadingThem)
{
    const std::string sparse = std::string(SIM_TEST_DATA) + "/sparse.bmp";
    std::ofstream(sparse, std::ios::binary)
        .write(reinterpret_cast<const char*>(good_bmp().data()), 118);
    std::filesystem::resize_file(sparse, uint64_t(1) << 30);
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* says;
    };
    const Case cases[] = {
        {"a 1 GiB picture", [&] { sim::Picture::read(sparse, sim::PP_ADDR); },
         "sparse.bmp: the picture is larger than 65536 bytes"},
        {"an endless picture", [] { sim::Picture::read("/dev/zero", sim::FRUTAS_ADDR); },
         "/dev/zero: the picture is larger than 65536 bytes"},
        {"an endless program", [] { sim::Program::read("/dev/zero"); },
         "/dev/zero: the program is larger than 67108864 bytes"},
        {"an endless script", [] { sim::read_file("/dev/zero", 1000, "script"); },
         "/dev/zero: the script is larger than 1000 bytes"},
        {"a folder", [] { sim::read_file(SIM_TEST_DATA, 1000, "script"); },
         "cannot read the script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            ADD_FAILURE() << "accepted";
        } catch (const sim::LoadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove(sparse);
    // A file of exactly the limit is whole.
    EXPECT_EQ(sim::read_file(write_file("limit.bin", std::vector<uint8_t>(1000, 7)), 1000, "script")
                  .size(),
              1000u);
}

// An ELF file cut anywhere, its program header table too, is refused with a message.
TEST(LoaderTest, RefusesAProgramCutShortAnywhere)
{
    const std::vector<uint8_t> whole = file_bytes(BOOT_PROGRAM);
    ASSERT_GT(whole.size(), 200u);
    EXPECT_NO_THROW(sim::Program::parse(whole, BOOT_PROGRAM));
    for (size_t size = 0; size < 200; ++size) {
        SCOPED_TRACE(size);
        EXPECT_THROW(sim::Program::parse({whole.begin(), whole.begin() + long(size)}, "cut.elf"),
                     sim::LoadError);
    }
}

TEST(LoaderTest, SaysASegmentHoldsMoreInTheFileThanInMemory)
{
    std::vector<uint8_t> elf = file_bytes(BOOT_PROGRAM);
    const auto u32 = [&](size_t at) {
        return uint32_t(elf[at]) | uint32_t(elf[at + 1]) << 8 | uint32_t(elf[at + 2]) << 16 |
               uint32_t(elf[at + 3]) << 24;
    };
    const size_t header = u32(28); // e_phoff: the first segment, a loaded one
    ASSERT_EQ(u32(header), 1u) << "PT_LOAD";
    const uint32_t memsz = u32(header + 16) - 1; // one byte less than the file holds
    for (int i = 0; i < 4; ++i)
        elf[header + 20 + i] = static_cast<uint8_t>(memsz >> (8 * i));
    try {
        sim::Program::parse(elf, "bigger.elf");
        ADD_FAILURE() << "loaded";
    } catch (const sim::LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("more bytes in the file"), std::string::npos)
            << e.what();
    }
}

// The machine with the real board and the real firmware.
class FirmwareRun {
public:
    FirmwareRun()
    {
        const sim::Program program = sim::Program::read(FRUTA_ELF);
        machine.load(program, {sim::Picture::read(ASSETS_DIR "/pp.bmp", sim::PP_ADDR),
                               sim::Picture::read(ASSETS_DIR "/frutas.bmp", sim::FRUTAS_ADDR)});
        std::tm start{};
        start.tm_year = 126;
        start.tm_mon = 11;
        start.tm_mday = 22;
        start.tm_hour = 10;
        machine.board().set_rtc(start);
        serial_out = machine.board().on_serial_out.add(
            [this](uint8_t b) { console += static_cast<char>(b); });
        const sim::Symbol* font_symbol = program.find("font");
        EXPECT_NE(font_symbol, nullptr);
        if (font_symbol)
            machine.cpu().read_memory(font_symbol->addr, font.data(), sim::FONT_BYTES);
    }

    bool screen_shows(const std::string& text, int x, int y) const
    {
        sim::LcdFrame frame;
        machine.board().lcd_frame(frame);
        return sim::ScreenText(font, frame).shows(text, x, y, sim::TextSize::Normal);
    }

    sim::Machine machine;
    std::string console;
    sim::Subscription serial_out;
    sim::FontTable font{};
};

TEST(MachineTest, FirmwarePrintsItsBannerAndIdlesWhileItWaits)
{
    FirmwareRun run;
    const std::string last_row = "\t**********************************************\n\n";
    EXPECT_TRUE(
        run.machine.run_until([&] { return run.console.find(last_row, 100) != std::string::npos; },
                              sim::cycles_from_ms(2000)));
    EXPECT_EQ(run.console.rfind("\n\n\t**********************************************\n", 0), 0u)
        << run.console;
    EXPECT_NE(run.console.find("\t****************PR\xC1"
                               "CTICAS LUMO****************\n"),
              std::string::npos);
    EXPECT_TRUE(run.machine.faults().empty());

    // Whatever it waits for next, the core spends the wait idle: virtual time runs far
    // ahead of the instructions. Start-up calibrates the software delays twice first (the
    // timers, then the keypad), about half a second each.
    run.machine.run_for(sim::cycles_from_ms(3000));
    const sim::Cycle waited_from = run.machine.now();
    const auto executed = [&run] {
        return run.machine.cpu().instructions() - run.machine.cpu().idle_instructions();
    };
    const uint64_t instructions = executed();
    run.machine.run_for(sim::cycles_from_ms(1000));
    EXPECT_LT(executed() - instructions, sim::cycles_from_ms(1000) / 6 / 10)
        << "the wait is skipped, not executed";
    // It ends where the engine would end it: at the first block from the time asked for.
    EXPECT_GE(run.machine.now(), waited_from + sim::cycles_from_ms(1000));
    EXPECT_LT(run.machine.now(), waited_from + sim::cycles_from_ms(1000) + 64 * 6);
}

TEST(MachineTest, DefaultHandlerReportIsAFaultTheCoreGoesOnFrom)
{
    sim::Machine machine;
    const sim::Program program = sim::Program::read(FAULT_PROGRAM);
    machine.load(program, {});
    const uint32_t label = program.find("fatal_report")->addr;
    machine.cpu().set_reg(15, label);
    EXPECT_EQ(machine.run_for(sim::cycles_from_ms(10)), sim::RunStop::Time);
    ASSERT_EQ(machine.faults().size(), 1u);
    const sim::Fault& f = machine.faults()[0];
    EXPECT_EQ(f.kind, sim::Fault::Kind::DefaultHandler);
    EXPECT_EQ(f.pc, label + 8);
    EXPECT_EQ(f.regs.r[15], label + 8);
    EXPECT_NE(f.what.find("fatal_report+0x8"), std::string::npos) << f.what;
    EXPECT_EQ(f.handler, label) << "it shows the code itself, through no reporting routine";
    EXPECT_FALSE(machine.halted());
    EXPECT_EQ(machine.board().segments(), 0x75);
}

TEST(MachineDebugTargetTest, StopsAtBreakpointsStepsAndReportsFaults)
{
    sim::Machine machine;
    const sim::Program program = sim::Program::read(FAULT_PROGRAM);
    machine.load(program, {});
    sim::MachineDebugTarget target(machine);
    const uint32_t loop = program.find("count_loop")->addr;
    target.write_register(sim::GDB_REGISTER_PC, program.find("count_down")->addr);
    target.insert_breakpoint(loop);
    EXPECT_EQ(target.run(sim::cycles_from_ms(10)), sim::TargetStop::Trap);
    EXPECT_EQ(target.read_register(sim::GDB_REGISTER_PC), loop);
    EXPECT_EQ(target.step(), sim::TargetStop::Trap);
    EXPECT_EQ(target.read_register(sim::GDB_REGISTER_PC), loop + 4);
    EXPECT_EQ(target.read_register(0), 99999u);
    target.remove_breakpoint(loop);

    uint32_t word = 0;
    EXPECT_TRUE(target.read_memory(loop, reinterpret_cast<uint8_t*>(&word), 4));
    EXPECT_EQ(word, 0xe2500001u) << "subs r0, r0, #1";
    EXPECT_TRUE(target.read_memory(0x01e00000, reinterpret_cast<uint8_t*>(&word), 4))
        << "device registers are peeked";

    target.write_register(sim::GDB_REGISTER_PC, program.find("read_unmapped")->addr);
    EXPECT_EQ(target.run(sim::cycles_from_ms(10)), sim::TargetStop::MemoryFault);
    EXPECT_EQ(target.read_register(sim::GDB_REGISTER_PC), program.find("read_unmapped")->addr + 4)
        << "the stop is at the faulting load, as the fault report says";
    EXPECT_EQ(target.read_register(sim::GDB_REGISTER_PC), machine.faults().back().pc);
    target.end();
    EXPECT_EQ(target.run(1), sim::TargetStop::Ended);
}

TEST(MachineTest, SameInputsGiveTheSameRun)
{
    FirmwareRun a, b;
    for (FirmwareRun* run : {&a, &b}) {
        run->machine.run_for(sim::cycles_from_ms(300));
        run->machine.board().touch(160, 120);
        run->machine.run_for(sim::cycles_from_ms(200));
        run->machine.board().release_touch();
        run->machine.run_for(sim::cycles_from_ms(500));
    }
    EXPECT_EQ(a.console, b.console);
    EXPECT_EQ(a.machine.cpu().instructions(), b.machine.cpu().instructions());
    EXPECT_EQ(a.machine.cpu().registers().r, b.machine.cpu().registers().r);
    sim::LcdFrame fa, fb;
    a.machine.board().lcd_frame(fa);
    b.machine.board().lcd_frame(fb);
    EXPECT_EQ(fa, fb);
}

} // namespace

// The firmware's start-up (two calibrations of its software delays, the touch-screen
// calibration) with its store loops run on the host and all in the engine: the same run.
TEST(MachineTest, HostLoopRunnerLeavesTheRunAsTheEngineRunsIt)
{
    FirmwareRun fast, engine;
    engine.machine.fast_paths()->set_host_loops(false);
    for (FirmwareRun* run : {&fast, &engine}) {
        run->machine.run_for(sim::cycles_from_ms(1500));
        run->machine.board().touch(160, 120);
        run->machine.run_for(sim::cycles_from_ms(200));
        run->machine.board().release_touch();
        run->machine.run_for(sim::cycles_from_ms(700));
    }
    EXPECT_EQ(fast.console, engine.console);
    EXPECT_EQ(CoreState(fast.machine.cpu(), sim::RAM_BASE, sim::RAM_SIZE),
              CoreState(engine.machine.cpu(), sim::RAM_BASE, sim::RAM_SIZE));
    EXPECT_EQ(fast.machine.cpu().idle_skips(), engine.machine.cpu().idle_skips());
    EXPECT_GT(fast.machine.cpu().fast_loop_instructions(), fast.machine.cpu().instructions() / 2)
        << "the delays ran on the host";
}

TEST(LoaderTest, NamesAddressesByTheirFunctionsAsWrittenInTheSource)
{
    EXPECT_EQ(sim::function_name("_Z7ts_initv"), "ts_init");
    EXPECT_EQ(sim::function_name("_Z10uart0_putsPKc"), "uart0_puts");
    EXPECT_EQ(sim::function_name("main"), "main");
    EXPECT_EQ(sim::function_name("_start"), "_start");
    const sim::Program program = sim::Program::read(FRUTA_ELF);
    const sim::Symbol* ts_init = program.find("_Z7ts_initv");
    ASSERT_TRUE(ts_init);
    EXPECT_EQ(program.describe(ts_init->addr + 8), "ts_init+0x8");
}

// Code pages that move from one program load to the next, as states loaded one after another
// give them: the engine keeps one mapping of RAM however often they change, and the code runs.
TEST(CoreMemory, CodePagesThatMoveFromLoadToLoadKeepTheEngineWhole)
{
    CoreRig rig(FAULT_PROGRAM);
    const auto code = rig.program.code;
    std::mt19937 random(5);
    for (int load = 0; load < 120; ++load) {
        std::vector<std::pair<uint32_t, uint32_t>> ranges = code;
        for (int i = 0; i < 40; ++i) {
            const uint32_t page = 0x0c300000 + (random() % 0x1000) * 0x400;
            ranges.emplace_back(page, page + 4);
        }
        rig.cpu.set_code_ranges(ranges);
    }
    rig.start_at("count_down");
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(rig.cpu.step(), nullptr);
}
