// Traces of a run of the real firmware: every interrupt's entry names its source and is
// followed by its return to the instruction it interrupted; register accesses carry their
// register's name, value and PC, only those of the range asked for.

#include <cstdio>
#include <regex>
#include <sstream>

#include "observe/tracer.h"
#include "terminal.h"

namespace systest {
namespace {

class Trace : public Terminal {
protected:
    std::string traced(const std::string& list)
    {
        sim::TraceOptions options;
        std::string error;
        EXPECT_TRUE(sim::TraceOptions::parse(list, options, error)) << error;
        std::FILE* file = std::tmpfile();
        {
            sim::Tracer tracer(machine, options, file);
            EXPECT_TRUE(start_up());
            EXPECT_TRUE(welcome());
            uint16_t weight = 0;
            EXPECT_TRUE(place_fruit(weight));
        }
        std::string out;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;)
            out += static_cast<char>(c);
        std::fclose(file);
        return out;
    }
};

TEST_F(Trace, EveryInterruptEntryNamesItsSourceAndReturnsWhereItCameIn)
{
    const std::string trace = traced("irq");
    const std::regex enter(R"(^ +\d+\.\d{6} irq enter (\w+) at (0x[0-9a-f]{8}).*$)");
    const std::regex back(R"(^ +\d+\.\d{6} irq return to (0x[0-9a-f]{8}).*$)");
    std::istringstream lines(trace);
    std::vector<std::string> open;
    int entries = 0, buttons = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, enter)) {
            ++entries;
            buttons += m[1] == "eint4567";
            open.push_back(m[2]);
        } else {
            ASSERT_TRUE(std::regex_match(line, m, back)) << line;
            ASSERT_FALSE(open.empty()) << line;
            EXPECT_EQ(m[1], open.back()) << "returns where it came in";
            open.pop_back();
        }
    }
    EXPECT_GT(entries, 3);
    EXPECT_GE(buttons, 1) << "the push button's interrupt:\n" << trace;
    EXPECT_LE(open.size(), 1u) << "every interrupt returned";
}

TEST_F(Trace, RegisterAccessesAreNamedAndKeptToTheirRange)
{
    const std::string trace = traced("mmio:0x01d50000-0x01d50040");
    EXPECT_NE(trace.find("mmio write TCON 0x01d50008 = 0x"), std::string::npos) << trace;
    std::istringstream lines(trace);
    const std::regex access(
        R"(^ +\d+\.\d{6} mmio (read|write) \w+ 0x01d500([0-3][0-9a-f]|40) (=|->) 0x[0-9a-f]{8} \(4 bytes\) pc 0x0c1[0-9a-f]{5}.*$)");
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(std::regex_match(line, access)) << line;
}

} // namespace
} // namespace systest
