/*
 * Feeds one run's blocks, exceptions and board activity to a stack follower and an interrupt
 * follower, and renders what they gathered as a table, a two-line summary or JSON. The hooks do
 * the collecting; the rendering methods only read the followers' figures. For runs in other
 * processes, encode writes the raw figures as lines and merge parses them back, folding them into
 * the followers here. Warnings, whether raised here or merged, pass through one method that lets
 * through the first for a source.
 */
#include "observe/firmware_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace sim {

namespace {

double ms(Cycle c)
{
    return static_cast<double>(c) * 1e3 / MCLK_HZ;
}

double seconds(Cycle c)
{
    return static_cast<double>(c) / MCLK_HZ;
}

// Quotes and backslashes are escaped, while control characters are dropped. The cast keeps bytes
// from 0x80 up, which a signed char would make negative and so smaller than 0x20.
std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + "\"";
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    // Longer results are cut at 511 characters, so text of open length, such as a described
    // address or a warning, is appended outside this function.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

} // namespace

// The hooks are the last members, so they are installed once both followers exist and taken off
// before these are destroyed; a hook firing outside that span would reach a dead follower. Each
// hook puts back the one it found, so instruments on the same machine must go in the reverse order
// of their coming.
FirmwareReport::FirmwareReport(Machine& machine, Cycle warn_after)
    : machine_(machine), stacks_(machine), irqs_(machine, warn_after),
      block_hook_(machine.cpu().on_block_start,
                  [this](const BlockStart& b) {
                      stacks_.block(b.addr, b.size, b.cpsr, b.sp);
                      irqs_.block(b);
                  }),
      exception_hook_(machine.cpu().on_exception,
                      [this](uint32_t vector, uint32_t lr) { irqs_.exception(vector, lr); }),
      activity_hook_(machine.on_activity, [this](Cycle when) { irqs_.activity(when); })
{
    // on_message is looked up when the error happens, so a receiver set after this constructor
    // still gets it.
    stacks_.on_error = [this](const std::string& m) {
        if (machine_.on_message)
            machine_.on_message(m);
    };
    irqs_.on_warning = [this](unsigned source, const std::string& m) { warned(source, m); };
}

void FirmwareReport::warned(unsigned source, const std::string& text)
{
    // An empty text means the source has not been reported yet. The text is stored even with no
    // on_warning set, because encode sends it on to the parent.
    if (source > IrqTiming::SOURCES || !warnings_[source].empty())
        return;
    warnings_[source] = text;
    if (on_warning)
        on_warning(text);
}

// The stored warnings stay, so a source already reported before a fork is not reported again after
// it.
void FirmwareReport::clear()
{
    stacks_.clear();
    irqs_.clear();
}

std::string FirmwareReport::text() const
{
    std::string out = "Stacks: the deepest stack pointer of each processor mode\n";
    out += "  mode           used   of bytes  deepest at\n";
    for (const StackDepths::Stack& s : stacks_.stacks()) {
        out += format("  %-11s %7u %11u  ", s.mode, s.depth(), s.top - s.bottom);
        // A top of 0 marks a mode that has no stack, which is told apart from a stack that was
        // never used.
        out += s.top == 0 ? "(no stack)" : s.used() ? machine_.describe(s.deepest_pc) : "(unused)";
        out += "\n";
    }
    out += "Interrupts: each source's handler, its longest run and its longest wait from the "
           "request\n";
    out += "  source     runs  longest ms  entered at s  longest wait ms  handler\n";
    const auto& sources = irqs_.sources();
    // The loop goes one past the last source, to the slot for interrupts whose source could not be
    // told, named "none".
    for (unsigned i = 0; i <= IrqTiming::SOURCES; ++i) {
        const IrqTiming::Source& s = sources[i];
        // Runs are counted when a handler returns, so one still running does not make its source
        // appear here.
        if (s.count == 0)
            continue;
        out += format("  %-8s %6" PRIu64 " %11.3f %13.6f %16.3f  ",
                      i < IrqTiming::SOURCES ? Board::interrupt_source_name(i) : "none",
                      s.count, ms(s.longest), seconds(s.longest_at), ms(s.latency));
        out += (s.handler ? machine_.describe(s.handler) : "(in the boot ROM)") + "\n";
    }
    const IrqTiming::Masked& m = irqs_.masked();
    if (m.longest == 0)
        out += "Interrupts masked outside the handlers: never\n";
    else
        out += format("Longest interrupts-masked section outside the handlers: %.3f ms from %.6f "
                      "s, masked at ",
                      ms(m.longest), seconds(m.at)) +
               machine_.describe(m.where) + "\n";
    return out;
}

std::string FirmwareReport::summary() const
{
    std::string out = "deepest stacks:";
    const char* comma = "";
    for (const StackDepths::Stack& s : stacks_.stacks()) {
        if (!s.used())
            continue;
        out += format("%s %s %u of %u bytes", comma, s.mode, s.depth(), s.top - s.bottom);
        comma = ",";
    }
    const auto& sources = irqs_.sources();
    // Both indexes start at source 0 and move only on a strictly larger figure, so a tie keeps the
    // lower source: longest runs of 0, 5 and 5 choose source 1. With no runs at all source 0 is
    // named, at 0.000 ms.
    unsigned run = 0, wait = 0;
    for (unsigned i = 0; i <= IrqTiming::SOURCES; ++i) {
        run = sources[i].longest > sources[run].longest ? i : run;
        wait = sources[i].latency > sources[wait].latency ? i : wait;
    }
    const auto name = [](unsigned i) {
        return i < IrqTiming::SOURCES ? Board::interrupt_source_name(i) : "none";
    };
    out += format("\nlongest handler %.3f ms (%s), longest wait %.3f ms (%s), longest "
                  "interrupts-masked section %.3f ms",
                  ms(sources[run].longest), name(run), ms(sources[wait].latency), name(wait),
                  ms(irqs_.masked().longest));
    if (irqs_.masked().longest)
        out += " at " + machine_.describe(irqs_.masked().where);
    return out + "\n";
}

std::string FirmwareReport::json() const
{
    std::string out = "{\n  \"stacks\": [";
    const char* comma = "";
    for (const StackDepths::Stack& s : stacks_.stacks()) {
        out += format("%s\n    {\"mode\": \"%s\", \"top\": %u, \"size\": %u, \"used\": %u, ",
                      comma, s.mode, s.top, s.top - s.bottom, s.depth());
        // An unused stack has no deepest instruction, hence null rather than the description of a
        // meaningless address.
        out += "\"deepest_at\": " +
               (s.used() ? json_string(machine_.describe(s.deepest_pc)) : std::string("null")) +
               "}";
        comma = ",";
    }
    out += "\n  ],\n  \"interrupts\": [";
    comma = "";
    const auto& sources = irqs_.sources();
    for (unsigned i = 0; i <= IrqTiming::SOURCES; ++i) {
        const IrqTiming::Source& s = sources[i];
        if (s.count == 0)
            continue;
        out += format("%s\n    {\"source\": \"%s\", \"runs\": %" PRIu64
                      ", \"longest_ms\": %.6f, \"longest_entered_s\": %.6f, "
                      "\"longest_wait_ms\": %.6f, \"handler\": ",
                      comma, i < IrqTiming::SOURCES ? Board::interrupt_source_name(i) : "none",
                      s.count, ms(s.longest), seconds(s.longest_at), ms(s.latency));
        out += (s.handler ? json_string(machine_.describe(s.handler)) : std::string("null")) + "}";
        comma = ",";
    }
    const IrqTiming::Masked& m = irqs_.masked();
    out += format("\n  ],\n  \"masked\": {\"longest_ms\": %.6f, \"from_s\": %.6f, \"where\": ",
                  ms(m.longest), seconds(m.at));
    out += (m.longest ? json_string(machine_.describe(m.where)) : std::string("null")) + "}\n}\n";
    return out;
}

std::string FirmwareReport::encode() const
{
    // Cycles and addresses go out as raw integers, so merging loses nothing to the rounding of the
    // printed reports.
    std::string out;
    const auto& stacks = stacks_.stacks();
    for (size_t i = 0; i < StackDepths::MODES; ++i)
        out += format("stack %zu %u %u %u %u\n", i, stacks[i].top, stacks[i].bottom,
                      stacks[i].deepest, stacks[i].deepest_pc);
    const auto& sources = irqs_.sources();
    for (unsigned i = 0; i <= IrqTiming::SOURCES; ++i) {
        const IrqTiming::Source& s = sources[i];
        out += format("irq %u %" PRIu64 " %" PRIu64 " %" PRIu64 " %u %" PRIu64 " %" PRIu64 "\n",
                      i, s.count, s.longest, s.longest_at, s.handler, s.latency, s.latency_at);
    }
    const IrqTiming::Masked& m = irqs_.masked();
    out += format("masked %" PRIu64 " %" PRIu64 " %u\n", m.longest, m.at, m.where);
    // A warning can span several lines, one for each caller, so its length goes ahead of it and
    // merge does not look for its end by newline.
    for (unsigned i = 0; i <= IrqTiming::SOURCES; ++i)
        if (!warnings_[i].empty())
            out += format("warning %u %zu\n", i, warnings_[i].size()) + warnings_[i] + "\n";
    return out;
}

bool FirmwareReport::merge(const std::string& text)
{
    // Parsing fills these local copies, and the followers change only after the whole text was
    // understood; malformed text leaves the figures as they were. A mode without a line keeps this
    // report's own values in the copy.
    auto stacks = stacks_.stacks();
    std::array<IrqTiming::Source, IrqTiming::SOURCES + 1> sources{};
    IrqTiming::Masked masked;
    std::vector<std::pair<unsigned, std::string>> warnings;
    for (size_t at = 0; at < text.size();) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            return false;
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        size_t i = 0, length = 0;
        StackDepths::Stack s;
        IrqTiming::Source q;
        // A line with an index out of range matches none of the indexed forms, falls through to
        // the masked form and is refused there.
        if (std::sscanf(line.c_str(), "stack %zu %u %u %u %u", &i, &s.top, &s.bottom,
                        &s.deepest, &s.deepest_pc) == 5 &&
            i < StackDepths::MODES) {
            // The mode's name is not in the text, so it is taken from the stack here at the same
            // index.
            s.mode = stacks[i].mode;
            stacks[i] = s;
        } else if (std::sscanf(line.c_str(),
                               "irq %zu %" SCNu64 " %" SCNu64 " %" SCNu64 " %u %" SCNu64
                               " %" SCNu64,
                               &i, &q.count, &q.longest, &q.longest_at, &q.handler, &q.latency,
                               &q.latency_at) == 7 &&
                   i <= IrqTiming::SOURCES) {
            sources[i] = q;
        } else if (std::sscanf(line.c_str(), "warning %zu %zu", &i, &length) == 2 &&
                   i <= IrqTiming::SOURCES && length < text.size() - at) {
            // The strict length check left room for the closing newline, skipped below: with 6
            // bytes left, a 5-byte warning fits and a 6-byte one does not.
            warnings.push_back({static_cast<unsigned>(i), text.substr(at, length)});
            at += length + 1;
        } else if (std::sscanf(line.c_str(), "masked %" SCNu64 " %" SCNu64 " %u", &masked.longest,
                               &masked.at, &masked.where) != 3) {
            return false;
        }
    }
    stacks_.merge(stacks);
    irqs_.merge(sources, masked);
    // Warnings come last, so a receiver that asks for the report sees the merged figures.
    for (const auto& [source, warning] : warnings)
        warned(source, warning);
    return true;
}

} // namespace sim
