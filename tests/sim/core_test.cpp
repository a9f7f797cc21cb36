// The core on its own: the boot ROM, exception entry, idle skips and fault reports, with a
// small stand-in for the register window and test programs of our own.

#include <gtest/gtest.h>

#include <vector>

#include "core/bootrom.h"
#include "core/cpu.h"
#include "core/loader.h"

namespace {

using sim::Cycle;

constexpr uint32_t INTCON = 0x01e00000, I_ISPR = 0x01e00020, I_ISPC = 0x01e00024;
constexpr uint32_t TEST_RAISE = 0x01e00100, TEST_DONE = 0x01e00104, TEST_STATUS = 0x01e00108;

// An interrupt controller reduced to vectored mode and I_ISPR / I_ISPC, and three test registers:
// raise a source, report the end, a status word that turns 1 at a set cycle.
class TestWindow : public sim::CpuBus {
public:
    sim::Cpu* cpu = nullptr;
    uint32_t pending = 0;
    bool done = false;
    Cycle done_at = 0;
    Cycle status_at = sim::NEVER;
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
    Cycle quiet_until() override { return status_at; }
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
    EXPECT_LT(rig.cpu.instructions(), 1000u);
    EXPECT_GE(rig.cpu.idle_skips(), 1u);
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

TEST(CoreMemory, CodeWrittenIntoDataRamRuns)
{
    CoreRig rig(FAULT_PROGRAM);
    rig.start_at("code_in_data");
    EXPECT_EQ(rig.run(sim::cycles_from_ms(1)), nullptr);
    EXPECT_EQ(rig.cpu.reg(5), 7u);
    EXPECT_TRUE(rig.faults.empty());
}

} // namespace
