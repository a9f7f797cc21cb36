// The Unicorn engine's own speed on this host, the yardstick for the virtual board's, timed on
// the wall clock for a fixed count of passes, the best of a few runs:
//   engine         a loop of register instructions (no memory access, no hook)
//   engine-stores  a loop that stores to RAM as the firmware's loops do (a frame-buffer
//                  fill, a copy): the engine's real pace on this firmware
// Prints "NAME: N M instructions/s" for each.

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

constexpr uint64_t CODE = 0x10000;
constexpr uint64_t DATA = 0x20000;
constexpr uint32_t PASSES = 20'000'000;
constexpr int RUNS = 3;

struct Loop {
    const char* name;
    const uint32_t* words;
    uint64_t count;
};

// loop: add r0, r0, #1; eor r1, r1, r0; add r2, r2, r1, lsl #1; orr r4, r4, r2;
//       subs r3, r3, #1; bne loop
constexpr uint32_t REGISTERS[] = {0xe2800001, 0xe0211000, 0xe0822081,
                                  0xe1844002, 0xe2533001, 0x1afffff9};
// loop: str r0, [r5]; add r0, r0, #1; str r0, [r5, #4]; strh r0, [r5, #8];
//       subs r3, r3, #1; bne loop                                  (r5 = DATA)
constexpr uint32_t STORES[] = {0xe5850000, 0xe2800001, 0xe5850004,
                               0xe1c500b8, 0xe2533001, 0x1afffff9};

constexpr Loop LOOPS[] = {
    {"engine", REGISTERS, sizeof REGISTERS / sizeof REGISTERS[0]},
    {"engine-stores", STORES, sizeof STORES / sizeof STORES[0]},
};

bool ok(uc_err err, const char* what)
{
    if (err != UC_ERR_OK)
        std::fprintf(stderr, "engine-bench: %s: %s\n", what, uc_strerror(err));
    return err == UC_ERR_OK;
}

// Seconds for one run of PASSES passes of the loop; negative when the engine fails.
double run_once(const Loop& loop)
{
    uc_engine* uc = nullptr;
    if (!ok(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc), "open the ARM engine"))
        return -1;
    double seconds = -1;
    const uint32_t passes = PASSES;
    const uint32_t data = DATA;
    const size_t bytes = loop.count * sizeof loop.words[0];
    if (ok(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_926), "select the ARM926 model") &&
        ok(uc_mem_map(uc, CODE, 0x1000, UC_PROT_READ | UC_PROT_EXEC), "map the code") &&
        ok(uc_mem_map(uc, DATA, 0x1000, UC_PROT_READ | UC_PROT_WRITE), "map the data") &&
        ok(uc_mem_write(uc, CODE, loop.words, bytes), "write the code") &&
        ok(uc_reg_write(uc, UC_ARM_REG_R3, &passes), "set the count") &&
        ok(uc_reg_write(uc, UC_ARM_REG_R5, &data), "set the data address")) {
        const auto start = std::chrono::steady_clock::now();
        if (ok(uc_emu_start(uc, CODE, CODE + bytes, 0, 0), "run the loop"))
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                          .count();
    }
    uc_close(uc);
    return seconds;
}

} // namespace

int main()
{
    for (const Loop& loop : LOOPS) {
        double best = 0;
        for (int run = 0; run < RUNS; ++run) {
            const double seconds = run_once(loop);
            if (seconds <= 0)
                return 1;
            best = std::max(best, PASSES * loop.count / seconds);
        }
        std::printf("%s: %.0f M instructions/s\n", loop.name, best / 1e6);
    }
    return 0;
}
