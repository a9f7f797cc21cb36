// Timer 3's waits on the virtual board, met by a handler that outlasts their count and arrives
// right after each start: the driver's waits go on, the unguarded take-over wait hangs.

#include <gtest/gtest.h>

#include <algorithm>

#include "machine/machine.h"
#include "s3c44b0x.h" // the firmware's own register names

namespace {

constexpr uint32_t STEPS = 5; // the program's steps

struct Race {
    sim::Machine machine;
    sim::Program program = sim::Program::read(TIMER3_RACE_PROGRAM);
    bool press_due = false;

    // presses: whether a start of timer 3 brings the handler on while the program arms it.
    explicit Race(bool presses)
    {
        machine.load(program, {});
        machine.on_access = [this, presses](bool write, uint32_t addr, uint32_t value, unsigned) {
            if (presses && write && addr == TCON.address() &&
                (value & TCON_FIELD(3)) == TCON_START(3) && word("race_armed")) {
                press_due = true;
                machine.request_stop(); // the press comes before the next instruction block
            }
        };
    }

    uint32_t symbol(const char* name) const
    {
        const sim::Symbol* s = program.find(name);
        EXPECT_NE(s, nullptr) << name;
        return s ? s->addr : 0;
    }
    uint32_t word(const char* name)
    {
        uint32_t v = 0;
        machine.cpu().read_memory(symbol(name), &v, 4);
        return v;
    }

    // Runs until every step has returned or the deadline in virtual time has passed, pressing
    // a button whenever a start asked for it.
    void run_for_ms(unsigned ms)
    {
        const sim::Cycle deadline = machine.now() + sim::cycles_from_ms(ms);
        while (machine.now() < deadline && word("progress") < STEPS) {
            machine.run_until(std::min(deadline, machine.now() + sim::cycles_from_ms(1)));
            if (press_due) {
                press_due = false;
                machine.board().button(sim::Button::Left, false);
                machine.board().button(sim::Button::Left, true); // falling edge: EINT6
            }
        }
    }
};

TEST(Timer3Race, WithoutTheHandlerEveryWaitEnds)
{
    Race race(false);
    race.run_for_ms(5000);
    EXPECT_EQ(race.word("progress"), STEPS);
    EXPECT_EQ(race.word("handler_runs"), 0u);
}

TEST(Timer3Race, HandlerRightAfterEachStartHangsOnlyTheUnguardedWait)
{
    Race race(true);
    race.run_for_ms(5000);
    // Three millisecond passes, a second's pass, the time-out and the stopwatch went on,
    // each after the handler; the unguarded pass waits for a take-over that is long gone.
    EXPECT_EQ(race.word("progress"), STEPS - 1);
    EXPECT_EQ(race.word("handler_runs"), 7u);
    const sim::Symbol* pass = race.program.find("unguarded_pass");
    ASSERT_NE(pass, nullptr);
    const uint32_t pc = race.machine.cpu().reg(15);
    EXPECT_GE(pc, pass->addr);
    EXPECT_LT(pc, pass->addr + pass->size) << race.machine.describe(pc);
    EXPECT_TRUE(race.machine.faults().empty());
}

} // namespace
