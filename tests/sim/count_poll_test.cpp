// The counts for which a pass that polls a timer's count stays the same: one-block passes
// (the count loaded, compared, the outcome left in r0, a compare that leaves the flags
// constant, the branch back), each with the count it read and the range it must give.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "accel/count_poll.h"
#include "core/arm_decode.h"

namespace {

constexpr uint32_t HEAD = 0x0c001000;
constexpr uint32_t COUNT_REG = 0x01d50038; // a count the pass reads through r1

struct Case {
    const char* what;
    std::vector<uint32_t> words; // before `cmp r1, r1` and the branch back
    uint32_t count;              // the count the pass read
    uint32_t r0;                 // at the head (the pass's outcome)
    std::optional<sim::CountRange> range;
};

constexpr uint32_t LDR_R0 = 0xe5910000; // ldr r0, [r1]

const Case kCases[] = {
    // 1 - count, its carry: 0 below 2 (the fruit menu's time-out).
    {"borrow", {LDR_R0, 0xe2700001, 0x33a00000}, 3000, 0, sim::CountRange{2, 0xffff}},
    // count > 100: the range ends where the compare's flags change (at 100 itself).
    {"above", {LDR_R0, 0xe3500064, 0xc3a00001, 0xd3a00000}, 500, 1, sim::CountRange{101, 0xffff}},
    {"below", {LDR_R0, 0xe3500064, 0xc3a00001, 0xd3a00000}, 50, 0, sim::CountRange{0, 99}},
    // count - 0x8000 < 0 (signed): the sign flips at 0x8000.
    {"signed low", {LDR_R0, 0xe2400902, 0xe3500000, 0xb3a00000, 0xa3a00001}, 100, 0,
     sim::CountRange{0, 0x7fff}},
    {"signed high", {LDR_R0, 0xe2400902, 0xe3500000, 0xb3a00000, 0xa3a00001}, 0x9000, 1,
     sim::CountRange{0x8001, 0xffff}},
    // count > r2 (1000).
    {"register", {LDR_R0, 0xe1500002, 0x83a00001, 0x93a00000}, 2000, 1,
     sim::CountRange{1001, 0xffff}},
    // count + r3 (0x7fffff00) overflows from 0x100 on.
    {"no overflow", {LDR_R0, 0xe0900003, 0x63a00001, 0x73a00000}, 0x50, 0,
     sim::CountRange{0, 0xff}},
    {"overflow", {LDR_R0, 0xe0900003, 0x63a00001, 0x73a00000}, 0x200, 1,
     sim::CountRange{0x100, 0xffff}},
    // Not a count times 1 or -1 plus a constant, or the count left in a register: none.
    {"logical", {LDR_R0, 0xe2000001, 0xe3a00000}, 7, 0, std::nullopt},
    {"shifted", {LDR_R0, 0xe1a00080, 0xe3500000, 0xe3a00000}, 7, 0, std::nullopt},
    {"left in r0", {LDR_R0}, 7, 7, std::nullopt},
    {"a byte of it", {0xe5d10000, 0xe3500000, 0xe3a00000}, 7, 0, std::nullopt},
};

TEST(CountPoll, GivesTheCountsForWhichThePassStaysTheSame)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> code = c.words;
        code.push_back(0xe1510001); // cmp r1, r1: Z and C, whatever the count
        const uint32_t branch_at = HEAD + 4 * uint32_t(code.size());
        code.push_back(0xea000000 | (((HEAD - branch_at - 8) >> 2) & 0xffffff));
        const std::pair<uint32_t, uint32_t> blocks[] = {{HEAD, 4 * uint32_t(code.size())}};
        sim::HeadRegisters head{};
        head[0] = c.r0;
        head[1] = COUNT_REG;
        head[2] = 1000;
        head[3] = 0x7fffff00;
        head[15] = HEAD;
        head[16] = sim::MODE_SVC | sim::FLAG_Z | sim::FLAG_C;
        const sim::PollRead reads[] = {{COUNT_REG, c.count}};
        const sim::PollPass pass{blocks, head, reads, 0};
        const auto range = sim::poll_range(pass, [&](uint32_t addr, void* out, unsigned len) {
            if (addr < HEAD || addr + len > HEAD + 4 * code.size())
                return false;
            std::memcpy(out, reinterpret_cast<const uint8_t*>(code.data()) + (addr - HEAD), len);
            return true;
        });
        ASSERT_EQ(range.has_value(), c.range.has_value());
        if (range) {
            EXPECT_EQ(range->lo, c.range->lo);
            EXPECT_EQ(range->hi, c.range->hi);
        }
    }
}

} // namespace
