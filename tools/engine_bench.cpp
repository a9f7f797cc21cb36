// The Unicorn engine's own speed on this host, the yardstick for the virtual board's: an ARM
// loop of register instructions (no memory access, no hook) run for a fixed count, timed on
// the wall clock. Prints "engine: N M instructions/s"; the best of a few runs.

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

constexpr uint64_t CODE = 0x10000;
constexpr uint32_t PASSES = 20'000'000;
constexpr int RUNS = 3;

// loop: add r0, r0, #1; eor r1, r1, r0; add r2, r2, r1, lsl #1; orr r4, r4, r2;
//       subs r3, r3, #1; bne loop
constexpr uint32_t LOOP[] = {0xe2800001, 0xe0211000, 0xe0822081,
                             0xe1844002, 0xe2533001, 0x1afffff9};
constexpr uint64_t LOOP_INSTRUCTIONS = sizeof LOOP / sizeof LOOP[0];

bool ok(uc_err err, const char* what)
{
    if (err != UC_ERR_OK)
        std::fprintf(stderr, "engine-bench: %s: %s\n", what, uc_strerror(err));
    return err == UC_ERR_OK;
}

// Seconds for one run of PASSES passes; negative when the engine fails.
double run_once()
{
    uc_engine* uc = nullptr;
    if (!ok(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc), "open the ARM engine"))
        return -1;
    double seconds = -1;
    const uint32_t passes = PASSES;
    if (ok(uc_ctl_set_cpu_model(uc, UC_CPU_ARM_926), "select the ARM926 model") &&
        ok(uc_mem_map(uc, CODE, 0x1000, UC_PROT_READ | UC_PROT_EXEC), "map the code") &&
        ok(uc_mem_write(uc, CODE, LOOP, sizeof LOOP), "write the code") &&
        ok(uc_reg_write(uc, UC_ARM_REG_R3, &passes), "set the count")) {
        const auto start = std::chrono::steady_clock::now();
        if (ok(uc_emu_start(uc, CODE, CODE + sizeof LOOP, 0, 0), "run the loop"))
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                          .count();
    }
    uc_close(uc);
    return seconds;
}

} // namespace

int main()
{
    double best = 0;
    for (int run = 0; run < RUNS; ++run) {
        const double seconds = run_once();
        if (seconds <= 0)
            return 1;
        best = std::max(best, PASSES * LOOP_INSTRUCTIONS / seconds);
    }
    std::printf("engine: %.0f M instructions/s\n", best / 1e6);
    return 0;
}
