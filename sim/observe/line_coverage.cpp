/*
 * Turns the core's reports of executed blocks into counts per source line and writes them as an
 * lcov tracefile. LineTable::read() takes line ranges and functions from the ELF; LineCoverage
 * then hangs two callbacks on the Cpu, add() for blocks run and repeat() for skipped loop periods,
 * both adding to blocks_, keyed by address and size. Nothing is resolved to lines while the core
 * runs: tracefile() spreads the blocks over their instructions, then looks ranges and functions up
 * in those counts. encode() and merge() carry blocks_ between runs as text.
 */
#include "observe/line_coverage.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace sim {

namespace {

// A source file as the tracefile names it: only one at hand, by its absolute path.
bool at_hand(const std::string& path)
{
    std::error_code error;
    return !path.empty() && path[0] == '/' && std::filesystem::is_regular_file(path, error);
}

} // namespace

// An id is the path's index in files_. Paths are only appended, so ids already stored in ranges
// and functions stay right.
unsigned LineTable::file_id(const std::string& path)
{
    const auto it = std::find(files_.begin(), files_.end(), path);
    if (it != files_.end())
        return static_cast<unsigned>(it - files_.begin());
    files_.push_back(path);
    return static_cast<unsigned>(files_.size() - 1);
}

std::string LineTable::where(uint32_t addr) const
{
    // upper_bound finds the first range that begins past addr, so the one before it is the sole
    // candidate; this needs ranges_ sorted by begin. With [0x100, 0x108) and [0x110, 0x114), 0x104
    // falls in the first, while 0x10c lies past its end and gives an empty string.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), addr,
                                        [](uint32_t a, const Range& r) { return a < r.begin; });
    if (after == ranges_.begin() || addr >= std::prev(after)->end)
        return "";
    return files_[std::prev(after)->file] + ":" + std::to_string(std::prev(after)->line);
}

LineTable LineTable::read(const std::string& elf)
{
    const int fd = ::open(elf.c_str(), O_RDONLY);
    if (fd < 0)
        throw LoadError(elf + ": cannot be read for its line table");
    Dwarf* dwarf = dwarf_begin(fd, DWARF_C_READ);
    if (!dwarf) {
        ::close(fd);
        throw LoadError(elf + ": no DWARF line table (build it with -g): " + dwarf_errmsg(-1));
    }
    LineTable table;
    Dwarf_Off offset = 0, next = 0;
    size_t header = 0;
    while (dwarf_nextcu(dwarf, offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die unit;
        Dwarf_Lines* lines = nullptr;
        size_t count = 0;
        if (dwarf_offdie(dwarf, offset + header, &unit) &&
            dwarf_getsrclines(&unit, &lines, &count) == 0) {
            // Each row holds from its address up to the next row's, within a sequence.
            for (size_t i = 0; i + 1 < count; ++i) {
                Dwarf_Line* row = dwarf_onesrcline(lines, i);
                Dwarf_Line* following = dwarf_onesrcline(lines, i + 1);
                bool end = false;
                Dwarf_Addr begin = 0, stop = 0;
                int line = 0;
                const char* file = dwarf_linesrc(row, nullptr, nullptr);
                if (dwarf_lineendsequence(row, &end) != 0 || end || !file ||
                    dwarf_lineaddr(row, &begin) != 0 || dwarf_lineaddr(following, &stop) != 0 ||
                    dwarf_lineno(row, &line) != 0 || line <= 0 || stop <= begin ||
                    !at_hand(file))
                    continue;
                table.ranges_.push_back({static_cast<uint32_t>(begin),
                                         static_cast<uint32_t>(stop), table.file_id(file),
                                         static_cast<unsigned>(line)});
            }
            dwarf_getfuncs(
                &unit,
                [](Dwarf_Die* function, void* self) {
                    auto& t = *static_cast<LineTable*>(self);
                    Dwarf_Addr addr = 0;
                    int line = 0;
                    Dwarf_Attribute attr;
                    const char* file = dwarf_decl_file(function);
                    // The linkage name keeps C++ overloads apart; a function without one, as in C,
                    // falls back to its plain name.
                    const char* name =
                        dwarf_attr_integrate(function, DW_AT_linkage_name, &attr)
                            ? dwarf_formstring(&attr)
                            : dwarf_diename(function);
                    if (dwarf_lowpc(function, &addr) == 0 && file && name && at_hand(file) &&
                        dwarf_decl_line(function, &line) == 0)
                        t.functions_.push_back({static_cast<uint32_t>(addr), t.file_id(file),
                                                static_cast<unsigned>(line), name});
                    return int(DWARF_CB_OK);
                },
                &table, 0);
        }
        offset = next;
    }
    dwarf_end(dwarf);
    ::close(fd);
    if (table.ranges_.empty())
        throw LoadError(elf + ": no line table of sources at hand (build it with -g)");
    std::sort(table.ranges_.begin(), table.ranges_.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
    // A function defined in a header is described by every unit that emits it.
    auto& functions = table.functions_;
    std::sort(functions.begin(), functions.end(),
              [](const Function& a, const Function& b) { return a.addr < b.addr; });
    // unique drops neighbours only, so the sort by address must come first.
    functions.erase(std::unique(functions.begin(), functions.end(),
                                [](const Function& a, const Function& b) { return a.addr == b.addr; }),
                    functions.end());
    return table;
}

LineCoverage::LineCoverage(Machine& machine, LineTable table)
    : machine_(machine), table_(std::move(table))
{
    // Both callbacks capture this, so the object must stay where it is while they are installed,
    // and the destructor takes them off so that the Cpu cannot call into a dead object.
    machine_.cpu().on_executed = [this](uint32_t addr, uint32_t bytes, int64_t times) {
        add(addr, bytes, times);
    };
    machine_.cpu().on_repeated = [this](uint64_t instructions, uint64_t times) {
        return repeat(instructions, times);
    };
}

LineCoverage::~LineCoverage()
{
    machine_.cpu().on_executed = nullptr;
    machine_.cpu().on_repeated = nullptr;
}

namespace {

// More than the longest period the fast paths skip (100 ms of virtual time).
constexpr int64_t KEPT_INSTRUCTIONS = 1 << 21;

int64_t instructions_of(uint64_t block, int64_t times)
{
    // The low half of the key is the block's size in bytes, at 4 bytes an instruction: 12 bytes
    // run 5 times are 15 instructions.
    return static_cast<int64_t>(static_cast<uint32_t>(block) / 4) * times;
}

} // namespace

void LineCoverage::add(uint32_t addr, uint32_t bytes, int64_t times)
{
    const uint64_t block = uint64_t(addr) << 32 | bytes;
    blocks_[block] += times;
    latest_.push_back({block, times});
    latest_instructions_ += instructions_of(block, times);
    // latest_instructions_ falls with each entry dropped, so it stays the sum over latest_. The
    // newest entry is kept even if it alone exceeds the limit.
    while (latest_instructions_ > KEPT_INSTRUCTIONS && latest_.size() > 1) {
        latest_instructions_ -= instructions_of(latest_.front().block, latest_.front().times);
        latest_.pop_front();
    }
}

bool LineCoverage::repeat(uint64_t instructions, uint64_t times)
{
    int64_t found = 0;
    size_t first = latest_.size();
    // Walks back from the newest entry until enough instructions are gathered. With entries of 6
    // and 4 instructions, a period of 10 matches both; one of 8 also reaches 10 and is refused, as
    // is one longer than all that is kept.
    while (first > 0 && found < static_cast<int64_t>(instructions)) {
        --first;
        found += instructions_of(latest_[first].block, latest_[first].times);
    }
    if (found != static_cast<int64_t>(instructions))
        return false;
    // The period was already counted once when it ran, so only the further times are added: an
    // entry run twice, repeated 50 times, adds 100.
    for (size_t i = first; i < latest_.size(); ++i)
        blocks_[latest_[i].block] += latest_[i].times * static_cast<int64_t>(times);
    return true;
}

std::string LineCoverage::encode() const
{
    std::string text;
    char line[64];
    for (const auto& [key, times] : blocks_) {
        if (times == 0)
            continue;
        std::snprintf(line, sizeof line, "%" PRIx64 " %" PRId64 "\n", key, times);
        text += line;
    }
    return text;
}

bool LineCoverage::merge(const std::string& text)
{
    std::istringstream in(text);
    // Lines are gathered apart first, so a malformed one returns false with blocks_ untouched.
    // Empty text is accepted and adds nothing.
    std::unordered_map<uint64_t, int64_t> read;
    for (std::string line; std::getline(in, line);) {
        uint64_t key = 0;
        int64_t times = 0;
        char rest = 0;
        // The final %c matches only if something follows the two numbers, making the result 3; a
        // blank line or a missing number gives less than 2. Both are refused.
        if (std::sscanf(line.c_str(), "%" SCNx64 " %" SCNd64 " %c", &key, &times, &rest) != 2)
            return false;
        read[key] += times;
    }
    for (const auto& [key, times] : read)
        blocks_[key] += times;
    return true;
}

std::unordered_map<uint32_t, uint64_t> LineCoverage::instruction_counts() const
{
    // Overlapping blocks add up: 12 bytes at 0x100 run 5 times and 8 bytes at 0x104 run twice give
    // 5 at 0x100 and 7 at 0x104 and 0x108. Sums are signed, as the blocks' counts are, and only
    // positive totals are passed on.
    std::unordered_map<uint32_t, int64_t> signed_counts;
    for (const auto& [key, times] : blocks_) {
        const uint32_t addr = static_cast<uint32_t>(key >> 32), bytes = static_cast<uint32_t>(key);
        for (uint32_t a = addr; a < addr + bytes; a += 4)
            signed_counts[a] += times;
    }
    std::unordered_map<uint32_t, uint64_t> counts;
    for (const auto& [addr, times] : signed_counts)
        if (times > 0)
            counts[addr] = static_cast<uint64_t>(times);
    return counts;
}

std::string LineCoverage::tracefile() const
{
    const auto counts = instruction_counts();
    const auto count_at = [&](uint32_t addr) -> uint64_t {
        const auto it = counts.find(addr);
        return it == counts.end() ? 0 : it->second;
    };
    struct Function {
        unsigned line;
        std::string name;
        uint64_t count;
    };
    const size_t files = table_.files().size();
    std::vector<std::map<unsigned, uint64_t>> lines(files);
    std::vector<std::vector<Function>> functions(files);
    for (const LineTable::Range& r : table_.ranges()) {
        // The lookup creates the line's entry at 0, so a line that did not run is still listed,
        // with count 0. A line split over several ranges keeps the largest count among them.
        uint64_t& most = lines[r.file][r.line];
        for (uint32_t a = r.begin; a < r.end; a += 4)
            most = std::max(most, count_at(a));
    }
    for (const LineTable::Function& fn : table_.functions())
        functions[fn.file].push_back({fn.line, fn.name, count_at(fn.addr)});

    // File ids index lines and functions, so the ids are sorted by path and the tables stay as
    // they are.
    std::vector<unsigned> order(files);
    for (unsigned i = 0; i < files; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](unsigned a, unsigned b) { return table_.files()[a] < table_.files()[b]; });
    std::ostringstream out;
    for (const unsigned f : order) {
        out << "TN:\nSF:" << table_.files()[f] << "\n";
        std::sort(functions[f].begin(), functions[f].end(),
                  [](const Function& a, const Function& b) { return a.line < b.line; });
        unsigned functions_hit = 0;
        for (const Function& fn : functions[f])
            out << "FN:" << fn.line << "," << fn.name << "\n";
        for (const Function& fn : functions[f]) {
            out << "FNDA:" << fn.count << "," << fn.name << "\n";
            functions_hit += fn.count > 0;
        }
        out << "FNF:" << functions[f].size() << "\nFNH:" << functions_hit << "\n";
        unsigned hit = 0;
        for (const auto& [line, count] : lines[f]) {
            out << "DA:" << line << "," << count << "\n";
            hit += count > 0;
        }
        out << "LF:" << lines[f].size() << "\nLH:" << hit << "\nend_of_record\n";
    }
    return out.str();
}

} // namespace sim
