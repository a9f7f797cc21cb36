// The loop runner and its closed forms against the engine, on loops made at random from fixed
// seeds: counting loops of the closed form's shape (a counter word in memory stepped by a
// constant), strided loops (a store a pass at a stepped address, of a value loaded at another
// and masked, sometimes between MRS/MSR that mask interrupts) and store loops of any mix of
// the runner's instructions, in every mode, with bases that are sometimes unaligned, run in slices
// of random length with an interrupt arriving in the middle. After every slice the registers,
// flags, RAM, time and instruction count are the same whether the engine ran every instruction or
// not.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "accel/fast_paths.h"
#include "core/cpu.h"

namespace {

using sim::Cycle;

constexpr uint32_t CODE = 0x0c100000, DATA = 0x0c400000, DATA_SIZE = 0x1000;
constexpr uint32_t AL = 0xe, NE = 0x1;
constexpr uint32_t SUB = 0x2, ADD = 0x4, AND = 0x0, EOR = 0x1, ORR = 0xc, MOV = 0xd, CMP = 0xa,
                   CMN = 0xb, TST = 0x8, BIC = 0xe, MVN = 0xf;

uint32_t data_imm(uint32_t cond, uint32_t op, bool s, unsigned rn, unsigned rd, uint32_t imm8)
{
    return cond << 28 | 1u << 25 | op << 21 | (s ? 1u : 0) << 20 | rn << 16 | rd << 12 | imm8;
}
uint32_t data_reg(uint32_t cond, uint32_t op, bool s, unsigned rn, unsigned rd, unsigned rm)
{
    return cond << 28 | op << 21 | (s ? 1u : 0) << 20 | rn << 16 | rd << 12 | rm;
}
// LDR/STR(B) rd, [rn, #+-offset]
uint32_t transfer(bool load, bool byte, unsigned rn, unsigned rd, int offset, uint32_t cond = AL)
{
    const uint32_t up = offset >= 0 ? 1 : 0,
                   magnitude = static_cast<uint32_t>(offset < 0 ? -offset : offset);
    return cond << 28 | 1u << 26 | 1u << 24 | up << 23 | (byte ? 1u : 0) << 22 |
           (load ? 1u : 0) << 20 | rn << 16 | rd << 12 | magnitude;
}
// LDR/STR(B) rd, [rn], #+-offset (post-indexed)
uint32_t transfer_post(bool load, bool byte, unsigned rn, unsigned rd, int offset)
{
    return transfer(load, byte, rn, rd, offset) & ~(1u << 24);
}
uint32_t branch(uint32_t cond, uint32_t from, uint32_t to)
{
    return cond << 28 | 0xau << 24 | (((to - from - 8) >> 2) & 0xffffff);
}

// The core with nothing behind the register window, an IRQ vector that returns at once, and
// a loop at CODE followed by a branch to itself.
struct Board : sim::CpuBus {
    bool bus_read(uint32_t, unsigned, uint32_t&) override { return false; }
    bool bus_write(uint32_t, uint32_t, unsigned) override { return false; }
    Cycle quiet_until(Cycle) override { return sim::NEVER; }
};

struct Rig {
    Board board;
    sim::Cpu cpu{board};
    sim::FastPaths accel{cpu};
    Rig(const std::vector<uint32_t>& loop, const std::vector<uint8_t>& data,
        const std::array<uint32_t, 13>& regs, uint32_t cpsr)
    {
        std::vector<uint32_t> rom(0x20 / 4, 0);
        rom[0x18 / 4] = 0xe25ef004; // subs pc, lr, #4
        cpu.load_rom(reinterpret_cast<const uint8_t*>(rom.data()), 0x20);
        std::vector<uint32_t> code = loop;
        const uint32_t end = CODE + 4 * static_cast<uint32_t>(code.size());
        code.push_back(branch(AL, end, end));
        cpu.write_memory(CODE, code.data(), static_cast<uint32_t>(4 * code.size()));
        cpu.write_memory(DATA, data.data(), DATA_SIZE);
        cpu.set_code_ranges({{CODE, CODE + 0x1000}});
        cpu.set_cpsr(cpsr);
        for (int n = 0; n < 13; ++n)
            cpu.set_reg(n, regs[n]);
        cpu.set_reg(15, CODE);
    }
};

struct State {
    sim::Registers regs;
    Cycle cycles;
    uint64_t instructions;
    std::vector<uint8_t> data;
    explicit State(const sim::Cpu& cpu)
        : regs(cpu.registers()), cycles(cpu.cycles()), instructions(cpu.instructions()),
          data(cpu.ram(DATA, DATA_SIZE), cpu.ram(DATA, DATA_SIZE) + DATA_SIZE)
    {
    }
    bool operator==(const State& o) const
    {
        return regs.r == o.regs.r && regs.cpsr == o.regs.cpsr && regs.spsr == o.regs.spsr &&
               cycles == o.cycles && instructions == o.instructions && data == o.data;
    }
};

std::ostream& operator<<(std::ostream& out, const State& s)
{
    out << "cycles " << s.cycles << ", instructions " << s.instructions << std::hex << ", cpsr "
        << s.regs.cpsr;
    for (int n = 0; n < 16; ++n)
        out << ", r" << n << " " << s.regs.r[n];
    return out << std::dec;
}

// A random loop and the state it starts from.
struct Case {
    std::vector<uint32_t> loop;
    std::vector<uint8_t> data = std::vector<uint8_t>(DATA_SIZE);
    std::array<uint32_t, 13> regs{};
    uint32_t cpsr = 0;
};

constexpr uint32_t MODES[] = {sim::MODE_USR, sim::MODE_SVC, sim::MODE_IRQ, sim::MODE_FIQ,
                              sim::MODE_SYS};

// The counter word at [r8, #offset]: loaded, stepped, stored, loaded again and compared, with
// register-only work between, as a software delay does; sometimes a shape the closed form
// refuses (a byte counter, a compare the pass did not compute), which the runner runs pass by
// pass.
Case counting_case(std::mt19937& random)
{
    Case c;
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    for (auto& b : c.data)
        b = static_cast<uint8_t>(random());
    const int offset = static_cast<int>(pick(64) * 4) - 128;
    const bool unaligned = pick(8) == 0;
    c.regs[8] = DATA + 0x800 + (unaligned ? 1 + pick(3) : 0);
    const uint32_t step = 1 + pick(4);
    const bool down = pick(4) != 0;
    const uint32_t stop = pick(3) == 0 ? pick(8) : 0; // compared with the counter
    const uint32_t passes = 1 + pick(pick(2) ? 3000 : 40000);
    // A counter that reaches `stop` after `passes` steps (an odd distance with an even step
    // never does: the loop runs to the slices' end).
    const uint32_t start = down ? stop + passes * step : stop - passes * step;
    std::memcpy(&c.data[0x800 + offset], &start, 4);
    for (int n = 0; n < 8; ++n)
        c.regs[n] = static_cast<uint32_t>(random());
    c.regs[9] = static_cast<uint32_t>(random());
    const unsigned counter = pick(4), copy = 4 + pick(4);
    c.loop.push_back(transfer(true, false, 8, counter, offset));
    c.loop.push_back(data_imm(AL, down ? SUB : ADD, false, counter, counter, step));
    if (pick(2))
        c.loop.push_back(data_reg(AL, MOV, false, 0, copy, counter));
    c.loop.push_back(transfer(false, false, 8, counter, offset));
    c.loop.push_back(transfer(true, false, 8, counter, offset));
    switch (pick(5)) {
    case 0:
        c.loop.push_back(data_imm(AL, SUB, true, counter, copy, stop)); // SUBS
        break;
    case 1:
        c.loop.push_back(data_imm(AL, CMN, true, counter, 0, (0u - stop) & 0xff));
        break;
    case 2: // refused: the compare reads a register the pass did not write
        c.loop.push_back(data_imm(AL, CMP, true, 9, 0, stop));
        c.loop.push_back(data_imm(AL, CMP, true, counter, 0, stop));
        c.loop.push_back(data_reg(AL, ORR, false, 9, 9, 9));
        break;
    default:
        c.loop.push_back(data_imm(AL, CMP, true, counter, 0, stop));
        break;
    }
    c.loop.push_back(branch(NE, CODE + 4 * static_cast<uint32_t>(c.loop.size()), CODE));
    c.cpsr = MODES[pick(5)] | (pick(2) ? sim::CPSR_I : 0) | sim::CPSR_F;
    return c;
}

// Random memory and r0-r7, for a loop to be given.
Case random_start(std::mt19937& random)
{
    Case c;
    for (auto& b : c.data)
        b = static_cast<uint8_t>(random());
    for (int n = 0; n < 8; ++n)
        c.regs[n] = static_cast<uint32_t>(random());
    return c;
}

// Any mix of the runner's instructions on r0-r7, some conditional, with word and byte
// transfers at [r8, #offset], counted down in r9.
Case store_case(std::mt19937& random)
{
    Case c = random_start(random);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    c.regs[8] = DATA + 0x800 + (pick(6) == 0 ? 1 + pick(3) : 0);
    c.regs[9] = 1 + pick(3000);
    const unsigned length = 2 + pick(7);
    for (unsigned k = 0; k < length; ++k) {
        const uint32_t cond = pick(4) == 0 ? pick(14) : AL;
        const unsigned rd = pick(8), rn = pick(8), rm = pick(8);
        constexpr uint32_t OPS[] = {AND, EOR, SUB, ADD, ORR, MOV, CMP, CMN, TST};
        const uint32_t op = OPS[pick(9)];
        const bool test = op == CMP || op == CMN || op == TST;
        switch (pick(4)) {
        case 0:
            c.loop.push_back(
                data_imm(cond, op, test || pick(2), op == MOV ? 0 : rn, test ? 0 : rd, pick(256)));
            break;
        case 1:
            c.loop.push_back(
                data_reg(cond, op, test || pick(2), op == MOV ? 0 : rn, test ? 0 : rd, rm));
            break;
        default:
            c.loop.push_back(transfer(pick(2), pick(3) == 0, 8, rd,
                                      static_cast<int>(pick(64) * 4 + pick(2)) - 128, cond));
            break;
        }
    }
    c.loop.push_back(data_imm(AL, SUB, true, 9, 9, 1)); // SUBS r9, r9, #1
    c.loop.push_back(branch(NE, CODE + 4 * static_cast<uint32_t>(c.loop.size()), CODE));
    c.cpsr = MODES[pick(5)] | (pick(2) ? sim::CPSR_I : 0) | sim::CPSR_F;
    return c;
}

// A pass that stores a byte or word at r8 and steps it, the value loaded at r7 (stepped too)
// and masked with r4-r8 (the last two stepped) or immediates, or r4 itself; between MRS/MSR that
// mask interrupts or not; until r8 reaches r9. Sometimes a shape the closed form refuses (a
// register summed from pass to pass, an unaligned word, an end never reached) runs pass by pass.
Case strided_case(std::mt19937& random)
{
    Case c = random_start(random);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const bool byte = pick(2);
    const int size = byte ? 1 : 4;
    const int stride = (1 + static_cast<int>(pick(40))) * size * (pick(3) == 0 ? -1 : 1);
    const uint32_t passes = 1 + pick(0x600 / static_cast<uint32_t>(std::abs(stride)));
    const uint32_t misalign = !byte && pick(8) == 0 ? 2 : 0;
    c.regs[8] = DATA + 0x800 + misalign;
    c.regs[7] = DATA + 0x800 + static_cast<uint32_t>(static_cast<int>(pick(64)) * size - 128);
    c.regs[9] = c.regs[8] + passes * static_cast<uint32_t>(stride) + (pick(10) == 0 ? 1 : 0);
    const bool masks = pick(2);
    if (masks) {
        c.loop.push_back(0xe10f1000);                           // MRS r1, CPSR
        c.loop.push_back(data_imm(AL, ORR, false, 1, 2, 0xc0)); // ORR r2, r1, #0xc0
        c.loop.push_back(0xe121f002);                           // MSR CPSR_c, r2
    }
    const bool loads = pick(4) != 0;
    unsigned value = 4;
    if (loads) {
        c.loop.push_back(pick(2) ? transfer_post(true, byte, 7, 3, stride)
                                 : transfer(true, byte, 7, 3, 0));
        if (!(c.loop.back() & (1u << 21)) && (c.loop.back() & (1u << 24)))
            c.loop.push_back(data_imm(AL, stride > 0 ? ADD : SUB, false, 7, 7,
                                      static_cast<uint32_t>(std::abs(stride)) & 0xff));
        value = 3;
        for (unsigned k = pick(4); k > 0; --k) {
            constexpr uint32_t OPS[] = {AND, EOR, ORR, BIC, MVN};
            const uint32_t op = OPS[pick(5)];
            c.loop.push_back(op == MVN ? data_reg(AL, MVN, false, 0, 3, 3)
                             : pick(2) ? data_reg(AL, op, false, 3, 3, 4 + pick(5))
                                       : data_imm(AL, op, false, 3, 3, pick(256)));
        }
    }
    if (pick(6) == 0)
        c.loop.push_back(data_reg(AL, ADD, false, 5, 5, 6)); // refused: r5 sums up
    c.loop.push_back(transfer_post(false, byte, 8, value, stride));
    if (masks)
        c.loop.push_back(0xe121f001); // MSR CPSR_c, r1
    c.loop.push_back(pick(2) ? data_reg(AL, CMP, true, 9, 0, 8) : data_reg(AL, CMP, true, 8, 0, 9));
    c.loop.push_back(branch(NE, CODE + 4 * static_cast<uint32_t>(c.loop.size()), CODE));
    c.cpsr = MODES[pick(5)] | (pick(2) ? sim::CPSR_I : 0) | sim::CPSR_F;
    return c;
}

enum class Way { Engine, Runner, ClosedForms };

// Runs the case in the given slices, the IRQ line raised for the slice `irq_slice` (taken
// if the mode lets it), and returns the state after every slice.
std::vector<State> run(const Case& c, Way way, const std::vector<Cycle>& ends, size_t irq_slice)
{
    Rig rig(c.loop, c.data, c.regs, c.cpsr);
    rig.cpu.install(way == Way::Engine ? nullptr : &rig.accel);
    rig.accel.set_closed_forms(way == Way::ClosedForms);
    std::vector<State> states;
    for (size_t k = 0; k < ends.size(); ++k) {
        rig.cpu.set_lines(k == irq_slice, false);
        EXPECT_EQ(rig.cpu.run(ends[k]), nullptr);
        if (k == irq_slice && rig.cpu.take_irq())
            rig.cpu.set_lines(false, false);
        states.emplace_back(rig.cpu);
    }
    return states;
}

TEST(LoopRunnerDifferential, RandomLoopsEndAsInTheEngineSliceBySlice)
{
    for (unsigned seed = 1; seed <= 180; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const Case c = seed % 3 == 1   ? counting_case(random)
                       : seed % 3 == 2 ? strided_case(random)
                                       : store_case(random);
        std::vector<Cycle> ends;
        Cycle t = 0;
        const unsigned slices = 1 + random() % 6;
        for (unsigned k = 0; k < slices; ++k)
            ends.push_back(t += 1 + random() % 400'000);
        const size_t irq_slice = random() % (slices + 1); // slices: no interrupt
        const auto engine = run(c, Way::Engine, ends, irq_slice);
        for (Way way : {Way::Runner, Way::ClosedForms}) {
            const auto fast = run(c, way, ends, irq_slice);
            for (size_t k = 0; k < ends.size(); ++k)
                ASSERT_EQ(fast[k], engine[k])
                    << (way == Way::Runner ? "runner" : "closed forms") << ", slice " << k;
        }
    }
}

// A delay of four thousand million passes runs to its end at once, with the count and the
// time of every pass, the counter at 0 and the flags of its last compare.
TEST(LoopRunnerDifferential, ALongDelayRunsToItsEndAtOnce)
{
    Case c;
    c.regs[8] = DATA + 0x800;
    const uint32_t passes = 4'000'000'000u;
    std::memcpy(&c.data[0x800 + 4], &passes, 4);
    c.loop = {transfer(true, false, 8, 3, 4), data_imm(AL, SUB, false, 3, 3, 1),
              transfer(false, false, 8, 3, 4), transfer(true, false, 8, 3, 4),
              data_imm(AL, CMP, true, 3, 0, 0)};
    c.loop.push_back(branch(NE, CODE + 4 * 5, CODE));
    c.cpsr = sim::MODE_SVC | sim::CPSR_I | sim::CPSR_F;
    Rig rig(c.loop, c.data, c.regs, c.cpsr);
    const Cycle end = Cycle{passes} * 6 * 6 + 1000;
    ASSERT_EQ(rig.cpu.run(end), nullptr);
    uint32_t counter = 1;
    rig.cpu.read_memory(DATA + 0x804, &counter, 4);
    EXPECT_EQ(counter, 0u);
    EXPECT_EQ(rig.cpu.reg(3), 0u);
    EXPECT_EQ(rig.cpu.reg(15), CODE + 4 * 6) << "at the branch after the loop";
    EXPECT_EQ(rig.cpu.cpsr() & (sim::FLAG_Z | sim::FLAG_C), sim::FLAG_Z | sim::FLAG_C);
    // The loop's passes, then the branch to itself until the deadline.
    const uint64_t loop_instructions = uint64_t{passes} * 6;
    EXPECT_GE(rig.cpu.instructions(), loop_instructions);
    EXPECT_EQ(rig.cpu.cycles(), rig.cpu.instructions() * 6);
    EXPECT_GE(rig.cpu.cycles(), end);
}

} // namespace
