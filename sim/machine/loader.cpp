/*
 * Reads the program and pictures to be placed in RAM and checks them before they are used; what it
 * refuses ends in a LoadError that tells the reason. Files pass through read_file(), which bounds
 * their size, and then through a parse() that works on bytes alone. Program::parse() collects
 * segments, code ranges and symbols, and the lookups by name and address rely on the symbol order
 * it leaves. check_layout() comes last, once the program and all pictures are parsed, and looks
 * for collisions between them.
 */
#include "machine/loader.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "core/hex.h"
#include "core/memory_map.h"

namespace sim {

uint64_t program_hash(const void* data, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ull; // 64-bit FNV-1a
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t n = 0; n < size; ++n) {
        h ^= p[n];
        h *= 0x100000001b3ull;
    }
    return h;
}

namespace {

// The arguments are 64 bits wide, so the sum of a 32-bit address and length cannot wrap round and
// pass. The end is exclusive: a range may stop exactly at BOOT_AREA_START.
bool inside_loadable_ram(uint64_t addr, uint64_t len)
{
    return addr >= RAM_BASE && addr + len <= BOOT_AREA_START;
}

// Both ranges are half open, so neighbours do not overlap: 0x100 with length 0x10 and 0x110 with
// length 0x10 give false.
bool ranges_overlap(uint64_t a, uint64_t alen, uint64_t b, uint64_t blen)
{
    return a < b + blen && b < a + alen;
}

// Closes the ELF handle however parse() leaves.
struct ElfHandle {
    Elf* elf = nullptr;
    ~ElfHandle()
    {
        if (elf)
            elf_end(elf);
    }
};

// Closes the file however read_file() leaves.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Record n of a table that libelf hands out in place in the file, where nothing makes it
// aligned: copied out, never read through a misaligned pointer.
template <class Record>
Record record(const void* table, size_t n)
{
    Record r;
    std::memcpy(&r, static_cast<const char*>(table) + n * sizeof(Record), sizeof r);
    return r;
}

// Does no bounds check: the caller must know that at + 3 lies inside b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

} // namespace

std::vector<uint8_t> read_file(const std::string& path, size_t limit, const std::string& what)
{
    const std::string where = path + ": ";
    const std::string too_large =
        where + "the " + what + " is larger than " + std::to_string(limit) + " bytes";
    FileDescriptor file;
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        throw LoadError(where + "cannot open the " + what + ": " + std::strerror(errno));
    struct stat st {};
    // Only a regular file has a size worth testing early. A pipe, or a file that grows meanwhile,
    // is caught by the loop below.
    if (fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit)
        throw LoadError(too_large);
    std::vector<uint8_t> bytes;
    // One byte more than the limit tells a file that runs past it.
    for (size_t got = 0; got <= limit;) {
        // The buffer doubles from 64 KiB up to limit + 1 and keeps room for at least one more
        // byte, so a read of zero does mean the end. With a limit of 100000 the sizes are 65536
        // and then 100001; a file of exactly 100000 bytes still passes.
        bytes.resize(std::min(limit + 1, std::max<size_t>(got * 2, 64 * 1024)));
        const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
        // A signal interrupted the read before any data came, so the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw LoadError(where + "cannot read the " + what + ": " + std::strerror(errno));
        if (n == 0) {
            // Cuts off the unused tail of the buffer.
            bytes.resize(got);
            return bytes;
        }
        got += static_cast<size_t>(n);
    }
    throw LoadError(too_large);
}

Program Program::read(const std::string& path)
{
    return parse(read_file(path, MAX_PROGRAM_FILE_BYTES, "program"), path);
}

Program Program::parse(std::vector<uint8_t> bytes, const std::string& path)
{
    const std::string where = path + ": ";
    // libelf demands this call before any other of its functions.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw LoadError("libelf is out of date");
    // libelf works in place on bytes, which must therefore stay put while the handle is open. The
    // handle is a local and so is closed before the parameter is destroyed.
    ElfHandle file;
    file.elf = elf_memory(reinterpret_cast<char*>(bytes.data()), bytes.size());
    if (!file.elf || elf_kind(file.elf) != ELF_K_ELF)
        throw LoadError(where + "not an ELF file");
    size_t raw_size = 0;
    const char* raw = elf_rawfile(file.elf, &raw_size);
    // Gives null for a 64-bit file, which the test below turns into its message.
    const Elf32_Ehdr* eh = elf32_getehdr(file.elf);
    if (!eh || !raw)
        throw LoadError(where + "not a 32-bit ELF file");
    if (eh->e_ident[EI_DATA] != ELFDATA2LSB || eh->e_machine != EM_ARM)
        throw LoadError(where + "not a little-endian ARM program");
    if (eh->e_type != ET_EXEC)
        throw LoadError(where + "not an executable (linked) ELF file");
    if (eh->e_entry != PROGRAM_START)
        throw LoadError(where + "entry point " + hex(eh->e_entry) +
                        ", but the boot ROM enters at " + hex(PROGRAM_START));

    Program program;
    program.path = path;
    program.hash = program_hash(raw, raw_size);
    program.entry = eh->e_entry;

    size_t count = 0;
    if (elf_getphdrnum(file.elf, &count) != 0)
        throw LoadError(where + "unreadable program headers");
    const Elf32_Phdr* ph = elf32_getphdr(file.elf);
    if (count > 0 && !ph)
        throw LoadError(where + "unreadable program headers (cut short or misplaced)");
    for (size_t i = 0; i < count; ++i) {
        const auto p = record<Elf32_Phdr>(ph, i);
        if (p.p_type != PT_LOAD || p.p_memsz == 0)
            continue;
        // The file may hold fewer bytes than the segment takes in memory, as with .bss: the rest
        // appears only in mem_size, not in bytes.
        if (p.p_filesz > p.p_memsz)
            throw LoadError(where + "a segment holds more bytes in the file (" +
                            std::to_string(p.p_filesz) + ") than in memory (" +
                            std::to_string(p.p_memsz) + ")");
        // Added in 64 bits: an offset of 0xfffffff0 with a size of 0x20 would wrap to 0x10 in 32
        // bits and pass. The copy from raw below depends on this check.
        if (uint64_t(p.p_offset) + p.p_filesz > raw_size)
            throw LoadError(where + "a segment runs past the end of the file");
        // Placement goes by the physical (load) address, not by p_vaddr.
        if (!inside_loadable_ram(p.p_paddr, p.p_memsz))
            throw LoadError(where + "the segment at " + hex(p.p_paddr) + " (" +
                            std::to_string(p.p_memsz) + " bytes) lies outside RAM " +
                            hex(RAM_BASE) + "-" + hex(BOOT_AREA_START - 1));
        Segment s;
        s.addr = p.p_paddr;
        s.mem_size = p.p_memsz;
        s.bytes.assign(raw + p.p_offset, raw + p.p_offset + p.p_filesz);
        program.segments.push_back(std::move(s));
    }
    if (program.segments.empty())
        throw LoadError(where + "no loadable segment");
    // Compares each pair once, by size in memory, so a tail that is absent from the file counts
    // too.
    for (size_t i = 0; i < program.segments.size(); ++i)
        for (size_t j = i + 1; j < program.segments.size(); ++j)
            if (ranges_overlap(program.segments[i].addr, program.segments[i].mem_size,
                               program.segments[j].addr, program.segments[j].mem_size))
                throw LoadError(where + "two segments overlap");

    Elf_Scn* scn = nullptr;
    while ((scn = elf_nextscn(file.elf, scn)) != nullptr) {
        const Elf32_Shdr* header = elf32_getshdr(scn);
        if (!header)
            throw LoadError(where + "unreadable section header");
        const auto sh = record<Elf32_Shdr>(header, 0);
        if ((sh.sh_flags & SHF_ALLOC) && (sh.sh_flags & SHF_EXECINSTR) && sh.sh_size > 0) {
            // Keeps the exclusive end stored in code within 32 bits.
            if (uint64_t(sh.sh_addr) + sh.sh_size > UINT32_MAX)
                throw LoadError(where + "a code section runs past the end of the address space");
            program.code.emplace_back(sh.sh_addr, sh.sh_addr + sh.sh_size);
        }
        if (sh.sh_type != SHT_SYMTAB || sh.sh_entsize == 0)
            continue;
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (!data || !data->d_buf)
            throw LoadError(where + "unreadable symbol table");
        const size_t n = data->d_size / sizeof(Elf32_Sym);
        for (size_t k = 0; k < n; ++k) {
            const auto sym = record<Elf32_Sym>(data->d_buf, k);
            const int type = ELF32_ST_TYPE(sym.st_info);
            // Assembly labels often carry no type, so global ones are taken as well. Undefined
            // symbols and those with a reserved section index, such as absolute values, are left
            // out because they mark no place in a section.
            const bool global_label =
                type == STT_NOTYPE && ELF32_ST_BIND(sym.st_info) == STB_GLOBAL &&
                sym.st_shndx != SHN_UNDEF && sym.st_shndx < SHN_LORESERVE;
            if (type != STT_FUNC && type != STT_OBJECT && !global_label)
                continue;
            const char* name = elf_strptr(file.elf, sh.sh_link, sym.st_name);
            if (!name || !*name)
                continue;
            program.symbols.push_back({name, sym.st_value & ~1u, sym.st_size, type != STT_OBJECT});
        }
    }
    // Sections count by sh_addr but segments by load address, so code that runs elsewhere than it
    // is loaded fails here unless the ranges meet.
    for (const auto& [first, end] : program.code)
        if (!program.overlaps(first, end - first))
            throw LoadError(where + "code at " + hex(first) + " outside the loaded segments");
    // symbol_at() stops at the first symbol beyond its address and so needs this order. Symbols at
    // the same address come in no particular order.
    std::sort(program.symbols.begin(), program.symbols.end(),
              [](const Symbol& a, const Symbol& b) { return a.addr < b.addr; });
    return program;
}

namespace {

// A name that does not demangle, such as "main", comes back as it is. The demangler allocates its
// result with malloc, hence the free, which accepts null too.
std::string demangled(const std::string& symbol)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : symbol;
    std::free(plain);
    return name;
}

// A symbol's name as the source writes it: demangled, without parameter lists
// ("random(unsigned long)::num" -> "random::num", "_ZL8weightTo" -> "weightTo").
std::string source_name(const std::string& symbol)
{
    const std::string name = demangled(symbol);
    std::string out;
    int depth = 0;
    for (char c : name) {
        // The depth rises before the test and falls after it, so both parentheses are dropped with
        // what they enclose: "f(int)::n" leaves "f::n". A stray ')' at depth 0 is kept and cannot
        // make the depth negative.
        depth += c == '(';
        if (depth == 0)
            out += c;
        depth -= c == ')' && depth > 0;
    }
    return out;
}

} // namespace

// Exact symbol names are tried over the whole table first, so a source-style match never hides
// one. The second pass returns at once on a full source name and otherwise counts matches of the
// part after the last "::". Thus "num" finds "random::num" if it is the only such symbol, and
// gives null if there are two.
const Symbol* Program::find(const std::string& name) const
{
    for (const Symbol& s : symbols)
        if (s.name == name)
            return &s;
    // Then as the source names it: a file's static, a function's (also by its own name alone
    // when no other has it).
    const Symbol* alone = nullptr;
    int named = 0;
    for (const Symbol& s : symbols) {
        const std::string plain = source_name(s.name);
        if (plain == name)
            return &s;
        const size_t scope = plain.rfind("::");
        if (scope != std::string::npos && plain.compare(scope + 2, std::string::npos, name) == 0) {
            alone = &s;
            ++named;
        }
    }
    return named == 1 ? alone : nullptr;
}

std::string function_name(const std::string& symbol)
{
    std::string name = demangled(symbol);
    const size_t paren = name.find('(');
    // A name that begins with '(', as "(anonymous namespace)::f()" does, is left whole; cutting
    // there would leave nothing.
    if (paren != std::string::npos && paren > 0)
        name.erase(paren);
    return name;
}

const Symbol* Program::symbol_at(uint32_t addr) const
{
    // A label without a size reaches to the next symbol.
    const Symbol* best = nullptr;
    for (const Symbol& s : symbols) {
        if (s.addr > addr)
            break;
        // A sized symbol wins if it contains addr, while a label wins only where no sized symbol
        // already covers addr. With a function at 0x100 of size 0x20 and a label at 0x108, address
        // 0x110 still belongs to the function.
        if (s.size > 0 ? addr - s.addr < s.size
                       : !best || best->size == 0 || addr - best->addr >= best->size)
            best = &s;
    }
    // A label has no end of its own, so without this test the last one would claim every address
    // above the program.
    return best && overlaps(addr, 1) ? best : nullptr;
}

// Gives the bare name at the symbol's start, "name+0x10" sixteen bytes further on, and an empty
// string where no symbol fits. The longest offset, "+0xffffffff", fits the buffer with its ending
// zero.
std::string Program::describe(uint32_t addr) const
{
    const Symbol* best = symbol_at(addr);
    if (!best)
        return "";
    char off[16];
    std::snprintf(off, sizeof off, "+0x%x", addr - best->addr);
    return function_name(best->name) + (addr == best->addr ? "" : off);
}

bool Program::overlaps(uint32_t addr, uint32_t len) const
{
    for (const Segment& s : segments)
        if (ranges_overlap(addr, len, s.addr, s.mem_size))
            return true;
    return false;
}

Picture Picture::read(const std::string& path, uint32_t addr)
{
    return parse(read_file(path, MAX_PICTURE_FILE_BYTES, "picture"), path, addr);
}

Picture Picture::parse(std::vector<uint8_t> bytes, const std::string& path, uint32_t addr)
{
    const std::string refused = path + ": a 4-bit 320 x 240 BMP file is needed: ";
    Picture picture;
    picture.path = path;
    picture.addr = addr;
    picture.bytes = std::move(bytes);
    // The parameter has been moved from by now, so the checks read the picture's own copy.
    const auto& b = picture.bytes;
    // The 14-byte file header and the smallest accepted info header, 40 bytes, make 54. This test
    // keeps all the fixed offsets read below in bounds.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        throw LoadError(refused + "this is not a BMP file");
    const uint32_t pixels = le32(b, 10);
    const uint32_t info_size = le32(b, 14);
    const auto width = static_cast<int32_t>(le32(b, 18));
    // Signed, because BMP marks rows stored top-down by a negative height.
    const auto height = static_cast<int32_t>(le32(b, 22));
    const uint16_t bits = le16(b, 28);
    const uint32_t compression = le32(b, 30);
    if (info_size < 40)
        throw LoadError(refused + "its header is of an old kind (" + std::to_string(info_size) +
                        " bytes)");
    if (bits != 4)
        throw LoadError(refused + "it has " + std::to_string(bits) + " bits per pixel");
    // The negative height is let through here only to get its own message below.
    if (width != BMP_WIDTH || (height != BMP_HEIGHT && height != -BMP_HEIGHT))
        throw LoadError(refused + "it is " + std::to_string(width) + " x " +
                        std::to_string(std::abs(int64_t(height))));
    if (height < 0)
        throw LoadError(refused + "its rows are stored top-down");
    if (compression != 0)
        throw LoadError(refused + "it is compressed");
    // The pixels must start after both headers and fit the file whole. The sums are 64-bit, so a
    // huge offset cannot wrap round to a small one.
    if (pixels < 14 + uint64_t(info_size) || uint64_t(pixels) + BMP_PIXEL_BYTES > b.size())
        throw LoadError(refused + "its pixel data run past the end of the file");
    return picture;
}

void check_layout(const Program& program, const std::vector<Picture>& pictures)
{
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        const auto len = static_cast<uint32_t>(p.bytes.size());
        const std::string where =
            p.path + " at " + hex(p.addr) + " (" + std::to_string(len) + " bytes): ";
        if (!inside_loadable_ram(p.addr, len))
            throw LoadError(where + "does not fit RAM below " + hex(BOOT_AREA_START));
        if (program.overlaps(p.addr, len))
            throw LoadError(where + "overlaps the program " + program.path);
        // Looks only at earlier pictures, so each pair is compared once and the message names the
        // later one first.
        for (size_t j = 0; j < i; ++j)
            if (ranges_overlap(p.addr, len, pictures[j].addr, pictures[j].bytes.size()))
                throw LoadError(where + "overlaps " + pictures[j].path);
    }
}

} // namespace sim
