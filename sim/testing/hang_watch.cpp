#include "testing/hang_watch.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "observe/line_coverage.h"

namespace sim {

namespace {

// A session that failed is watched this much longer: a firmware that changes nothing on the
// screen (below the clock) or the console meanwhile, looping within LOOP_BYTES and polling no
// input, has hung.
constexpr uint32_t HANG_WATCH_MS = 2000;
constexpr uint32_t LOOP_BYTES = 64;
constexpr int CLOCK_BOTTOM = 22; // the rows the clock's tick redraws lie above
// The registers a wait for the shopper polls: the key-down and pen-down lines, the serial
// receiver.
constexpr std::array<const char*, 3> INPUT_REGISTERS = {"PDATG", "UFSTAT0", "UTRSTAT0"};

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}
double seconds(Cycle cycles)
{
    return static_cast<double>(cycles) / MCLK_HZ;
}

} // namespace

bool in_interrupt_handler(const Machine& machine)
{
    return (machine.cpu().cpsr() & 0x1f) == MODE_IRQ;
}

void HangWatch::note_progress()
{
    machine_.board().lcd_frame(frame_);
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (size_t i = CLOCK_BOTTOM * LCD_WIDTH; i < frame_.size(); ++i)
        hash = (hash ^ frame_[i]) * 1099511628211ull;
    const size_t console = control_.console().size();
    if (hash != frame_hash_ || console != console_size_) {
        changed_after_ = looked_at_;
        changed_by_ = machine_.now();
    }
    looked_at_ = machine_.now();
    frame_hash_ = hash;
    console_size_ = console;
}

std::optional<std::string> HangWatch::report()
{
    note_progress();
    const uint64_t frame = frame_hash_;
    const size_t console = console_size_;
    struct Span {
        uint32_t low = UINT32_MAX, high = 0;
        unsigned samples = 0;
    } foreground, handler;
    watching_ = true;
    watched_reads_.clear();
    bool progressed = false;
    for (uint32_t ms = 0; ms < HANG_WATCH_MS && !progressed; ++ms) {
        machine_.run_for(cycles_from_ms(1));
        note_progress();
        progressed = machine_.halted() || frame_hash_ != frame || console_size_ != console;
        Span& span = in_interrupt_handler(machine_) ? handler : foreground;
        const uint32_t pc = machine_.cpu().reg(15);
        span.low = std::min(span.low, pc);
        span.high = std::max(span.high, pc);
        span.samples++;
    }
    watching_ = false;
    const Span& loop = foreground.samples ? foreground : handler;
    if (progressed || loop.high - loop.low > LOOP_BYTES)
        return {};
    for (const char* name : INPUT_REGISTERS) {
        uint32_t addr = 0;
        if (machine_.board().find_register(name, addr) && watched_reads_.count(addr))
            return {}; // waiting for the shopper, not hung
    }

    const uint32_t cpsr = machine_.cpu().cpsr();
    std::string registers;
    for (const char* name : {"INTMSK", "INTPND", "I_ISPR"}) {
        uint32_t addr = 0, value = 0;
        if (machine_.board().find_register(name, addr) && machine_.board().peek(addr, value))
            registers += std::string(", ") + name + " " + hex(value);
    }
    const std::string function = machine_.program().describe(loop.low);
    std::string line;
    try {
        line = LineTable::read(machine_.program().path).where(loop.low);
    } catch (const LoadError&) { // no line table: the function and addresses tell it
    }
    if (!line.empty())
        line = ", " + line;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "the firmware hangs in %s%s (its loop %s to %s%s) at %.3f s of virtual time: "
                  "nothing on the screen or the console has changed for %.3f to %.3f s; "
                  "IRQ %s, FIQ %s%s",
                  function.empty() ? hex(loop.low).c_str() : function.c_str(), line.c_str(),
                  hex(loop.low).c_str(), hex(loop.high).c_str(),
                  &loop == &handler ? ", in an interrupt handler" : "", seconds(machine_.now()),
                  seconds(machine_.now() - changed_by_), seconds(machine_.now() - changed_after_),
                  cpsr & CPSR_I ? "masked" : "enabled", cpsr & CPSR_F ? "masked" : "enabled",
                  registers.c_str());
    return text;
}

} // namespace sim
