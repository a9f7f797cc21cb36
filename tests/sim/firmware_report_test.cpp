// The firmware report against a program whose stack depths, handler length and masked section
// are known (programs/evidence_program.S), on the whole virtual board.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "observe/firmware_report.h"

namespace {

using sim::Cycle;

constexpr Cycle CPI = 6;                       // the default cycles per instruction
constexpr Cycle SPIN = 10000, SPIN1 = 1000, MASKED = 5000; // passes of two instructions
constexpr Cycle OVERHEAD = 150 * CPI;          // the instructions around them, at most

struct ReportRig {
    ReportRig() : program(sim::Program::read(EVIDENCE_PROGRAM))
    {
        machine.load(program, {});
        machine.on_message = [this](const std::string& m) { guest_errors.push_back(m); };
    }
    uint32_t addr(const char* name) const { return program.find(name)->addr; }

    sim::Program program;
    sim::Machine machine;
    std::vector<std::string> guest_errors;
};

TEST(FirmwareReport, GivesTheKnownDepthsHandlerAndMaskedSectionOfAProgram)
{
    ReportRig rig;
    sim::FirmwareReport report(rig.machine, sim::cycles_from_us(1000));
    std::vector<std::string> warnings;
    report.on_warning = [&](const std::string& w) { warnings.push_back(w); };
    rig.machine.run_for(sim::cycles_from_ms(20));

    struct StackCase {
        size_t mode;
        uint32_t size, depth;
        const char* deepest; // "" for a stack left unused
    };
    const StackCase kStacks[] = {
        {0, 0xec00, 0, ""},     {1, 0x1000, 120, "irq_deepest"}, {2, 0x100, 512, "fiq_outside"},
        {3, 0x10000, 288, "svc_deepest"}, {4, 0x100, 0, ""},     {5, 0x100, 0, ""},
    };
    for (const StackCase& c : kStacks) {
        const sim::StackDepths::Stack& s = report.stacks().stacks()[c.mode];
        SCOPED_TRACE(s.mode);
        EXPECT_EQ(s.top - s.bottom, c.size);
        EXPECT_EQ(s.depth(), c.depth);
        if (*c.deepest) {
            EXPECT_EQ(s.deepest_pc, rig.addr(c.deepest));
        }
    }
    ASSERT_EQ(rig.guest_errors.size(), 1u);
    EXPECT_NE(rig.guest_errors[0].find("the FIQ stack pointer"), std::string::npos);
    EXPECT_NE(rig.guest_errors[0].find("(fiq_outside)"), std::string::npos) << rig.guest_errors[0];

    const sim::IrqTiming::Source& timer0 = report.irqs().sources()[13];
    EXPECT_EQ(timer0.count, 1u);
    EXPECT_EQ(timer0.handler, rig.addr("timer0_isr"));
    EXPECT_GE(timer0.longest, 2 * SPIN * CPI);
    EXPECT_LE(timer0.longest, 2 * SPIN * CPI + OVERHEAD);
    // The request comes some 200 cycles into the masked passes and waits for their end.
    EXPECT_GE(timer0.latency + 400, 2 * MASKED * CPI);
    EXPECT_LE(timer0.latency, 2 * MASKED * CPI + OVERHEAD);
    // Timer 1's request comes some 300 cycles into timer 0's handler, its handler right after.
    const sim::IrqTiming::Source& timer1 = report.irqs().sources()[12];
    EXPECT_EQ(timer1.count, 1u);
    EXPECT_GE(timer1.longest, 2 * SPIN1 * CPI);
    EXPECT_LE(timer1.longest, 2 * SPIN1 * CPI + OVERHEAD);
    EXPECT_GE(timer1.latency + 400, 2 * SPIN * CPI);
    EXPECT_LE(timer1.latency, 2 * SPIN * CPI + OVERHEAD);
    for (unsigned s = 0; s <= sim::IrqTiming::SOURCES; ++s) {
        if (s != 13 && s != 12) {
            EXPECT_EQ(report.irqs().sources()[s].count, 0u) << s;
        }
    }

    const sim::IrqTiming::Masked& masked = report.irqs().masked();
    EXPECT_EQ(masked.where, rig.addr("mask_here"));
    EXPECT_GE(masked.longest, 2 * MASKED * CPI);
    EXPECT_LE(masked.longest, 2 * MASKED * CPI + OVERHEAD);

    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("the timer0 interrupt's handler"), std::string::npos);
    EXPECT_NE(warnings[0].find("(spin+0x"), std::string::npos) << warnings[0];
    char call[32]; // the handler's call of spin, just after irq_deepest
    std::snprintf(call, sizeof call, "called from 0x%08x", rig.addr("irq_deepest") + 4);
    EXPECT_NE(warnings[0].find(call), std::string::npos) << warnings[0];
}

// The cases of a scenario file and the soak's sessions run apart and send their figures back.
TEST(FirmwareReport, FiguresSentFromOtherRunsMergeIntoTheWorstAndTheSum)
{
    ReportRig ran, other;
    sim::FirmwareReport report(ran.machine, sim::cycles_from_us(1000));
    ran.machine.run_for(sim::cycles_from_ms(20));
    sim::FirmwareReport merged(other.machine, sim::cycles_from_us(1000));
    std::vector<std::string> warnings;
    merged.on_warning = [&](const std::string& w) { warnings.push_back(w); };

    ASSERT_TRUE(merged.merge(report.encode()));
    EXPECT_EQ(merged.text(), report.text());
    ASSERT_TRUE(merged.merge(report.encode()));
    EXPECT_EQ(merged.irqs().sources()[13].count, 2u);
    EXPECT_EQ(merged.irqs().sources()[13].longest, report.irqs().sources()[13].longest);
    EXPECT_EQ(merged.stacks().stacks()[3].depth(), 288u);
    EXPECT_EQ(merged.irqs().sources()[12].count, 2u);
    EXPECT_EQ(warnings.size(), 1u); // once a source, however many runs saw it

    EXPECT_FALSE(merged.merge("stack 9 nonsense\n"));
}

} // namespace
