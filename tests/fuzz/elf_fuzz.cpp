// The program loader on arbitrary bytes: a program is read and placed, or refused with a
// LoadError; nothing else may happen (no crash, no undefined behaviour, no other exception).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const sim::Program program = sim::Program::parse({data, data + size}, "fuzz.elf");
        // What the board and the debugger ask of a program once it is read.
        for (const sim::Program::Segment& s : program.segments) {
            program.describe(s.addr);
            program.describe(s.addr + s.mem_size - 1);
        }
        for (const sim::Symbol& s : program.symbols)
            program.find(s.name);
        sim::check_layout(program, {});
    } catch (const sim::LoadError&) {
    }
    return 0;
}
