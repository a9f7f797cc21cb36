// The host-side loader: the program from its ELF file (the PT_LOAD segments at their load
// addresses, the code ranges, the symbol table) and the two 4-bit BMP pictures the program
// finds in RAM. Everything is read and checked before anything is placed, so a bad file
// leaves the board as it was; no file is read past the size it can have, so a device or a
// pipe (/dev/zero) is refused as soon as it runs past that.

#ifndef SIM_MACHINE_LOADER_H
#define SIM_MACHINE_LOADER_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sim {

constexpr uint32_t PROGRAM_START = 0x0c100000;
constexpr uint32_t PP_ADDR = 0x0c210000;     // the welcome picture
constexpr uint32_t FRUTAS_ADDR = 0x0c220000; // the fruit menu
// The boot ROM's stacks and the handler slots, at the top of RAM: nothing is loaded there.
constexpr uint32_t BOOT_AREA_START = 0x0c7e0000;
// Interrupt source n's handler slot, which the boot ROM jumps through in vectored mode.
constexpr uint32_t SOURCE_SLOTS = 0x0c7fff20;

constexpr int BMP_WIDTH = 320;
constexpr int BMP_HEIGHT = 240;
constexpr uint32_t BMP_PIXEL_BYTES = BMP_WIDTH * BMP_HEIGHT / 2;
// The largest files read: a 4-bit 320 x 240 BMP is 38518 bytes with its header and palette,
// and the welcome picture has 64 KiB below the menu's; a program with its debug information
// and symbols, for 8 MiB of RAM.
constexpr size_t MAX_PICTURE_FILE_BYTES = 64 * 1024;
constexpr size_t MAX_PROGRAM_FILE_BYTES = 64 * 1024 * 1024;

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of the file at path, of any kind, read only up to limit: a larger file is refused
// before it is read (a regular file) or as soon as it runs past limit (a device, a pipe).
// Errors read "PATH: cannot open the WHAT: ..." and "PATH: the WHAT is larger than LIMIT
// bytes". Throws LoadError.
std::vector<uint8_t> read_file(const std::string& path, size_t limit, const std::string& what);

// The hash of a program's ELF file as a saved state names it: 64-bit FNV-1a of its bytes.
uint64_t program_hash(const void* data, size_t size);

// A symbol's name as a person reads it: demangled, without its parameters ("ts_init" for
// "_Z7ts_initv"); a name that is no C++ name stays as it is.
std::string function_name(const std::string& symbol);

struct Symbol {
    std::string name;
    uint32_t addr = 0;
    uint32_t size = 0;
    bool function = false;
};

struct Program {
    struct Segment {
        uint32_t addr = 0;
        std::vector<uint8_t> bytes; // the file's bytes; the rest up to mem_size is zero
        uint32_t mem_size = 0;
    };
    std::string path;
    uint64_t hash = 0; // of the file's bytes, as a saved state names its program
    uint32_t entry = 0;
    std::vector<Segment> segments;
    std::vector<std::pair<uint32_t, uint32_t>> code; // [first, end) of the code sections
    std::vector<Symbol> symbols;                     // by address

    // Reads and checks an ELF file for the board: 32-bit ARM, little-endian, executable,
    // entered at PROGRAM_START, every segment in RAM below the boot area. Throws LoadError.
    static Program read(const std::string& path);
    // The same for the bytes of such a file; path names it in messages.
    static Program parse(std::vector<uint8_t> file, const std::string& path);

    const Symbol* find(const std::string& name) const;
    // The function or object that holds addr; nullptr outside them.
    const Symbol* symbol_at(uint32_t addr) const;
    // "name+0x1c" for an address inside a function or object, its name demangled; "" elsewhere.
    std::string describe(uint32_t addr) const;
    // Whether [addr, addr + len) overlaps a segment.
    bool overlaps(uint32_t addr, uint32_t len) const;
};

struct Picture {
    std::string path;
    uint32_t addr = 0;
    std::vector<uint8_t> bytes; // the whole file

    // Reads a 320 x 240, 4-bit, uncompressed, bottom-up BMP file for addr. Throws LoadError.
    static Picture read(const std::string& path, uint32_t addr);
    // The same for the bytes of such a file; path names it in messages.
    static Picture parse(std::vector<uint8_t> file, const std::string& path, uint32_t addr);
};

// Checks that the pictures fit RAM below the boot area and overlap neither the program nor
// each other. Throws LoadError.
void check_layout(const Program& program, const std::vector<Picture>& pictures);

} // namespace sim

#endif
