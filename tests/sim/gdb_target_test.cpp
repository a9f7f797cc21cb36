// The machine as the GDB server drives it, on the real firmware: a breakpoint is reached at
// the same cycle whether the core runs in the server's short slices or in one long run.

#include <gtest/gtest.h>

#include "gdb/machine_target.h"
#include "machine/loader.h"

namespace sim {
namespace {

struct Stop {
    TargetStop why;
    uint32_t pc;
    Cycle when;
};

// Runs the firmware from reset, in slices of `slice`, until the breakpoint at the function's
// entry is reached or `limit` has passed.
Stop run_to(const char* function, Cycle slice, Cycle limit)
{
    Machine machine;
    const Program program = Program::read(FRUTA_ELF);
    machine.load(program, {Picture::read(ASSETS_DIR "/pp.bmp", PP_ADDR),
                           Picture::read(ASSETS_DIR "/frutas.bmp", FRUTAS_ADDR)});
    machine.board().set_rtc(std::tm{0, 0, 10, 22, 11, 126, 2, 0, 0, 0, nullptr});
    const Symbol* symbol = program.find(function);
    EXPECT_NE(symbol, nullptr) << function;
    MachineDebugTarget target(machine);
    target.insert_breakpoint(symbol->addr);
    TargetStop why = TargetStop::Ran;
    while (why == TargetStop::Ran && machine.now() < limit)
        why = target.run(slice);
    return {why, target.read_register(GDB_REGISTER_PC), machine.now()};
}

TEST(GdbTarget, ABreakpointIsReachedAlikeInShortAndLongRuns)
{
    // rtc_init follows the delay calibration's busy loop, which many slices cut.
    for (const char* function : {"_Z8rtc_initv", "_Z7ts_initv"}) {
        const Stop sliced = run_to(function, cycles_from_ms(10), cycles_from_ms(5000));
        const Stop whole = run_to(function, cycles_from_ms(5000), cycles_from_ms(5000));
        EXPECT_EQ(sliced.why, TargetStop::Trap) << function;
        EXPECT_EQ(whole.why, TargetStop::Trap) << function;
        EXPECT_EQ(sliced.pc, whole.pc) << function;
        EXPECT_EQ(sliced.when, whole.when) << function;
    }
}

} // namespace
} // namespace sim
