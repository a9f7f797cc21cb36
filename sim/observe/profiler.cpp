#include "observe/profiler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/output_file.h"

namespace sim {
namespace {

constexpr uint32_t NEVER_RETURNS = 0xffffffff;

// A function's name as a stack shows it: demangled, without its parameters, with no blank or
// semicolon (the folded format's separators).
std::string stack_name(const std::string& symbol)
{
    std::string name = function_name(symbol);
    std::replace(name.begin(), name.end(), ' ', '_');
    std::replace(name.begin(), name.end(), ';', '_');
    return name;
}

// Where an exception's handler returns to, from the link register it was given: the
// interrupted instruction for an interrupt or a prefetch abort, the one that faulted for a
// data abort, the next one for an undefined instruction or an SWI.
uint32_t exception_return(uint32_t vector, uint32_t lr)
{
    switch (vector) {
    case 0x0c: // prefetch abort
    case 0x18: // IRQ
    case 0x1c: // FIQ
        return lr - 4;
    case 0x10: // data abort
        return lr - 8;
    default:
        return lr;
    }
}

} // namespace

Profiler::Profiler(Machine& machine) : machine_(machine)
{
    for (const Symbol& s : machine_.program().symbols)
        if (s.function)
            functions_.push_back(&s);
    Cpu& cpu = machine_.cpu();
    if (FastPaths* fast = machine_.fast_paths()) { // it must see every block: none on the host
        host_loops_ = fast->host_loops();
        fast->set_host_loops(false);
    }
    charged_to_ = cpu.cycles();
    stack_.push_back({node(NO_NODE, name_of(cpu.reg(15))), NEVER_RETURNS});
    cpu.on_block_entered = [this](uint32_t addr, uint32_t size) { block(addr, size); };
    cpu.on_exception = [this](uint32_t vector, uint32_t lr) { exception(vector, lr); };
}

Profiler::~Profiler()
{
    Cpu& cpu = machine_.cpu();
    cpu.on_block_entered = nullptr;
    cpu.on_exception = nullptr;
    if (FastPaths* fast = machine_.fast_paths())
        fast->set_host_loops(host_loops_);
}

void Profiler::charge()
{
    const Cycle now = machine_.cpu().cycles();
    nodes_[stack_.back().node].cycles += now - charged_to_;
    charged_to_ = now;
}

void Profiler::block(uint32_t addr, uint32_t size)
{
    charge(); // up to here the time was spent on the stack as it was
    bool returned = false;
    for (size_t i = stack_.size(); i-- > 0;) {
        if (stack_[i].return_to == addr) {
            stack_.resize(std::max<size_t>(i, 1));
            returned = true;
            break;
        }
    }
    Frame& top = stack_.back();
    if (!returned && sequential_ok_ && addr != last_insn_ + 4 &&
        machine_.cpu().reg(14) == last_insn_ + 4) {
        stack_.push_back({node(top.node, name_of(addr)), last_insn_ + 4});
    } else if (!returned) {
        const unsigned name = name_of(addr);
        if (nodes_[top.node].name != name)
            top.node = node(nodes_[top.node].parent, name);
    }
    last_insn_ = addr + size - 4;
    sequential_ok_ = true;
}

void Profiler::exception(uint32_t vector, uint32_t lr)
{
    charge();
    stack_.push_back({node(NO_NODE, name_of(vector)), exception_return(vector, lr)});
    sequential_ok_ = false;
}

unsigned Profiler::name_of(uint32_t addr)
{
    std::string name = addr < ROM_SIZE ? "[boot_rom]" : "[unknown]";
    const auto after = std::upper_bound(functions_.begin(), functions_.end(), addr,
                                        [](uint32_t a, const Symbol* s) { return a < s->addr; });
    if (after != functions_.begin()) {
        // A label without a size (the start-up code's) reaches to the next function.
        const Symbol* s = *(after - 1);
        const uint32_t end = s->size > 0 ? s->addr + s->size
                             : after != functions_.end() ? (*after)->addr
                                                         : s->addr;
        if (addr < end)
            name = stack_name(s->name);
    }
    const auto [it, added] = name_ids_.try_emplace(name, static_cast<unsigned>(names_.size()));
    if (added)
        names_.push_back(name);
    return it->second;
}

unsigned Profiler::node(unsigned parent, unsigned name)
{
    const auto [it, added] =
        children_.try_emplace({parent, name}, static_cast<unsigned>(nodes_.size()));
    if (added)
        nodes_.push_back({parent, name});
    return it->second;
}

std::string Profiler::folded()
{
    charge();
    std::vector<std::string> lines;
    for (const Node& n : nodes_) {
        if (n.cycles == 0)
            continue;
        std::string stack = names_[n.name];
        for (unsigned p = n.parent; p != NO_NODE; p = nodes_[p].parent)
            stack = names_[nodes_[p].name] + ";" + stack;
        lines.push_back(stack + " " + std::to_string(n.cycles));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

bool Profiler::write(const std::string& path, std::string& error)
{
    error = write_output(path, folded());
    return error.empty();
}

} // namespace sim
