#include "core/cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

constexpr uint32_t PAGE_BITS = 12, PAGE = 1u << PAGE_BITS;
constexpr uint32_t VECTOR_UNDEF = 0x04, VECTOR_SWI = 0x08, VECTOR_IRQ = 0x18, VECTOR_FIQ = 0x1c;
constexpr uint32_t EXCP_SWI = 2; // QEMU's number for the SWI exception

const char* mode_name(uint32_t cpsr)
{
    switch (cpsr & CPSR_MODE) {
    case MODE_USR:
        return "usr";
    case MODE_FIQ:
        return "fiq";
    case MODE_IRQ:
        return "irq";
    case MODE_SVC:
        return "svc";
    case MODE_ABT:
        return "abt";
    case MODE_UND:
        return "und";
    case MODE_SYS:
        return "sys";
    default:
        return "???";
    }
}

bool has_spsr(uint32_t cpsr)
{
    const uint32_t mode = cpsr & CPSR_MODE;
    return mode != MODE_USR && mode != MODE_SYS;
}

// An ARM instruction that may write memory (conservative: unknown encodings count).
bool writes_memory(uint32_t insn)
{
    if ((insn >> 28) == 0xf)
        return true;
    const bool load = insn & (1u << 20);
    switch ((insn >> 25) & 7) {
    case 0:
        if ((insn & 0x0fb00ff0) == 0x01000090) // SWP, SWPB
            return true;
        if ((insn & 0x90) == 0x90 && (insn & 0x60) != 0) // half-word and double transfers
            return !load;
        return false;
    case 2: // single data transfer
    case 3:
    case 4: // block transfer
    case 6: // coprocessor transfer
        return !load;
    default:
        return false;
    }
}

// The address an ARM load or store would access with the registers r (r[15]: its own
// address + 8); for a block transfer, the lowest and highest word it may touch. false for an
// instruction that does not access memory.
bool access_range(uint32_t insn, const std::array<uint32_t, 16>& r, uint32_t& low, uint32_t& high)
{
    const uint32_t base = r[(insn >> 16) & 0xf];
    const bool up = insn & (1u << 23), pre = insn & (1u << 24);
    uint32_t offset = 0;
    switch ((insn >> 25) & 7) {
    case 0:
        if ((insn & 0x0fb00ff0) == 0x01000090) { // SWP, SWPB
            low = high = base;
            return true;
        }
        if ((insn & 0x90) != 0x90 || (insn & 0x60) == 0)
            return false;
        offset = (insn & (1u << 22)) ? ((insn >> 4) & 0xf0) | (insn & 0xf) : r[insn & 0xf];
        break;
    case 2:
        offset = insn & 0xfff;
        break;
    case 3: {
        if (insn & 0x10)
            return false; // a media instruction, not a transfer
        const uint32_t rm = r[insn & 0xf], amount = (insn >> 7) & 0x1f;
        switch ((insn >> 5) & 3) {
        case 0:
            offset = rm << amount;
            break;
        case 1:
            offset = amount ? rm >> amount : 0;
            break;
        case 2: { // arithmetic shift right, by 32 for an amount of 0
            const uint32_t n = amount ? amount : 31;
            offset = (rm & 0x80000000u) ? ~(~rm >> n) : rm >> n;
            break;
        }
        default:
            offset = amount ? (rm >> amount | rm << (32 - amount)) : rm >> 1;
            break;
        }
        break;
    }
    case 4: {
        const uint32_t words = static_cast<uint32_t>(__builtin_popcount(insn & 0xffff));
        low = up ? base : base - 4 * words;
        high = up ? base + 4 * words : base;
        return true;
    }
    default:
        return false;
    }
    low = high = pre ? (up ? base + offset : base - offset) : base;
    return true;
}

uint64_t mix(uint64_t hash, uint32_t addr, uint32_t value)
{
    hash ^= (uint64_t(addr) << 32 | value) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

constexpr int SNAPSHOT_REGS[] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,   UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10,  UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR,
};

} // namespace

struct Cpu::Hooks {
    static void block(uc_engine*, uint64_t addr, uint32_t size, void* self)
    {
        static_cast<Cpu*>(self)->on_block(static_cast<uint32_t>(addr), size);
    }

    static bool invalid_memory(uc_engine*, uc_mem_type type, uint64_t addr, int, int64_t,
                               void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        (void)type;
        cpu->bad_access_addr_ = static_cast<uint32_t>(addr);
        return false;
    }

    static void breakpoint(uc_engine* uc, uint64_t, uint32_t, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        if (cpu->stepping_)
            return;
        cpu->pending_ = Pending::Breakpoint;
        uc_emu_stop(uc);
    }

    static void step(uc_engine* uc, uint64_t, uint32_t, void* self)
    {
        if (static_cast<Cpu*>(self)->step_instructions_++ > 0)
            uc_emu_stop(uc);
    }

    static bool invalid_insn(uc_engine*, void* self)
    {
        static_cast<Cpu*>(self)->pending_ = Pending::Undefined;
        return false;
    }

    static void interrupt(uc_engine* uc, uint32_t intno, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        cpu->pending_ = intno == EXCP_SWI ? Pending::Swi : Pending::Undefined;
        uc_emu_stop(uc);
    }

    static uint64_t window_read(uc_engine*, uint64_t offset, unsigned size, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        const uint32_t addr = REGISTER_WINDOW_START + static_cast<uint32_t>(offset);
        uint32_t value = 0;
        if (!cpu->bus_.bus_read(addr, size, value)) {
            cpu->bus_fault(addr, false, size);
            return 0;
        }
        cpu->reads_hash_ = mix(cpu->reads_hash_, addr, value);
        return value;
    }

    static void window_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        const uint32_t addr = REGISTER_WINDOW_START + static_cast<uint32_t>(offset);
        if (!cpu->bus_.bus_write(addr, static_cast<uint32_t>(value), size))
            cpu->bus_fault(addr, true, size);
    }

    static uint64_t isram_read(uc_engine*, uint64_t offset, unsigned size, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        if (offset + size > ISRAM_SIZE) {
            cpu->bus_fault(ISRAM_BASE + static_cast<uint32_t>(offset), false, size);
            return 0;
        }
        uint32_t value = 0;
        std::memcpy(&value, &cpu->isram_[offset], size);
        return value;
    }

    static void isram_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        if (offset + size > ISRAM_SIZE) {
            cpu->bus_fault(ISRAM_BASE + static_cast<uint32_t>(offset), true, size);
            return;
        }
        const uint32_t v = static_cast<uint32_t>(value);
        std::memcpy(&cpu->isram_[offset], &v, size);
    }
};

Cpu::Cpu(CpuBus& bus, double cycles_per_instruction)
    : bus_(bus), rom_(ROM_SIZE), ram_(RAM_SIZE), code_pages_(RAM_SIZE / PAGE, 0)
{
    if (!(cycles_per_instruction > 0 && cycles_per_instruction <= 1000))
        throw std::invalid_argument("cycles per instruction must lie between 0 and 1000");
    ticks_per_instruction_ =
        static_cast<uint64_t>(std::llround(cycles_per_instruction * (1 << TICK_BITS)));

    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "open the ARM engine");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), "select the ARM926 model");
    check(uc_mem_map_ptr(uc_, ROM_BASE, ROM_SIZE, UC_PROT_READ | UC_PROT_EXEC, rom_.data()),
          "map ROM");
    check(uc_mem_map_ptr(uc_, RAM_BASE, RAM_SIZE, UC_PROT_READ | UC_PROT_WRITE, ram_.data()),
          "map RAM");
    check(uc_mmio_map(uc_, ISRAM_BASE, PAGE, Hooks::isram_read, this, Hooks::isram_write, this),
          "map the internal SRAM");
    check(uc_mmio_map(uc_, REGISTER_WINDOW_START, REGISTER_WINDOW_END - REGISTER_WINDOW_START + 1,
                      Hooks::window_read, this, Hooks::window_write, this),
          "map the register window");

    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(Hooks::block), this, 1, 0),
          "hook blocks");
    check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID,
                      reinterpret_cast<void*>(Hooks::invalid_memory), this, 1, 0),
          "hook invalid accesses");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID,
                      reinterpret_cast<void*>(Hooks::invalid_insn), this, 1, 0),
          "hook undefined instructions");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(Hooks::interrupt), this, 1,
                      0),
          "hook software interrupts");
    reset();
}

Cpu::~Cpu()
{
    if (uc_)
        uc_close(uc_);
}

void Cpu::check(int err, const char* what) const
{
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string("Unicorn: cannot ") + what + ": " +
                                 uc_strerror(static_cast<uc_err>(err)));
}

double Cpu::cycles_per_instruction() const
{
    return static_cast<double>(ticks_per_instruction_) / (1 << TICK_BITS);
}

const uint8_t* Cpu::ram(uint32_t addr, uint32_t len) const
{
    if (addr < RAM_BASE || len > RAM_SIZE || addr - RAM_BASE > RAM_SIZE - len)
        return nullptr;
    return ram_.data() + (addr - RAM_BASE);
}

uint8_t* Cpu::ram(uint32_t addr, uint32_t len)
{
    return const_cast<uint8_t*>(static_cast<const Cpu*>(this)->ram(addr, len));
}

bool Cpu::read_memory(uint32_t addr, void* out, uint32_t len) const
{
    if (const uint8_t* p = ram(addr, len)) {
        std::memcpy(out, p, len);
        return true;
    }
    if (addr < ROM_SIZE && len <= ROM_SIZE - addr) {
        std::memcpy(out, rom_.data() + addr, len);
        return true;
    }
    if (addr >= ISRAM_BASE && len <= ISRAM_SIZE && addr - ISRAM_BASE <= ISRAM_SIZE - len) {
        std::memcpy(out, isram_.data() + (addr - ISRAM_BASE), len);
        return true;
    }
    return false;
}

bool Cpu::write_memory(uint32_t addr, const void* data, uint32_t len)
{
    if (len == 0)
        return true;
    if (addr >= ISRAM_BASE && len <= ISRAM_SIZE && addr - ISRAM_BASE <= ISRAM_SIZE - len) {
        std::memcpy(isram_.data() + (addr - ISRAM_BASE), data, len);
        return true;
    }
    const bool in_ram = ram(addr, len) != nullptr;
    const bool in_rom = addr < ROM_SIZE && len <= ROM_SIZE - addr;
    if (!in_ram && !in_rom)
        return false;
    // Through the engine, so that code translated from the old bytes is dropped.
    return uc_mem_write(uc_, addr, data, len) == UC_ERR_OK;
}

void Cpu::load_rom(const uint8_t* image, uint32_t len)
{
    if (len > ROM_SIZE)
        throw std::invalid_argument("the boot ROM image is larger than the ROM");
    std::vector<uint8_t> blank(ROM_SIZE, 0xff);
    std::memcpy(blank.data(), image, len);
    write_memory(ROM_BASE, blank.data(), ROM_SIZE);
}

void Cpu::set_code_ranges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    check(uc_mem_protect(uc_, RAM_BASE, RAM_SIZE, UC_PROT_READ | UC_PROT_WRITE), "protect RAM");
    code_pages_.assign(code_pages_.size(), 0);
    for (const auto& [first, end] : ranges) {
        if (end <= first || !ram(first, end - first))
            throw std::invalid_argument("a code range lies outside RAM");
        const uint32_t from = first & ~(PAGE - 1);
        const uint32_t to = (end + PAGE - 1) & ~(PAGE - 1);
        check(uc_mem_protect(uc_, from, to - from, UC_PROT_ALL), "make code executable");
        for (uint32_t page = from; page < to; page += PAGE)
            code_pages_[(page - RAM_BASE) / PAGE] = 1;
    }
}

void Cpu::reset()
{
    // Every banked sp, lr and spsr to 0, then the reset state.
    const uint32_t zero = 0;
    for (uint32_t mode : {MODE_FIQ, MODE_IRQ, MODE_ABT, MODE_UND, MODE_SVC}) {
        set_cpsr(mode | CPSR_I | CPSR_F);
        uc_reg_write(uc_, UC_ARM_REG_SP, &zero);
        uc_reg_write(uc_, UC_ARM_REG_LR, &zero);
        uc_reg_write(uc_, UC_ARM_REG_SPSR, &zero);
        if (mode == MODE_FIQ)
            for (int r = 8; r <= 12; ++r)
                set_reg(r, 0);
    }
    set_cpsr(MODE_SYS | CPSR_I | CPSR_F);
    uc_reg_write(uc_, UC_ARM_REG_SP, &zero);
    uc_reg_write(uc_, UC_ARM_REG_LR, &zero);
    set_cpsr(MODE_SVC | CPSR_I | CPSR_F);
    for (int r = 0; r <= 12; ++r)
        set_reg(r, 0);
    set_reg(15, ROM_BASE);
    pending_ = Pending::None;
    stop_requested_ = false;
    loop_head_ = UINT32_MAX;
    phase_ = LoopPhase::Counting;
    pass_len_ = 0;
    recent_.fill(UINT32_MAX);
}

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
    Registers regs;
    for (int n = 0; n < 16; ++n)
        regs.r[n] = reg(n);
    regs.cpsr = cpsr();
    if (has_spsr(regs.cpsr))
        uc_reg_read(uc_, UC_ARM_REG_SPSR, &regs.spsr);
    return regs;
}

void Cpu::stop()
{
    stop_requested_ = true;
}

void Cpu::set_lines(bool irq, bool fiq)
{
    irq_line_ = irq;
    fiq_line_ = fiq;
}

void Cpu::enter_exception(uint32_t mode, uint32_t vector, uint32_t lr, bool mask_fiq)
{
    const uint32_t old = cpsr();
    set_cpsr((old & ~(CPSR_MODE | CPSR_T)) | mode | CPSR_I | (mask_fiq ? CPSR_F : 0));
    uc_reg_write(uc_, UC_ARM_REG_SPSR, &old);
    set_reg(14, lr);
    set_reg(15, vector);
}

bool Cpu::take_irq()
{
    if (cpsr() & CPSR_I)
        return false;
    enter_exception(MODE_IRQ, VECTOR_IRQ, reg(15) + 4, false);
    return true;
}

bool Cpu::take_fiq()
{
    if (cpsr() & CPSR_F)
        return false;
    enter_exception(MODE_FIQ, VECTOR_FIQ, reg(15) + 4, true);
    return true;
}

uint32_t Cpu::access_pc(uint32_t addr) const
{
    std::array<uint32_t, 16> r{};
    for (int n = 0; n < 15; ++n)
        r[n] = reg(n);
    for (uint32_t pc = block_pc_; pc - block_pc_ < block_size_; pc += 4) {
        uint32_t insn = 0, low = 0, high = 0;
        if (!read_memory(pc, &insn, 4))
            break;
        r[15] = pc + 8;
        if (access_range(insn, r, low, high) && addr - (low & ~3u) <= (high | 3u) - (low & ~3u))
            return pc;
    }
    return block_pc_;
}

void Cpu::bus_fault(uint32_t addr, bool write, unsigned size)
{
    if (pending_ == Pending::Fault)
        return;
    fault_ = make_fault(Fault::Kind::UnmappedAccess,
                        std::string(write ? "write" : "read") + " of " + std::to_string(size) +
                            (size == 1 ? " byte at " : " bytes at ") + hex(addr) +
                            ": nothing answers there",
                        access_pc(addr), addr, true);
    pending_ = Pending::Fault;
    stop_requested_ = true;
}

Fault Cpu::make_fault(Fault::Kind kind, std::string what, uint32_t pc, uint32_t addr,
                      bool halts) const
{
    Fault f;
    f.kind = kind;
    f.what = std::move(what);
    f.pc = pc;
    f.addr = addr;
    f.when = cycles();
    f.regs = registers();
    f.regs.r[15] = pc; // the engine may hold the start of the block
    f.halts = halts;
    return f;
}

const Fault* Cpu::run(Cycle deadline)
{
    stop_requested_ = false;
    at_breakpoint_ = false;
    deadline_ticks_ = deadline << TICK_BITS;
    // The host may have changed an input since the last run: a polling loop must show again,
    // with reads made in this run, that nothing it reads changes before time may jump.
    phase_ = LoopPhase::Counting;
    spins_ = 0;
    // A run leaves a breakpoint it starts from: the first instruction is stepped over it.
    if (breakpoints_.count(reg(15)) && ticks_ < deadline_ticks_)
        if (const Fault* f = step())
            return f;
    return execute(false);
}

const Fault* Cpu::step()
{
    stop_requested_ = false;
    at_breakpoint_ = false;
    stepping_ = true;
    const uint64_t ticks = ticks_, instructions = instructions_;
    // An instruction hook stops the engine at the second instruction; code translated before
    // the hook existed does not call it, so the block at the pc is translated again. A branch
    // out of it lands in another block, which the block hook stops before it runs. (The
    // engine's own instruction count would flush every translation on the next run.)
    const uint32_t pc = reg(15);
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::step), this, 1, 0),
          "hook a step");
    uc_ctl_remove_cache(uc_, pc, pc + 4);
    step_blocks_ = 0;
    step_instructions_ = 0;
    const Fault* f = execute(true);
    uc_hook_del(uc_, hook);
    stepping_ = false;
    // The block hook charged the whole block: one instruction ran (none when it faulted).
    ticks_ = ticks + (f ? 0 : ticks_per_instruction_);
    instructions_ = instructions + (f ? 0 : 1);
    return f;
}

void Cpu::insert_breakpoint(uint32_t addr)
{
    if (breakpoints_.count(addr))
        return;
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::breakpoint), this,
                      addr, addr),
          "set a breakpoint");
    breakpoints_[addr] = hook;
    // Code already translated does not call the new hook: translate it again.
    uc_ctl_remove_cache(uc_, addr, addr + 4);
}

void Cpu::remove_breakpoint(uint32_t addr)
{
    const auto it = breakpoints_.find(addr);
    if (it == breakpoints_.end())
        return;
    uc_hook_del(uc_, it->second);
    breakpoints_.erase(it);
    uc_ctl_remove_cache(uc_, addr, addr + 4);
}

const Fault* Cpu::execute(bool single)
{
    for (;;) {
        if (!single && (ticks_ >= deadline_ticks_ || stop_requested_))
            return nullptr;
        pending_ = Pending::None;
        const uint32_t start = reg(15) | ((cpsr() & CPSR_T) ? 1 : 0);
        stopped_before_block_ = false;
        const uc_err err = uc_emu_start(uc_, start, UINT64_MAX, 0, 0);
        if (err == UC_ERR_OK && pending_ == Pending::None && stopped_before_block_)
            set_reg(15, stop_block_);
        uint32_t pc = reg(15);

        if (pending_ == Pending::Fault)
            return &fault_;
        if (pending_ == Pending::Breakpoint) {
            at_breakpoint_ = true;
            return nullptr;
        }
        if (err == UC_ERR_INSN_INVALID || pending_ == Pending::Undefined) {
            uint32_t insn = 0;
            read_memory(pc, &insn, 4);
            const Fault f = make_fault(Fault::Kind::UndefinedInstruction,
                                       "undefined instruction " + hex(insn) + " at " + hex(pc) +
                                           ", taken through the undefined-instruction vector",
                                       pc, pc, false);
            if (on_fault)
                on_fault(f);
            enter_exception(MODE_UND, VECTOR_UNDEF, pc + 4, false);
            if (single)
                return nullptr;
            continue;
        }
        if (pending_ == Pending::Swi) {
            enter_exception(MODE_SVC, VECTOR_SWI, pc, false); // pc is already past the SWI
            if (single)
                return nullptr;
            continue;
        }
        if (pending_ == Pending::FastLoop) {
            run_fast_loop();
            continue;
        }
        if (err == UC_ERR_OK) {
            if (single)
                return nullptr;
            continue; // the deadline, a stop request or a line: the loop head decides
        }

        if (err == UC_ERR_FETCH_PROT && ram(bad_access_addr_, 4)) {
            // Code in data RAM: make its page executable and go on, as the board would.
            check(uc_mem_protect(uc_, bad_access_addr_ & ~(PAGE - 1), PAGE, UC_PROT_ALL),
                  "make a page executable");
            code_pages_[(bad_access_addr_ - RAM_BASE) / PAGE] = 1;
            continue;
        }
        const uint32_t addr = bad_access_addr_;
        if (err != UC_ERR_FETCH_UNMAPPED && err != UC_ERR_FETCH_PROT)
            pc = access_pc(addr); // the engine leaves the pc at the start of the block
        switch (err) {
        case UC_ERR_READ_UNMAPPED:
            fault_ = make_fault(Fault::Kind::UnmappedAccess,
                                "read at " + hex(addr) + " outside the memory map", pc, addr, true);
            break;
        case UC_ERR_WRITE_UNMAPPED:
            fault_ =
                make_fault(Fault::Kind::UnmappedAccess,
                           "write at " + hex(addr) + " outside the memory map", pc, addr, true);
            break;
        case UC_ERR_WRITE_PROT:
            fault_ = make_fault(Fault::Kind::RomWrite, "write at " + hex(addr) + " into the ROM",
                                pc, addr, true);
            break;
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_FETCH_PROT:
            fault_ = make_fault(Fault::Kind::BadFetch,
                                "jump to " + hex(addr) + ", outside the memory holding code", pc,
                                addr, true);
            break;
        default:
            fault_ =
                make_fault(Fault::Kind::UnmappedAccess,
                           std::string("the engine stopped: ") + uc_strerror(err), pc, addr, true);
            break;
        }
        return &fault_;
    }
}

void Cpu::stop_before_block(uint32_t addr)
{
    stopped_before_block_ = true;
    stop_block_ = addr;
    uc_emu_stop(uc_);
}

void Cpu::on_block(uint32_t addr, uint32_t size)
{
    if (stepping_) {
        if (step_blocks_++ > 0) {
            stop_before_block(addr);
            return;
        }
        block_pc_ = addr;
        block_size_ = size;
        return;
    }
    if (ticks_ >= deadline_ticks_ || stop_requested_) {
        stop_before_block(addr);
        return;
    }
    if (irq_line_ || fiq_line_) {
        const uint32_t c = cpsr();
        if ((irq_line_ && !(c & CPSR_I)) || (fiq_line_ && !(c & CPSR_F))) {
            stop_requested_ = true;
            stop_before_block(addr);
            return;
        }
    }
    block_pc_ = addr;
    block_size_ = size;
    const uint32_t n = size / 4; // ARM state: four bytes an instruction
    ticks_ += n * ticks_per_instruction_;
    instructions_ += n;

    if (addr == loop_head_) {
        on_loop_head();
        if (pending_ != Pending::FastLoop) // a loop the runner took before: at once again
            start_fast_loop(true);
        if (pending_ == Pending::FastLoop) { // the runner executes this block: not yet charged
            ticks_ -= n * ticks_per_instruction_;
            instructions_ -= n;
        }
        pass_blocks_[0] = {addr, size};
        pass_len_ = 1;
        return;
    }
    if (loop_head_ != UINT32_MAX) {
        if (pass_len_ < LOOP_BLOCKS) {
            pass_blocks_[pass_len_++] = {addr, size};
            return;
        }
        loop_head_ = UINT32_MAX; // the pass grew too long: not a tight loop
    }
    for (uint32_t seen : recent_) {
        if (seen == addr) {
            loop_head_ = addr;
            phase_ = LoopPhase::Counting;
            spins_ = 0;
            spin_threshold_ = 4;
            pass_blocks_[0] = {addr, size};
            pass_len_ = 1;
            return;
        }
    }
    recent_[recent_pos_++ % LOOP_BLOCKS] = addr;
}

bool Cpu::loop_is_store_free() const
{
    for (unsigned i = 0; i < pass_len_; ++i) {
        const auto [addr, size] = pass_blocks_[i];
        for (uint32_t a = addr; a < addr + size; a += 4) {
            uint32_t insn = 0;
            if (!read_memory(a, &insn, 4) || writes_memory(insn))
                return false;
        }
    }
    return true;
}

void Cpu::loop_check_failed()
{
    phase_ = LoopPhase::Counting;
    spins_ = 0;
    spin_threshold_ = std::min(spin_threshold_ * 2, 1024u);
}

// Hands the pass just run to the loop runner if it takes it: only the loop it holds when
// held_only is set (a check that costs little at every pass through a loop head).
void Cpu::start_fast_loop(bool held_only)
{
    if (!fast_loops_)
        return;
    std::array<LoopBlock, LOOP_BLOCKS> blocks;
    for (unsigned i = 0; i < pass_len_; ++i)
        blocks[i] = {pass_blocks_[i].first, pass_blocks_[i].second};
    const LoopMemory memory{ram_.data(), RAM_BASE,           RAM_SIZE, rom_.data(),
                            ROM_SIZE,    code_pages_.data(), PAGE_BITS};
    if (!loop_runner_.holds(blocks.data(), pass_len_, memory) &&
        (held_only || !loop_runner_.load(blocks.data(), pass_len_, memory)))
        return;
    if (!pass_is_breakpoint_free())
        return;
    pending_ = Pending::FastLoop;
    uc_emu_stop(uc_);
}

bool Cpu::pass_is_breakpoint_free() const
{
    for (unsigned i = 0; i < pass_len_; ++i) {
        const auto [addr, size] = pass_blocks_[i];
        const auto it = breakpoints_.lower_bound(addr);
        if (it != breakpoints_.end() && it->first < addr + size)
            return false;
    }
    return true;
}

// Runs the loop whose head the engine stopped at, then leaves the loop detector as the engine
// would have left it: every pass through the head counts a spin and fails its check at the
// threshold (the pass stores), and the pass so far is the blocks run since the head.
void Cpu::run_fast_loop()
{
    std::array<uint32_t, 17> regs{};
    void* ptrs[17];
    for (int i = 0; i < 17; ++i)
        ptrs[i] = &regs[i];
    uc_reg_read_batch(uc_, const_cast<int*>(SNAPSHOT_REGS), ptrs, 17);
    const auto& blocks = loop_runner_.blocks();
    regs[15] = blocks[0].addr; // the engine stopped before the head; its own pc may be stale

    LoopRunner::State state;
    std::copy(regs.begin(), regs.begin() + 16, state.r.begin());
    state.cpsr = regs[16];
    state.ticks = ticks_;
    state.instructions = instructions_;
    const LoopRunner::Limits limits{deadline_ticks_, ticks_per_instruction_, irq_line_, fiq_line_};
    const LoopRunner::Result result = loop_runner_.run(state, limits);

    fast_loop_instructions_ += state.instructions - instructions_;
    ticks_ = state.ticks;
    instructions_ = state.instructions;
    std::copy(state.r.begin(), state.r.end(), regs.begin());
    regs[16] = state.cpsr;
    uc_reg_write_batch(uc_, const_cast<int*>(SNAPSHOT_REGS), ptrs, 17);

    for (uint64_t passes = result.head_passes; passes > 0;) {
        const uint64_t to_check = spin_threshold_ - spins_;
        if (passes < to_check) {
            spins_ += static_cast<unsigned>(passes);
            break;
        }
        passes -= to_check;
        loop_check_failed();
    }
    const unsigned count = static_cast<unsigned>(blocks.size());
    const unsigned ran = result.exit == LoopRunner::Exit::Left ? result.block + 1 : result.block;
    pass_len_ = ran == 0 ? count : ran;
    for (unsigned i = 0; i < pass_len_; ++i)
        pass_blocks_[i] = {blocks[i].addr, blocks[i].size};
    const LoopBlock& last = blocks[ran == 0 ? 0 : ran - 1];
    block_pc_ = last.addr;
    block_size_ = last.size;
    if (result.exit == LoopRunner::Exit::Interrupt)
        stop_requested_ = true;
    if (result.exit == LoopRunner::Exit::Engine)
        loop_runner_.unload(); // the engine runs the block; the loop's next check may load it again
}

void Cpu::on_loop_head()
{
    ++spins_;
    if (phase_ == LoopPhase::Counting && spins_ < spin_threshold_)
        return;
    if (!loop_is_store_free()) {
        loop_check_failed();
        start_fast_loop(false);
        return;
    }
    std::array<uint32_t, 17> regs{};
    void* ptrs[17];
    for (int i = 0; i < 17; ++i)
        ptrs[i] = &regs[i];
    uc_reg_read_batch(uc_, const_cast<int*>(SNAPSHOT_REGS), ptrs, 17);
    if (regs[16] & CPSR_T) { // Thumb code is not scanned for stores
        loop_check_failed();
        return;
    }

    switch (phase_) {
    case LoopPhase::Counting:
        loop_regs_ = regs;
        reads_hash_ = 0;
        phase_ = LoopPhase::FirstPass;
        return;
    case LoopPhase::FirstPass:
        if (regs != loop_regs_) {
            loop_check_failed();
            return;
        }
        pass_reads_hash_ = reads_hash_;
        reads_hash_ = 0;
        phase_ = LoopPhase::SecondPass;
        return;
    case LoopPhase::SecondPass:
    case LoopPhase::Idle:
        if (regs != loop_regs_ || reads_hash_ != pass_reads_hash_) {
            // An idle loop that saw a change starts afresh; any other fails its check.
            if (phase_ == LoopPhase::Idle) {
                phase_ = LoopPhase::Counting;
                spins_ = 0;
                spin_threshold_ = 1;
            } else {
                loop_check_failed();
            }
            return;
        }
        reads_hash_ = 0;
        phase_ = LoopPhase::Idle;
        break;
    }

    // Nothing changes before the next event or visible change: jump there.
    const Cycle target = std::min(bus_.quiet_until(), deadline_ticks_ >> TICK_BITS);
    if (target > cycles()) {
        idle_cycles_ += target - cycles();
        ++idle_skips_;
        set_cycles(target);
    }
}

std::string Fault::report() const
{
    std::string out = what + "\n";
    char line[160];
    const auto& r = regs.r;
    for (int row = 0; row < 4; ++row) {
        std::snprintf(line, sizeof line, "  r%-2d %08x  r%-2d %08x  r%-2d %08x  r%-2d %08x\n",
                      row * 4, r[row * 4], row * 4 + 1, r[row * 4 + 1], row * 4 + 2, r[row * 4 + 2],
                      row * 4 + 3, r[row * 4 + 3]);
        out += line;
    }
    std::snprintf(line, sizeof line, "  cpsr %08x (%s%s%s%s)", regs.cpsr, mode_name(regs.cpsr),
                  regs.cpsr & CPSR_I ? ", I" : "", regs.cpsr & CPSR_F ? ", F" : "",
                  regs.cpsr & CPSR_T ? ", Thumb" : "");
    out += line;
    if (has_spsr(regs.cpsr)) {
        std::snprintf(line, sizeof line, "  spsr %08x (%s)", regs.spsr, mode_name(regs.spsr));
        out += line;
    }
    out += "\n";
    return out;
}

} // namespace sim
