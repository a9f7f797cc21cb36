#include "accel/counting_loop.h"

#include <array>

#include "core/arm_decode.h"

namespace sim {

namespace {

constexpr unsigned COND_NE = 0x1;

// What a register holds during the pass, seen from its start: the counter loaded then plus a
// constant, the counter's address register, or something the pass must not read.
struct Value {
    enum class Kind { Unread, Base, Counter } kind = Kind::Unread;
    uint32_t plus = 0; // Counter: counter + plus
};

// The inverse of an odd number modulo 2^32 (Newton's iteration doubles the good bits).
uint32_t inverse(uint32_t odd)
{
    uint32_t x = odd; // right to 3 bits
    for (int i = 0; i < 5; ++i)
        x *= 2 - odd * x;
    return x;
}

} // namespace

uint64_t passes_to_zero(uint32_t value, uint32_t step)
{
    // Solve j * step == t.
    const uint32_t t = 0u - value;
    if (step == 0)
        return t == 0 ? 1 : CountingLoop::NEVER_LEFT;
    const unsigned zeros = static_cast<unsigned>(__builtin_ctz(step));
    if (t & ((1u << zeros) - 1))
        return CountingLoop::NEVER_LEFT;
    const uint64_t modulus = uint64_t(1) << (32 - zeros);
    const uint64_t j = (uint64_t((t >> zeros) * inverse(step >> zeros))) & (modulus - 1);
    return j + 1;
}

uint64_t CountingLoop::passes_to_leave(uint32_t counter) const
{
    // Pass j (from 0) leaves when counter + j * step + compared == 0.
    return passes_to_zero(counter + compared, step);
}

std::optional<CountingLoop> counting_loop(const uint32_t* words, unsigned count, uint32_t head)
{
    if (count < 2)
        return std::nullopt;
    std::array<Value, 16> regs{};
    std::array<bool, 16> written{};
    CountingLoop loop;
    bool addressed = false, stored = false, compared = false;
    Value memory{Value::Kind::Counter, 0};
    const auto counter_in = [&](unsigned r) -> const Value* {
        return regs[r].kind == Value::Kind::Counter ? &regs[r] : nullptr;
    };
    const auto set = [&](unsigned r, Value v) {
        regs[r] = v;
        written[r] = true;
    };
    for (unsigned k = 0; k + 1 < count; ++k) {
        const uint32_t w = words[k];
        if ((w >> 28) != COND_ALWAYS)
            return std::nullopt;
        const unsigned rn = (w >> 16) & 0xf, rd = (w >> 12) & 0xf;
        if ((w & 0x0f200000) == 0x05000000) { // LDR / STR rd, [rn, #+-imm], word, no write-back
            if (rd == 15 || rn == 15 || rd == rn || written[rn])
                return std::nullopt;
            const uint32_t offset = (w & (1u << 23)) ? (w & 0xfff) : 0u - (w & 0xfff);
            if (w & (1u << 22))
                return std::nullopt; // a byte
            if (!addressed) {
                loop.base = rn;
                loop.offset = offset;
                addressed = true;
                regs[rn] = {Value::Kind::Base, 0};
            } else if (rn != loop.base || offset != loop.offset) {
                return std::nullopt;
            }
            if (w & (1u << 20)) {
                set(rd, memory);
            } else {
                const Value* v = counter_in(rd);
                if (!v)
                    return std::nullopt;
                memory = *v;
                stored = true;
            }
            continue;
        }
        // Data processing with an immediate operand: ADD, SUB, CMP, CMN; MOV of a register.
        const unsigned op = (w >> 21) & 0xf;
        const bool s = w & (1u << 20);
        if ((w & 0x0e000000) == 0x02000000) {
            const uint32_t imm = ror(w & 0xff, ((w >> 8) & 0xf) * 2);
            const Value* a = counter_in(rn);
            if (!a || rd == 15)
                return std::nullopt;
            uint32_t result = 0;
            if (op == 0x2 || op == 0xa) // SUB, CMP
                result = a->plus - imm;
            else if (op == 0x4 || op == 0xb) // ADD, CMN
                result = a->plus + imm;
            else
                return std::nullopt;
            const bool test = op >= 0x8;
            if (test && (!s || rd != 0))
                return std::nullopt;
            if (s) {
                loop.compared = result;
                compared = true;
            }
            if (!test)
                set(rd, {Value::Kind::Counter, result});
            continue;
        }
        if ((w & 0x0fff0ff0) == 0x01a00000 && rd != 15) { // MOV rd, rm
            const Value* v = counter_in(w & 0xf);
            if (!v)
                return std::nullopt;
            set(rd, *v);
            continue;
        }
        return std::nullopt;
    }
    // The branch back while the result compared is not 0.
    const uint32_t b = words[count - 1];
    if (!is_branch(b) || (b >> 28) != COND_NE || branch_target(b, head + 4 * (count - 1)) != head)
        return std::nullopt;
    if (!addressed || !stored || !compared || written[loop.base])
        return std::nullopt;
    loop.step = memory.plus;
    return loop;
}

} // namespace sim
