/*
 * Turns machine callbacks into text lines stamped with virtual time. TraceOptions::parse() fills
 * the options, the Tracer's constructor hooks the callbacks they need, and each handler formats
 * its event and passes it to line(), which writes to the caller's file. Two pieces of state tie
 * the handlers together: exception() pushes return addresses that block() later matches, and
 * access() keeps the time of its last line, which skipped() tests to decide whether a skip is
 * worth a line.
 */
#include "observe/tracer.h"

#include <charconv>
#include <cinttypes>
#include <cstring>

namespace sim {
namespace {

// Accepts decimal or 0x-prefixed hex and requires that the whole text is used: "", "12z" and a
// number beyond 32 bits all fail. value may have been changed even when the answer is false.
bool parse_address(std::string_view text, uint32_t& value)
{
    // "0x" alone is too short to count as hex; it is read as decimal, stops at the x and fails.
    // The prefix is stripped because from_chars does not accept one.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex)
        text.remove_prefix(2);
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, hex ? 16 : 10);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// nullptr for a vector the exceptions trace does not name, which exception() takes as nothing to
// write.
const char* exception_name(uint32_t vector)
{
    switch (vector) {
    case 0x04:
        return "undefined instruction";
    case 0x08:
        return "swi";
    case 0x0c:
        return "prefetch abort";
    case 0x10:
        return "data abort";
    default:
        return nullptr;
    }
}

} // namespace

// Stops at the first bad item, leaving out with what was read before it. A later mmio range
// replaces an earlier one, and a plain mmio leaves the range as it stands.
bool TraceOptions::parse(const std::string& list, TraceOptions& out, std::string& error)
{
    out = TraceOptions{};
    size_t start = 0;
    // With <= an empty list still yields one empty item, which is refused, and so does a trailing
    // comma: "irq," has size 4, and start is 4 after the first item. The last item moves start to
    // size + 1, which ends the loop.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        start = comma + 1;
        if (item == "irq") {
            out.irq = true;
        } else if (item == "exceptions") {
            out.exceptions = true;
        } else if (item == "mmio") {
            out.mmio = true;
        } else if (item.rfind("mmio:", 0) == 0) {
            const std::string range = item.substr(5);
            const size_t dash = range.find('-');
            if (dash == std::string::npos ||
                !parse_address(std::string_view(range).substr(0, dash), out.mmio_first) ||
                !parse_address(std::string_view(range).substr(dash + 1), out.mmio_last) ||
                out.mmio_first > out.mmio_last) {
                error = "mmio wants a range FIRST-LAST, not \"" + range + "\"";
                return false;
            }
            out.mmio = true;
        } else {
            error = "a trace is irq, exceptions or mmio[:FIRST-LAST], not \"" + item + "\"";
            return false;
        }
    }
    return true;
}

Tracer::Tracer(Machine& machine, const TraceOptions& options, std::FILE* file)
    : machine_(machine), options_(options), file_(file)
{
    Cpu& cpu = machine_.cpu();
    // Hooked whatever the options, because interrupts and the other exceptions arrive by the same
    // callback; exception() sorts them out.
    exception_hook_.emplace(cpu.on_exception,
                            [this](uint32_t vector, uint32_t lr) { exception(vector, lr); });
    // Every block however it runs, so that the fast paths stay on.
    if (options_.irq)
        block_hook_.emplace(cpu.on_block_start, [this](const BlockStart& start) { block(start); });
    if (options_.mmio) {
        machine_.on_access = [this](bool write, uint32_t addr, uint32_t value, unsigned size) {
            access(write, addr, value, size);
        };
        skip_hook_.emplace(cpu.on_skipped, [this](const Skipped& skip) { skipped(skip); });
    }
    if (options_.exceptions)
        fault_hook_.emplace(machine_.on_fault, [this](const Fault& f) {
            if (f.kind == Fault::Kind::DefaultHandler)
                line(f.when, "exception default handler " +
                                 (f.handler ? machine_.describe(f.handler) + " " : "") +
                                 "reached at " + machine_.describe(f.pc));
        });
}

Tracer::~Tracer()
{
    machine_.on_access = nullptr;
    std::fflush(file_);
}

void Tracer::line(Cycle when, const std::string& text)
{
    // Cycles over MCLK_HZ give seconds: at 64 MHz, cycle 640000 prints as 0.010000.
    std::fprintf(file_, "%12.6f %s\n", static_cast<double>(when) / MCLK_HZ, text.c_str());
}

// Interrupts (vectors 0x18 and 0x1c) are written under the irq option, the named vectors under
// exceptions.
void Tracer::exception(uint32_t vector, uint32_t lr)
{
    const Cycle now = machine_.cpu().cycles();
    if (vector == 0x18 || vector == 0x1c) {
        if (!options_.irq)
            return;
        uint32_t addr = 0, in_service = 0;
        const Board& board = machine_.board();
        board.find_register(vector == 0x18 ? "I_ISPR" : "F_ISPR", addr);
        board.peek(addr, in_service);
        std::string source = "none";
        // The loop runs on past a match, so the highest bit set names the source: 0x5 has bits 0
        // and 2, and source 2 is written. With no bit set it stays "none".
        for (unsigned s = 0; s < 26; ++s)
            if (in_service >> s & 1)
                source = Board::interrupt_source_name(s);
        // The link register of an interrupt is 4 past the instruction to resume at. block() waits
        // for a block starting there; nested interrupts stack up, the innermost last.
        returns_.push_back(lr - 4);
        line(now, std::string(vector == 0x18 ? "irq" : "fiq") + " enter " + source + " at " +
                      machine_.describe(lr - 4));
    } else if (const char* name = exception_name(vector); name && options_.exceptions) {
        // A data abort leaves the link register 8 past the instruction that aborted, hence its
        // larger offset.
        line(now, std::string("exception ") + name + " at " +
                      machine_.describe(vector == 0x10 ? lr - 8 : lr - 4));
    }
}

// Only the innermost return address is compared, so nested interrupts are closed in reverse order
// of entry. An FIQ's return is also written as "irq return".
void Tracer::block(const BlockStart& start)
{
    if (!returns_.empty() && returns_.back() == start.addr) {
        returns_.pop_back();
        line(start.ticks >> Cpu::TICK_BITS, "irq return to " + machine_.describe(start.addr));
    }
}

void Tracer::access(bool write, uint32_t addr, uint32_t value, unsigned size)
{
    // Both ends belong to the range. An access outside it leaves accessed_ alone too, so it cannot
    // make a skip appear.
    if (addr < options_.mmio_first || addr > options_.mmio_last)
        return;
    std::string name = machine_.board().register_name(addr);
    char text[160];
    std::snprintf(text, sizeof text, "mmio %s %s 0x%08x %s 0x%08x (%u bytes) pc ",
                  write ? "write" : "read", name.empty() ? "?" : name.c_str(), addr,
                  write ? "=" : "->", value, size);
    line(machine_.now(), text + machine_.describe(machine_.cpu().access_pc(addr)));
    // Kept in ticks, the unit of a Skipped's from and to, which are finer than cycles by
    // TICK_BITS.
    accessed_ = machine_.now() << Cpu::TICK_BITS;
}

void Tracer::skipped(const Skipped& skip)
{
    // The time of one pass. A skip from 1000 to 5000 in 40 passes has passes of 100 ticks, so it
    // is written only if the last traced access came after 800.
    const uint64_t pass = (skip.to - skip.from) / skip.passes;
    if (!accessed_ || *accessed_ + 2 * pass <= skip.from)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "skip %" PRIu64 " passes of %" PRIu64 " instructions at ",
                  skip.passes, skip.instructions);
    char until[32];
    std::snprintf(until, sizeof until, " until %.6f",
                  static_cast<double>(skip.to >> Cpu::TICK_BITS) / MCLK_HZ);
    line(skip.from >> Cpu::TICK_BITS, text + machine_.describe(skip.addr) + until);
}

} // namespace sim
