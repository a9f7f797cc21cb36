// Traces of a run of the real firmware: every interrupt's entry names its source and is
// followed by its return to the instruction it interrupted; register accesses carry their
// register's name, value and PC, only those of the range asked for, with a record of each run of
// a loop's passes skipped that read them.

#include <cstdio>
#include <sstream>

#include "observe/tracer.h"
#include "terminal.h"

namespace systest {
namespace {

class Trace : public Terminal {
protected:
    // Runs the firmware from start-up to the first fruit put on the scale and returns the text
    // traced on the way; list selects what is recorded, such as "irq" or an mmio address range.
    std::string traced(const std::string& list)
    {
        sim::TraceOptions options;
        std::string error;
        EXPECT_TRUE(sim::TraceOptions::parse(list, options, error)) << error;
        std::FILE* file = std::tmpfile();
        {
            // Attached before start_up() so that the trace has the firmware's first accesses. The
            // inner block ends the tracer's life before the file is rewound and read.
            sim::Tracer tracer(machine, options, file);
            EXPECT_TRUE(start_up());
            EXPECT_TRUE(welcome());
            uint16_t weight = 0;
            EXPECT_TRUE(place_fruit(weight));
        }
        std::string out;
        std::rewind(file);
        // c is an int so that a byte 0xff cannot be taken for EOF.
        for (int c; (c = std::fgetc(file)) != EOF;)
            out += static_cast<char>(c);
        std::fclose(file);
        return out;
    }
};

TEST_F(Trace, EveryInterruptEntryNamesItsSourceAndReturnsWhereItCameIn)
{
    const std::string trace = traced("irq");
    std::istringstream lines(trace);
    // Addresses of the interrupts entered and not yet returned from, innermost last, so nested
    // interrupts must return in reverse order.
    std::vector<std::string> open;
    int entries = 0, buttons = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time, kind, what, source, at, where;
        words >> time >> kind >> what;
        ASSERT_EQ(kind, "irq") << line;
        if (what == "enter") {
            words >> source >> at >> where;
            ++entries;
            buttons += source == "eint4567";
            open.push_back(where);
        } else {
            // A return line reads "return to" and an address, so what already holds "return" and
            // at takes "to".
            words >> at >> where;
            ASSERT_EQ(what + " " + at, "return to") << line;
            ASSERT_FALSE(open.empty()) << line;
            EXPECT_EQ(where, open.back()) << "returns where it came in";
            open.pop_back();
        }
    }
    EXPECT_GT(entries, 3);
    EXPECT_GE(buttons, 1) << "the push button's interrupt:\n" << trace;
    // The run stops at an arbitrary moment, possibly inside a handler, so one entry may be left
    // without its return.
    EXPECT_LE(open.size(), 1u) << "every interrupt returned";
}

TEST_F(Trace, RegisterAccessesAreNamedAndKeptToTheirRange)
{
    const std::string trace = traced("mmio:0x01d50000-0x01d50040");
    EXPECT_NE(trace.find("mmio write TCON 0x01d50008 = 0x"), std::string::npos) << trace;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time, kind, how, name, addr, op, value, width, bytes, pc, where;
        words >> time >> kind;
        // Skip records have a layout of their own and are checked apart. The starred conversions
        // store nothing and are not counted, so a full match gives 3.
        if (kind == "skip") {
            unsigned long long passes = 0, instructions = 0;
            double until = 0;
            EXPECT_EQ(std::sscanf(line.c_str(), "%*f skip %llu passes of %llu instructions at %*s %*s until %lf",
                                  &passes, &instructions, &until),
                      3)
                << line;
            EXPECT_GT(until, std::stod(time)) << line;
            continue;
        }
        words >> how >> name >> addr >> op >> value >> width >> bytes >> pc >> where;
        EXPECT_EQ(kind, "mmio") << line;
        EXPECT_TRUE((how == "write" && op == "=") || (how == "read" && op == "->")) << line;
        const uint32_t a = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
        EXPECT_TRUE(a >= 0x01d50000 && a <= 0x01d50040) << line;
        EXPECT_EQ(width + " " + bytes + " " + pc, "(4 bytes) pc") << line;
        // rfind from position 0 is a prefix test: the PC has to begin with 0x0c1.
        EXPECT_EQ(where.rfind("0x0c1", 0), 0u) << line;
    }
}

} // namespace
} // namespace systest
