// The board loading saved states whose header is right: a state of the firmware, taken once
// the clock shows, with the fuzzer's bytes written over its parts, and its checksum, lengths
// and program made right, so that every input reaches the parts' own checks. A state is taken
// whole or refused with a StateError, and the board then runs on: it must neither crash nor
// hang.
//
// An input is a list of patches, each an offset (u32, little-endian), a length (u8) and that
// many bytes; the offsets count over the parts without the bytes of the memory pages, where
// the values that matter are.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/memory_map.h"
#include "machine/machine.h"
#include "machine/snapshot.h"

namespace {

struct Board {
    sim::Machine machine;
    sim::StateFile seed;
    // [begin, end) of the payload the patches write to.
    std::vector<std::pair<size_t, size_t>> fields;
    std::vector<uint32_t> peeked; // the registers read after each run

    Board()
    {
        machine.load(sim::Program::read(FRUTA_ELF),
                     {sim::Picture::read(ASSETS_DIR "/pp.bmp", sim::PP_ADDR),
                      sim::Picture::read(ASSETS_DIR "/frutas.bmp", sim::FRUTAS_ADDR)});
        ready();
        const std::vector<uint8_t> file = machine.save_state();
        seed = sim::unpack_state(file.data(), file.size());
        find_fields();
        // What the monitor's `state` and a debugger read, which counts time on to now.
        for (const char* name : {"BCDSEC", "BCDMIN", "BCDDAY", "BCDYEAR", "TCNTO0", "TCNTO4", "WTCNT",
                                 "UTRSTAT0", "ADCDAT"})
            if (uint32_t addr = 0; machine.board().find_register(name, addr))
                peeked.push_back(addr);
        machine.load_state(seed);
    }

    // The operator's part done: the touch calibrated, the date and time typed, the clock
    // shown and read each second (as tools/ready.script does it).
    void ready()
    {
        machine.run_for(sim::cycles_from_ms(2500));
        const int touches[4][3] = {{160, 120, 30}, {2, 2, 150}, {316, 236, 150}, {160, 120, 150}};
        for (const auto& t : touches) {
            machine.board().touch(t[0], t[1]);
            machine.run_for(sim::cycles_from_ms(t[2]));
            machine.board().release_touch();
            machine.run_for(sim::cycles_from_ms(1500));
        }
        for (const char* field : {"22\n", "12\n", "26\n", "10\n", "15\n", "0\n"}) {
            for (const char* c = field; *c; ++c)
                machine.board().serial_in(static_cast<uint8_t>(*c));
            machine.run_for(sim::cycles_from_ms(500));
        }
        machine.run_for(sim::cycles_from_ms(3000));
    }

    // The state holds each page of memory that is not blank, ROM first, in rising order: the
    // fields are the bytes between those pages (their numbers and lengths among them).
    void find_fields()
    {
        const sim::Cpu& cpu = machine.cpu();
        std::vector<const uint8_t*> pages;
        for (uint32_t at = 0; at < sim::ROM_SIZE; at += sim::Cpu::PAGE)
            if (!blank(cpu.rom() + at, sim::Cpu::ROM_BLANK))
                pages.push_back(cpu.rom() + at);
        for (uint32_t at = 0; at < sim::RAM_SIZE; at += sim::Cpu::PAGE)
            if (const uint8_t* page = cpu.ram(sim::RAM_BASE + at, sim::Cpu::PAGE); !blank(page, 0))
                pages.push_back(page);
        const std::vector<uint8_t>& p = seed.payload;
        size_t from = 0;
        for (const uint8_t* page : pages) {
            const auto* found = static_cast<const uint8_t*>(
                memmem(p.data() + from, p.size() - from, page, sim::Cpu::PAGE));
            if (!found)
                break;
            fields.emplace_back(from, found - p.data());
            from = found - p.data() + sim::Cpu::PAGE;
        }
        fields.emplace_back(from, p.size());
    }

    static bool blank(const uint8_t* page, uint8_t byte)
    {
        return std::all_of(page, page + sim::Cpu::PAGE, [byte](uint8_t b) { return b == byte; });
    }

    size_t field_bytes() const
    {
        size_t n = 0;
        for (const auto& [begin, end] : fields)
            n += end - begin;
        return n;
    }

    // The payload offset of byte `at` of the fields.
    size_t payload_offset(size_t at) const
    {
        for (const auto& [begin, end] : fields) {
            if (at < end - begin)
                return begin + at;
            at -= end - begin;
        }
        return 0;
    }
};

// Never destroyed: the engine, closed after inputs whose code wrote into its own pages, leaves
// a page's write map behind (128 bytes, seen at the end of runs of main's target too), which
// the leak check at exit would take for an input's fault.
Board& board()
{
    static Board* const b = new Board;
    return *b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    board();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Board& b = board();
    // The patches go on the seed in place, and come off again afterwards.
    std::vector<std::pair<size_t, uint8_t>> saved;
    const size_t fields = b.field_bytes();
    for (size_t at = 0; at + 5 <= size;) {
        uint32_t offset = 0;
        std::memcpy(&offset, data + at, 4);
        const size_t length = std::min<size_t>(data[at + 4], size - at - 5);
        at += 5;
        for (size_t i = 0; i < length; ++i) {
            uint8_t& byte = b.seed.payload[b.payload_offset((offset + i) % fields)];
            saved.emplace_back(&byte - b.seed.payload.data(), byte);
            byte = data[at + i];
        }
        at += length;
    }
    bool loaded = true;
    try {
        b.machine.load_state(b.seed);
    } catch (const sim::StateError&) {
        loaded = false; // the board is as it was: the seed
    }
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        b.seed.payload[it->first] = it->second;
    if (loaded) {
        b.machine.run_for(sim::cycles_from_ms(5));
        for (const uint32_t addr : b.peeked) {
            uint32_t value = 0;
            b.machine.board().peek(addr, value);
        }
        b.machine.load_state(b.seed); // the next input starts from the same board
    }
    return 0;
}

