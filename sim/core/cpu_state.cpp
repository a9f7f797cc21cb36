// The processor's registers as the engine holds them, and the core's part of a saved state: the
// registers of every mode, virtual time, the interrupt lines and all memory.

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>

#include "core/cpu.h"

namespace sim {

namespace {

// The modes whose r8-r14 and SPSR a saved state holds (system mode: the user bank).
constexpr uint32_t BANKED_MODES[] = {MODE_SYS, MODE_FIQ, MODE_IRQ, MODE_SVC, MODE_ABT, MODE_UND};

// The registers at a block start, in HeadRegisters' order.
constexpr int HEAD_REGS[] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,   UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10,  UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR,
};

// Separate runs of code pages in RAM a state may hold (a program has one or a few).
constexpr size_t MAX_CODE_RUNS = 64;

std::array<uint8_t, Cpu::PAGE> blank_page(uint8_t blank)
{
    std::array<uint8_t, Cpu::PAGE> page;
    page.fill(blank);
    return page;
}

// A memory as the pages of it that hold anything but its blank byte (erased ROM reads 0xff,
// untouched RAM 0), in rising order, each with its number: a state holds the boot ROM, the
// program, the pictures and what the program wrote, not megabytes of blank. Saving:
// page_at(n) gives page n as it reads, nullptr for a page known to be blank (RAM the host
// never backed, ROM holding only its blank byte), not read to be compared. Loading: the pages
// read go into `loaded`.
template <typename PageAt>
void written_pages(StateIo& io, const char* name, uint32_t pages, uint8_t blank,
                   PageAt&& page_at, std::vector<Cpu::MemoryPage>& loaded)
{
    std::vector<uint32_t> numbers;
    if (!io.loading()) {
        const std::array<uint8_t, Cpu::PAGE> empty = blank_page(blank);
        for (uint32_t n = 0; n < pages; ++n)
            if (const uint8_t* page = page_at(n);
                page && std::memcmp(page, empty.data(), Cpu::PAGE) != 0)
                numbers.push_back(n);
    }
    uint32_t count = static_cast<uint32_t>(numbers.size());
    io.below(name, count, pages + 1);
    if (io.loading()) {
        numbers.resize(count);
        loaded.resize(count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        io.below("page number", numbers[i], pages);
        io.check(i == 0 || numbers[i] > numbers[i - 1], "pages out of order");
        if (io.loading()) {
            loaded[i].number = numbers[i];
            io.bytes("page", loaded[i].bytes.data(), Cpu::PAGE);
        } else {
            io.bytes("page", const_cast<uint8_t*>(page_at(numbers[i])), Cpu::PAGE);
        }
    }
}

// Memory of `pages` pages made to hold `wanted` and its blank byte elsewhere: write(n, bytes)
// for each page whose contents current(n) differ (nullptr: known to be blank).
template <typename Current, typename Write>
void apply_pages(const std::vector<Cpu::MemoryPage>& wanted, uint32_t pages, uint8_t blank,
                 Current&& current, Write&& write)
{
    const std::array<uint8_t, Cpu::PAGE> empty = blank_page(blank);
    size_t next = 0;
    for (uint32_t n = 0; n < pages; ++n) {
        const bool listed = next < wanted.size() && wanted[next].number == n;
        const uint8_t* bytes = listed ? wanted[next++].bytes.data() : empty.data();
        const uint8_t* now = current(n);
        if (now ? std::memcmp(now, bytes, Cpu::PAGE) != 0 : listed)
            write(n, bytes);
    }
}

} // namespace

uint32_t Cpu::reg(int n) const
{
    uint32_t v = 0;
    uc_reg_read(uc_,
                n == 15   ? UC_ARM_REG_PC
                : n == 14 ? UC_ARM_REG_LR
                : n == 13 ? UC_ARM_REG_SP
                          : UC_ARM_REG_R0 + n,
                &v);
    return v;
}

void Cpu::set_reg(int n, uint32_t value)
{
    // The engine takes the state from the pc's bit 0: the core stays in the state it is in.
    if (n == 15 && (cpsr() & CPSR_T))
        value |= 1;
    uc_reg_write(uc_,
                 n == 15   ? UC_ARM_REG_PC
                 : n == 14 ? UC_ARM_REG_LR
                 : n == 13 ? UC_ARM_REG_SP
                           : UC_ARM_REG_R0 + n,
                 &value);
}

uint32_t Cpu::cpsr() const
{
    uint32_t v = 0;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &v);
    return v;
}

void Cpu::set_cpsr(uint32_t value)
{
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &value);
}

Registers Cpu::registers() const
{
    const HeadRegisters head = head_registers(); // one call into the engine, not seventeen
    Registers regs;
    std::copy_n(head.begin(), 16, regs.r.begin());
    regs.cpsr = head[16];
    if (has_spsr(regs.cpsr))
        uc_reg_read(uc_, UC_ARM_REG_SPSR, &regs.spsr);
    return regs;
}

HeadRegisters Cpu::head_registers() const
{
    HeadRegisters regs{};
    void* ptrs[17];
    for (int i = 0; i < 17; ++i)
        ptrs[i] = &regs[i];
    uc_reg_read_batch(uc_, const_cast<int*>(HEAD_REGS), ptrs, 17);
    return regs;
}

void Cpu::continue_from(const HeadRegisters& regs, uint64_t ticks, uint64_t instructions,
                        uint32_t last_block, uint32_t last_size)
{
    HeadRegisters values = regs;
    void* ptrs[17];
    for (int i = 0; i < 17; ++i)
        ptrs[i] = &values[i];
    uc_reg_write_batch(uc_, const_cast<int*>(HEAD_REGS), ptrs, 17);
    ticks_ = ticks;
    instructions_ = instructions;
    if (last_size) {
        block_pc_ = last_block;
        block_size_ = last_size;
    }
}

// The banked registers are read and written by switching the mode through the CPSR, as the
// engine banks them. An accelerator starts afresh, which changes no result (its fast paths run
// exactly as the engine does); what it counted is its own, not the processor's.
BankedRegisters Cpu::banked_registers() const
{
    auto& self = const_cast<Cpu&>(*this); // reads the banks through mode switches, then back
    const uint32_t cpsr_now = cpsr();
    BankedRegisters out{};
    size_t i = 0;
    for (const uint32_t mode : BANKED_MODES) {
        self.set_cpsr(mode | CPSR_I | CPSR_F);
        for (int n = 8; n <= 14; ++n)
            out[i++] = reg(n);
        if (mode != MODE_SYS)
            uc_reg_read(uc_, UC_ARM_REG_SPSR, &out[i]);
        ++i;
    }
    self.set_cpsr(cpsr_now);
    return out;
}

// Saving writes the engine's registers and memory as they are; loading reads them into copies,
// checks them, and gives them to the engine once the part is read whole.
void Cpu::state(StateIo& io)
{
    io.part("cpu", 3, [&](StateIo& io) {
        const bool loading = io.loading();
        uint64_t ticks_per_instruction = ticks_per_instruction_;
        io.field("ticks per instruction", ticks_per_instruction);
        if (ticks_per_instruction != ticks_per_instruction_)
            io.fail("taken at " + std::to_string(double(ticks_per_instruction) / (1 << TICK_BITS)) +
                    " cycles per instruction, this board runs at " +
                    std::to_string(cycles_per_instruction()));
        std::array<uint32_t, 16> r{};
        uint32_t cpsr_now = loading ? 0 : cpsr();
        BankedRegisters banked = loading ? BankedRegisters{} : banked_registers();
        for (int n = 0; n < 16; ++n) {
            r[n] = loading ? 0 : reg(n);
            io.field("register", r[n]);
        }
        io.field("CPSR", cpsr_now);
        io.check(mode_name(cpsr_now)[0] != '?', "a CPSR of no processor mode");
        io.check((r[15] & (cpsr_now & CPSR_T ? 1 : 3)) == 0,
                 "a pc off its instruction set's alignment");
        for (uint32_t& word : banked)
            io.field("banked register", word);
        io.field("time", ticks_);
        io.field("instructions", instructions_);
        io.field("IRQ line", irq_line_);
        io.field("FIQ line", fiq_line_);
        if (io.with_memory())
            memory_state(io);
        if (!loading)
            return;
        size_t i = 0;
        for (const uint32_t mode : BANKED_MODES) {
            set_cpsr(mode | CPSR_I | CPSR_F);
            for (int n = 8; n <= 14; ++n)
                set_reg(n, banked[i++]);
            if (mode != MODE_SYS)
                uc_reg_write(uc_, UC_ARM_REG_SPSR, &banked[i]);
            ++i;
        }
        set_cpsr(cpsr_now);
        for (int n = 0; n < 16; ++n)
            set_reg(n, r[n]);
    });
}

void Cpu::memory_state(StateIo& io)
{
    const bool loading = io.loading();
    std::vector<uint8_t> touched;
    if (loading)
        staged_.code_pages.resize(code_pages_.size());
    else
        ram_.touched(PAGE, touched);
    written_pages(io, "ROM pages", ROM_SIZE / PAGE, ROM_BLANK,
                  [&](uint32_t n) { return rom_page(n); }, staged_.rom);
    written_pages(io, "RAM pages", RAM_SIZE / PAGE, 0,
                  [&](uint32_t n) { return ram_page(n, touched); }, staged_.ram);
    io.bytes("internal SRAM", loading ? staged_.isram.data() : isram_.data(), isram_.size());
    io.bytes("code pages", loading ? staged_.code_pages.data() : code_pages_.data(),
             code_pages_.size());
    if (!loading)
        return;
    // Each run of code pages is a region of its own in the engine, which fails past about a
    // thousand of them.
    const std::vector<uint8_t>& pages = staged_.code_pages;
    size_t runs = 0;
    for (size_t page = 0; page < pages.size(); ++page)
        runs += pages[page] && (page == 0 || !pages[page - 1]);
    io.check(runs <= MAX_CODE_RUNS, "code pages scattered in more runs than the engine maps");
}

void Cpu::load_staged_memory()
{
    // Only the pages that differ: the others keep their place (untouched RAM stays unbacked,
    // and is not read to be compared).
    apply_pages(staged_.rom, ROM_SIZE / PAGE, ROM_BLANK,
                [&](uint32_t n) { return rom_page(n); },
                [&](uint32_t n, const uint8_t* bytes) {
                    write_memory(ROM_BASE + n * PAGE, bytes, PAGE);
                });
    std::vector<uint8_t> touched;
    ram_.touched(PAGE, touched);
    apply_pages(staged_.ram, RAM_SIZE / PAGE, 0, [&](uint32_t n) { return ram_page(n, touched); },
                [&](uint32_t n, const uint8_t* bytes) {
                    write_memory(RAM_BASE + n * PAGE, bytes, PAGE);
                });
    isram_ = staged_.isram;
    set_code_pages(staged_.code_pages);
    pending_ = Pending::None;
    stop_requested_ = false;
    at_breakpoint_ = false;
    inside_block_ = false;
    if (accel_)
        accel_->reset();
}

} // namespace sim
