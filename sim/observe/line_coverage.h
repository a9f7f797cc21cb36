// Line coverage of the firmware: how many times each instruction ran, however the core ran it
// (Cpu::on_executed), mapped to the program's source lines through the ELF's DWARF line table
// (elfutils' libdw), and written as an lcov tracefile (SF, FN/FNDA, DA, LF/LH) that genhtml
// renders. Only sources at hand are listed (the toolchain's libraries come without theirs).
//
// A line's count is the most any of its instructions ran; a function's, how often its first
// instruction ran. An instruction counts when it is issued, whether its condition held or not.
// The latest instructions run are kept in order, so that the periods of a long loop that the
// fast paths skip count as the period just run, again. Counts of runs forked from one another
// merge by adding what each ran after the fork.

#ifndef SIM_OBSERVE_LINE_COVERAGE_H
#define SIM_OBSERVE_LINE_COVERAGE_H

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "machine/machine.h"

namespace sim {

// Which source line each instruction address of a program belongs to, and where each of its
// functions is defined.
class LineTable {
public:
    struct Range {
        uint32_t begin, end; // [begin, end) of instructions
        unsigned file, line;
    };
    struct Function {
        uint32_t addr; // its first instruction
        unsigned file, line;
        std::string name; // as linked
    };
    // Reads the line table of the ELF file. Throws LoadError when it has none.
    static LineTable read(const std::string& elf);

    const std::vector<std::string>& files() const { return files_; }
    // "FILE:LINE" of the instruction at addr; "" where the table has none.
    std::string where(uint32_t addr) const;
    const std::vector<Range>& ranges() const { return ranges_; } // by address
    const std::vector<Function>& functions() const { return functions_; }

private:
    unsigned file_id(const std::string& path);

    std::vector<std::string> files_;
    std::vector<Range> ranges_;
    std::vector<Function> functions_;
};

class LineCoverage {
public:
    // Counts what the machine's core runs from now on, until destroyed.
    LineCoverage(Machine& machine, LineTable table);
    ~LineCoverage();
    LineCoverage(const LineCoverage&) = delete;
    LineCoverage& operator=(const LineCoverage&) = delete;

    // Forgets the counts so far (a forked run that reports only its own).
    void clear() { blocks_.clear(); }
    // The counts as text, and another run's added from such a text (false: not such a text).
    std::string encode() const;
    bool merge(const std::string& text);
    // The lcov tracefile.
    std::string tracefile() const;

private:
    struct Ran {
        uint64_t block; // addr << 32 | bytes
        int64_t times;
    };
    void add(uint32_t addr, uint32_t bytes, int64_t times);
    // The last `instructions` run, `times` more times: false when they do not start at a
    // block's start in what is kept.
    bool repeat(uint64_t instructions, uint64_t times);
    std::unordered_map<uint32_t, uint64_t> instruction_counts() const;

    Machine& machine_;
    LineTable table_;
    std::unordered_map<uint64_t, int64_t> blocks_; // addr << 32 | bytes -> runs
    std::deque<Ran> latest_;                       // in the order they ran
    int64_t latest_instructions_ = 0;
};

} // namespace sim

#endif
