// The machine as the GDB server drives it: on the real firmware, a breakpoint is reached at
// the same cycle whether the core runs in the server's short slices or in one long run; the
// device registers read as the core would read them, and changed by no look.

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

// GDB reads the device registers through their peek: the values a read would give, with no
// FIFO popped.
TEST(GdbTarget, ReadsDeviceRegistersWithoutSideEffects)
{
    constexpr uint32_t ULCON0 = 0x01d00000, UCON0 = 0x01d00004, UTRSTAT0 = 0x01d00010,
                       URXH0 = 0x01d00024, INTMSK = 0x01e0000c;
    Machine machine;
    machine.load(Program::read(FAULT_PROGRAM), {});
    MachineDebugTarget target(machine);
    ASSERT_TRUE(machine.board().write(ULCON0, 0x03, 4)); // 8 bits, no parity
    ASSERT_TRUE(machine.board().write(UCON0, 0x05, 4));  // receive and send by polling
    machine.board().serial_in('7');
    machine.cpu().set_cycles(machine.now() + cycles_from_ms(10)); // the byte arrives
    machine.scheduler().advance_to(machine.now());

    uint8_t bytes[4] = {};
    for (int look = 0; look < 2; ++look) {
        ASSERT_TRUE(target.read_memory(URXH0, bytes, 1));
        EXPECT_EQ(bytes[0], '7');
        ASSERT_TRUE(target.read_memory(UTRSTAT0, bytes, 4));
        EXPECT_EQ(bytes[0] & 1, 1) << "the received byte is still there";
    }
    uint32_t value = 0;
    ASSERT_TRUE(machine.board().read(URXH0, 1, value)); // the core's read takes it
    EXPECT_EQ(value, uint32_t('7'));
    ASSERT_TRUE(target.read_memory(UTRSTAT0, bytes, 4));
    EXPECT_EQ(bytes[0] & 1, 0);

    ASSERT_TRUE(target.read_memory(INTMSK, bytes, 4));
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 0x07ffffff);
    uint8_t block[16];
    EXPECT_TRUE(target.read_memory(ULCON0, block, 16)) << "word by word";
    EXPECT_EQ(block[0], 0x03);
    EXPECT_EQ(block[4], 0x05);
    EXPECT_FALSE(target.read_memory(0x0b000000, bytes, 4)) << "nothing answers there";
    EXPECT_FALSE(target.read_memory(URXH0 + 1, bytes, 2)) << "misaligned";
}

} // namespace
} // namespace sim
