#include "core/cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/cpu_hooks.h"
#include "core/hex.h"

namespace sim {

Cpu::Cpu(CpuBus& bus, double cycles_per_instruction)
    : bus_(bus), rom_(ROM_SIZE, ROM_BLANK), rom_pages_(ROM_SIZE / PAGE, 0), ram_(RAM_SIZE),
      code_pages_(RAM_SIZE / PAGE, 0)
{
    if (!(cycles_per_instruction > 0 && cycles_per_instruction <= 1000))
        throw std::invalid_argument("cycles per instruction must lie between 0 and 1000");
    ticks_per_instruction_ =
        static_cast<uint64_t>(std::llround(cycles_per_instruction * (1 << TICK_BITS)));

    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "open the ARM engine");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), "select the ARM926 model");
    check(uc_mem_map_ptr(uc_, ROM_BASE, ROM_SIZE, UC_PROT_READ | UC_PROT_EXEC, rom_.data()),
          "map ROM");
    for (uint32_t at = 0; at < RAM_SIZE; at += RAM_CHUNK)
        map_ram_chunk(at);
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
    // Gives the rate in use, after rounding to whole ticks, which can differ slightly from the one
    // passed to the constructor.
    return static_cast<double>(ticks_per_instruction_) / (1 << TICK_BITS);
}

const uint8_t* Cpu::ram(uint32_t addr, uint32_t len) const
{
    // The order of the tests keeps the unsigned arithmetic from wrapping: addr is compared before
    // RAM_BASE is subtracted from it, and len before it is subtracted from RAM_SIZE. Four bytes at
    // RAM_BASE + RAM_SIZE - 4 pass, and one address higher they fail.
    if (addr < RAM_BASE || len > RAM_SIZE || addr - RAM_BASE > RAM_SIZE - len)
        return nullptr;
    return ram_.data() + (addr - RAM_BASE);
}

uint8_t* Cpu::ram(uint32_t addr, uint32_t len)
{
    return const_cast<uint8_t*>(static_cast<const Cpu*>(this)->ram(addr, len));
}

// Copies from the backing arrays and not through the engine. The register window is not among
// them, so reading there returns false and triggers no device. A range must lie wholly inside one
// memory.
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
    if (accel_)
        accel_->host_wrote();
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
    if (uc_mem_write(uc_, addr, data, len) != UC_ERR_OK)
        return false;
    if (in_rom)
        for (uint32_t n = addr / PAGE; n <= (addr + len - 1) / PAGE; ++n)
            rom_pages_[n] = std::any_of(&rom_[n * PAGE], &rom_[n * PAGE] + PAGE,
                                        [](uint8_t b) { return b != ROM_BLANK; });
    return true;
}

void Cpu::install(Accelerator* accelerator)
{
    accel_ = accelerator;
    if (accel_)
        accel_->reset();
}

void Cpu::apply(const Accelerator::Answer& answer)
{
    ticks_ += answer.ticks;
    instructions_ += answer.instructions;
}

const uint8_t* Cpu::ram_page(size_t page, const std::vector<uint8_t>& touched) const
{
    return touched[page] ? &ram_[page * PAGE] : nullptr;
}

const uint8_t* Cpu::rom_page(size_t page) const
{
    return rom_pages_[page] ? &rom_[page * PAGE] : nullptr;
}

void Cpu::clear_ram()
{
    if (accel_)
        accel_->host_wrote();
    ram_.clear(); // the pages the program never touches then cost the host nothing
    uc_ctl_remove_cache(uc_, RAM_BASE, RAM_BASE + RAM_SIZE);
}

void Cpu::load_rom(const uint8_t* image, uint32_t len)
{
    if (len > ROM_SIZE)
        throw std::invalid_argument("the boot ROM image is larger than the ROM");
    std::vector<uint8_t> blank(ROM_SIZE, ROM_BLANK);
    std::memcpy(blank.data(), image, len);
    write_memory(ROM_BASE, blank.data(), ROM_SIZE);
}

void Cpu::map_ram_chunk(uint32_t offset)
{
    check(uc_mem_map_ptr(uc_, RAM_BASE + offset, RAM_CHUNK, UC_PROT_READ | UC_PROT_WRITE,
                         ram_.data() + offset),
          "map RAM");
}

// The engine splits a region at every page whose protection changes and never joins the pieces
// again: code pages that move from load to load would pile them up until it aborts. So a chunk
// whose code pages change is unmapped and mapped again whole (its bytes are ours and stay)
// before its code is made executable, run by run. Unmapping costs the engine a flush of each
// page: a chunk, not all of RAM.
void Cpu::set_code_pages(const std::vector<uint8_t>& pages)
{
    constexpr uint32_t per_chunk = RAM_CHUNK / PAGE;
    for (uint32_t first = 0; first < code_pages_.size(); first += per_chunk) {
        const uint32_t end = first + per_chunk;
        bool same = true;
        for (uint32_t page = first; page < end; ++page)
            same = same && (pages[page] != 0) == (code_pages_[page] != 0);
        if (same)
            continue;
        check(uc_mem_unmap(uc_, RAM_BASE + first * PAGE, RAM_CHUNK), "unmap RAM");
        map_ram_chunk(first * PAGE);
        for (uint32_t page = first; page < end;) {
            uint32_t run = page;
            while (run < end && pages[run])
                code_pages_[run++] = 1;
            if (run > page)
                check(uc_mem_protect(uc_, RAM_BASE + page * PAGE, (run - page) * PAGE, UC_PROT_ALL),
                      "make code executable");
            else
                code_pages_[run++] = 0;
            page = run;
        }
    }
}

void Cpu::set_code_ranges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges)
{
    std::vector<uint8_t> pages(code_pages_.size(), 0);
    for (const auto& [first, end] : ranges) {
        if (end <= first || !ram(first, end - first))
            throw std::invalid_argument("a code range lies outside RAM");
        const uint32_t from = (first - RAM_BASE) / PAGE;
        const uint32_t to = (end - RAM_BASE + PAGE - 1) / PAGE;
        std::fill(pages.begin() + from, pages.begin() + to, 1);
    }
    set_code_pages(pages);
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
    watch_hit_ = false;
    inside_block_ = false;
    if (accel_)
        accel_->reset();
}

void Cpu::stop()
{
    // Takes effect at the next block head or the next turn of execute(). run() clears the flag on
    // entry, so a request made before a run is lost.
    stop_requested_ = true;
}

void Cpu::set_lines(bool irq, bool fiq)
{
    // Only the levels are stored. on_block() compares them with the masks in the CPSR and ends the
    // run when one is unmasked; the exception itself is not entered there.
    irq_line_ = irq;
    fiq_line_ = fiq;
}

// Within a block the engine's pc may still be that of the block's start, so the block is searched
// for the first instruction whose access range, computed from the current registers, covers addr.
// If none does, the start of the block is the answer.
uint32_t Cpu::access_pc(uint32_t addr) const
{
    std::array<uint32_t, 16> r{};
    for (int n = 0; n < 15; ++n)
        r[n] = reg(n);
    for (uint32_t pc = block_pc_; pc - block_pc_ < block_size_; pc += 4) {
        uint32_t insn = 0, low = 0, high = 0;
        if (!read_memory(pc, &insn, 4))
            break;
        // In ARM state an instruction reads the pc as its own address plus 8.
        r[15] = pc + 8;
        // The range is widened to whole words and tested with one unsigned comparison. For low
        // 0x1002 and high 0x1003 it spans 0x1000 to 0x1003: address 0x1001 gives 1 <= 3, while
        // 0x0fff wraps to a huge value and fails.
        if (access_range(insn, r, low, high) && addr - (low & ~3u) <= (high | 3u) - (low & ~3u))
            return pc;
    }
    return block_pc_;
}

void Cpu::bus_fault(uint32_t addr, bool write, unsigned size)
{
    // The first fault is the one reported. The engine is not stopped here, so later instructions
    // of the block can still fault before the stop request is seen.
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
    at_watchpoint_ = false;
    deadline_ticks_ = deadline << TICK_BITS;
    if (accel_)
        accel_->run_starting();
    const Fault* f = nullptr;
    // A run leaves a breakpoint it starts from: the first instruction is stepped over it
    // (inside a block, whatever the time: the rest of the block runs first).
    if (breakpoints_.count(reg(15)) && (ticks_ < deadline_ticks_ || inside_block()))
        f = step();
    if (!f)
        f = execute(false);
    if (accel_)
        accel_->run_ended();
    return f;
}

const Fault* Cpu::step()
{
    stop_requested_ = false;
    at_breakpoint_ = false;
    at_watchpoint_ = false;
    stepping_ = true;
    ++debug_events_;
    const uint64_t ticks = ticks_, instructions = instructions_;
    // An instruction hook stops the engine at the second instruction; code translated before
    // the hook existed does not call it, so the block at the pc is translated again. A branch
    // out of it lands in another block, which the block hook stops before it runs. (The
    // engine's own instruction count would flush every translation on the next run.)
    if (!step_hook_)
        check(uc_hook_add(uc_, &step_hook_, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::step),
                          this, 1, 0),
              "hook a step");
    const uint32_t pc = reg(15);
    if (stepped_blocks_.insert(uint64_t{cpsr() & (CPSR_MODE | CPSR_T)} << 32 | pc).second)
        uc_ctl_remove_cache(uc_, pc, pc + 4);
    step_blocks_ = 0;
    step_instructions_ = 0;
    const Fault* f = execute(true);
    stepping_ = false;
    // The block hook charged the whole block: one instruction ran (none when it faulted).
    ticks_ = ticks + (f ? 0 : ticks_per_instruction_);
    instructions_ = instructions + (f ? 0 : 1);
    if (on_executed && !f)
        on_executed(pc, 4, 1);
    // On to the next instruction of the block (the block hook saw the block from pc).
    const uint32_t next = reg(15);
    inside_block_ = !f && next == pc + 4 && next - block_pc_ < block_size_;
    inside_pc_ = next;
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
    ++debug_events_;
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

bool Cpu::insert_watchpoint(const Watchpoint& watch)
{
    if (watch.len == 0 || !ram(watch.addr, watch.len) || !(watch.read || watch.write))
        return false;
    if (std::find(watchpoints_.begin(), watchpoints_.end(), watch) != watchpoints_.end())
        return true;
    if (watchpoints_.empty()) {
        // A hook on every RAM access (the engine looks only at an access's first byte, so a
        // word that overlaps a watched byte from below needs the whole range) and on every
        // instruction, to stop right after the accessing one. Code translated without them
        // is translated again.
        check(uc_hook_add(uc_, &watch_hooks_[0], UC_HOOK_CODE,
                          reinterpret_cast<void*>(Hooks::watched_instruction), this, 1, 0),
              "hook instructions for a watchpoint");
        check(uc_hook_add(uc_, &watch_hooks_[1], UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                          reinterpret_cast<void*>(Hooks::watched_access), this, RAM_BASE,
                          RAM_BASE + RAM_SIZE - 1),
              "hook RAM accesses for a watchpoint");
        drop_translations();
    }
    watchpoints_.push_back(watch);
    ++debug_events_;
    return true;
}

void Cpu::remove_watchpoint(const Watchpoint& watch)
{
    const auto it = std::find(watchpoints_.begin(), watchpoints_.end(), watch);
    if (it == watchpoints_.end())
        return;
    watchpoints_.erase(it);
    if (watchpoints_.empty()) {
        uc_hook_del(uc_, watch_hooks_[0]);
        uc_hook_del(uc_, watch_hooks_[1]);
        drop_translations();
        // A hit not yet reported would otherwise stop a later run for a watchpoint that no longer
        // exists.
        watch_hit_ = false;
    }
}

// Code runs from ROM and the RAM pages mapped executable; the engine's own flush of every
// translation takes up to a second.
void Cpu::drop_translations()
{
    uc_ctl_remove_cache(uc_, ROM_BASE, ROM_BASE + ROM_SIZE);
    // Neighbouring code pages are dropped in one call. With flags 0 1 1 0 1 the calls cover pages
    // 1 to 2 and then page 4; page end is known not to be code, so the search resumes after it.
    for (uint32_t page = 0; page < code_pages_.size();) {
        uint32_t end = page;
        while (end < code_pages_.size() && code_pages_[end])
            ++end;
        if (end > page)
            uc_ctl_remove_cache(uc_, RAM_BASE + page * PAGE, RAM_BASE + end * PAGE);
        page = end + 1;
    }
}

void Cpu::on_watched_access(uint32_t addr, unsigned size, bool write)
{
    if (watch_hit_)
        return; // the instruction's first watched access is the one reported
    for (const Watchpoint& w : watchpoints_) {
        // Skips a watchpoint for the other direction or one whose half-open range does not overlap
        // the access. A word at A against one watched byte at A + 2 overlaps, and the address
        // reported is the larger start, A + 2.
        if (!(write ? w.write : w.read) || addr >= w.addr + w.len || w.addr >= addr + size)
            continue;
        watch_hit_ = true;
        watch_access_ = {w, std::max(addr, w.addr), write};
        return;
    }
}

// Before each instruction while watchpoints are set: the one after a watched access does
// not run.
void Cpu::on_instruction(uint32_t addr)
{
    if (!watch_hit_ || addr == block_pc_)
        return; // a block's first instruction: the block hook has stopped the engine
    if (!stepping_) {
        uncharge_from(addr);
        stop_inside_block(addr);
    }
    stop_before_block(addr);
}

void Cpu::stop_inside_block(uint32_t pc)
{
    inside_block_ = pc != block_pc_;
    inside_pc_ = pc;
}

void Cpu::uncharge_from(uint32_t addr)
{
    const uint32_t bytes = instruction_bytes(block_pc_, block_size_);
    const uint64_t left = (block_size_ - (addr - block_pc_)) / bytes;
    ticks_ -= left * ticks_per_instruction_;
    instructions_ -= left;
    if (on_executed && left)
        on_executed(addr, static_cast<uint32_t>(left * bytes), -1);
}

const Fault* Cpu::execute(bool single)
{
    if (!single && step_hook_) { // a run goes at full speed, without the steps' hook
        uc_hook_del(uc_, step_hook_);
        step_hook_ = 0;
        stepped_blocks_.clear();
    }
    continuing_ = !single && inside_block();
    for (;;) {
        if (!single && !continuing_ && (ticks_ >= deadline_ticks_ || stop_requested_))
            return nullptr;
        pending_ = Pending::None;
        const uint32_t start = reg(15) | ((cpsr() & CPSR_T) ? 1 : 0);
        stopped_before_.reset();
        const uc_err err = uc_emu_start(uc_, start, UINT64_MAX, 0, 0);
        if (err == UC_ERR_OK && stopped_before_ &&
            (pending_ == Pending::None || pending_ == Pending::Compare ||
             pending_ == Pending::Undefined || pending_ == Pending::Coprocessor))
            set_reg(15, *stopped_before_);
        uint32_t pc = reg(15);

        if (pending_ == Pending::Fault)
            return halt_at(fault_);
        if (watch_hit_) {
            // Stopped before the instruction after the access, by whatever came first.
            if (stopped_before_)
                set_reg(15, *stopped_before_);
            watch_hit_ = false;
            at_watchpoint_ = true;
            ++debug_events_;
            return nullptr;
        }
        if (pending_ == Pending::Breakpoint) {
            at_breakpoint_ = true;
            ++debug_events_;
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
            take_undefined(pc);
            if (single)
                return nullptr;
            continue;
        }
        if (pending_ == Pending::Swi) {
            take_swi(pc); // pc is already past the SWI
            if (single)
                return nullptr;
            continue;
        }
        if (pending_ == Pending::Host) {
            apply(accel_->run_on_host());
            continue;
        }
        if (pending_ == Pending::Coprocessor) {
            hook_coprocessor(coprocessor_at_);
            continue;
        }
        if (pending_ == Pending::Compare) {
            apply(accel_->compare());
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
        std::string what;
        const Fault::Kind kind = sort_engine_error(err, addr, what);
        if (kind != Fault::Kind::BadFetch)
            pc = access_pc(addr); // the engine leaves the pc at the start of the block
        fault_ = make_fault(kind, std::move(what), pc, addr, true);
        return halt_at(fault_);
    }
}

const Fault* Cpu::halt_at(const Fault& fault)
{
    // The engine may hold the start of the block: a debugger sees the faulting instruction.
    set_reg(15, fault.pc);
    return &fault;
}

void Cpu::stop_before_block(uint32_t addr)
{
    stopped_before_ = addr;
    uc_emu_stop(uc_);
}

const uint8_t* Cpu::code(uint32_t addr, uint32_t size) const
{
    if (addr >= RAM_BASE)
        return ram(addr, size);
    return addr < ROM_SIZE && size <= ROM_SIZE - addr ? rom_.data() + addr : nullptr;
}

bool Cpu::coprocessor_at(uint32_t addr) const
{
    uint32_t insn = 0;
    return read_memory(addr, &insn, 4) && is_coprocessor(insn);
}

bool Cpu::stop_for_coprocessor(uint32_t addr, uint32_t size)
{
    const uint8_t* code = this->code(addr, size);
    if (!code)
        return false;
    for (uint32_t k = 0; k < size; k += 4) {
        uint32_t insn;
        std::memcpy(&insn, code + k, 4);
        if (!is_coprocessor(insn) || (k > 0 && coprocessor_hooks_.count(addr + k)))
            continue;
        if (cpsr() & CPSR_T)
            return false; // Thumb code has no coprocessor instructions
        pending_ = k == 0 ? Pending::Undefined : Pending::Coprocessor;
        coprocessor_at_ = addr + k;
        stop_before_block(addr);
        return true;
    }
    return false;
}

void Cpu::hook_coprocessor(uint32_t addr)
{
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::coprocessor), this,
                      addr, addr),
          "hook a coprocessor instruction");
    coprocessor_hooks_[addr] = hook;
    uc_ctl_remove_cache(uc_, addr, addr + 4); // translated again, with the hook
}

void Cpu::on_block(uint32_t addr, uint32_t size)
{
    if (stepping_) {
        if (step_blocks_++ > 0) {
            stop_before_block(addr);
            return;
        }
        if (stop_for_coprocessor(addr, 4))
            return;
        block_pc_ = addr;
        block_size_ = size;
        // Charged whole while the step runs, as the block is in a run: a device read in it
        // sees the time it would see then.
        ticks_ += (size / instruction_bytes(addr, size)) * ticks_per_instruction_;
        return;
    }
    const bool continuing = continuing_;
    continuing_ = false;
    inside_block_ = false;
    if (watch_hit_ || (!continuing && (ticks_ >= deadline_ticks_ || stop_requested_))) {
        stop_before_block(addr);
        return;
    }
    if (!continuing && (irq_line_ || fiq_line_)) {
        const uint32_t c = cpsr();
        if ((irq_line_ && !(c & CPSR_I)) || (fiq_line_ && !(c & CPSR_F))) {
            stop_requested_ = true;
            stop_before_block(addr);
            return;
        }
    }
    if (stop_for_coprocessor(addr, size))
        return;
    block_pc_ = addr;
    block_size_ = size;
    if (accel_ && accel_->before_block(addr, size).action == Accelerator::Action::Compare) {
        pending_ = Pending::Compare;
        stop_before_block(addr);
        return;
    }
    if (on_block_entered)
        on_block_entered(addr, size);
    if (on_block_start)
        on_block_start({addr, size, cpsr(), reg(13), reg(14), ticks_});
    const uint64_t n = size / instruction_bytes(addr, size);
    ticks_ += n * ticks_per_instruction_;
    instructions_ += n;
    if (on_executed)
        on_executed(addr, size, 1);
    if (!accel_)
        return;
    const Accelerator::Answer answer = accel_->at_block(addr, size);
    apply(answer);
    if (answer.action == Accelerator::Action::Host) { // the host runs this block: not charged
        ticks_ -= n * ticks_per_instruction_;
        instructions_ -= n;
        if (on_executed)
            on_executed(addr, size, -1);
        pending_ = Pending::Host;
        uc_emu_stop(uc_);
    }
}

bool Cpu::breakpoint_in(uint32_t addr, uint32_t size) const
{
    const auto it = breakpoints_.lower_bound(addr);
    return it != breakpoints_.end() && it->first < addr + size;
}

} // namespace sim
