// The board's ARM7TDMI around the Unicorn engine (ARM926 model, ARM state): the memory map,
// virtual time counted from the instructions executed, ARM7TDMI exception entry (Unicorn has
// no interrupt API, cpu_exceptions.cpp), fault reports (fault.h), and an Accelerator it asks
// at every block start (core/accelerator.h).
//
// Memory map: ROM 0x00000000-0x001fffff (read and execute), RAM 0x0c000000-0x0c7fffff,
// internal SRAM 0x10000000-0x100001ff, the register window 0x01c00000-0x0bffffff routed to
// a CpuBus. Everything else is a fault. RAM is mapped without execute permission except
// the program's code ranges; a jump into data RAM still runs (the page is made executable
// then), as on the board.
//
// Stores: this Unicorn release marks every writable RAM page "not dirty", so every guest store
// to RAM takes QEMU's self-modifying-code check whatever the map (some 65 ns, against about
// 1 ns for a register instruction), and about twice that in a page whose megabyte of the
// engine's page table also holds translated code. Splitting RAM by permission gives the data
// pages (frame buffer, pictures, stacks) RAM blocks of their own, away from the code's; the
// check itself stays. So a hot loop that stores (a delay counting a word on the stack down, a
// frame-buffer fill) is run on the host by the accelerator when its instructions allow, with
// the same time, instruction count, stops and memory as in the engine.

#ifndef SIM_CORE_CPU_H
#define SIM_CORE_CPU_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/accelerator.h"
#include "core/arm_decode.h"
#include "core/fault.h"
#include "core/memory_map.h"
#include "core/scheduler.h"
#include "core/zeroed_memory.h"

struct uc_struct;

namespace sim {

// The default figure: the ARM7TDMI has no cache enabled here (SYSCFG 0) and runs from the
// board's 16-bit SDRAM. Every 32-bit fetch is two half-word reads of about three MCLK
// cycles each with the row open (CAS latency 2 plus the transfer), loads and stores add
// their own accesses, and branches refill the three-stage pipeline; over a typical mix that
// is about 6 cycles per instruction, some 10.7 million instructions a second at 64 MHz.
constexpr double DEFAULT_CYCLES_PER_INSTRUCTION = 6.0;

// The register window as the core sees it.
class CpuBus {
public:
    virtual ~CpuBus() = default;
    // false: nothing answers at addr (a fault).
    virtual bool bus_read(uint32_t addr, unsigned size, uint32_t& value) = 0;
    virtual bool bus_write(uint32_t addr, uint32_t value, unsigned size) = 0;
    // For the core's accelerator (core/accelerator.h): the cycle before which nothing a
    // polling loop whose reads began at `since` can read otherwise (the next event, the next
    // visible register change after `since`, which may lie before the bus's own time), where
    // an idle skip may jump to.
    virtual Cycle quiet_until(Cycle since) = 0;
    // The same for a loop that reads only these registers (a few addresses of the window).
    virtual Cycle quiet_until(Cycle since, std::span<const uint32_t> reads)
    {
        (void)reads;
        return quiet_until(since);
    }
    // The register at addr counts by itself (a timer's count, which its model knows ahead).
    virtual bool counts_by_itself(uint32_t addr)
    {
        (void)addr;
        return false;
    }
    // quiet_until(since), but the count at `counted` (counts_by_itself) ends the quiet only
    // once it reads outside [lo, hi].
    virtual Cycle quiet_until_count_leaves(Cycle since, uint32_t counted, uint32_t lo, uint32_t hi)
    {
        (void)counted, (void)lo, (void)hi;
        return quiet_until(since);
    }
    // Moves on whenever something the core may read changed (an event ran, the host changed an
    // input, a read changed a device: a FIFO popped, a register cleared), so that an
    // accelerator knows what it learnt still holds; by default at every call.
    virtual uint64_t changes() { return ++unknown_changes_; }

private:
    uint64_t unknown_changes_ = 0;
};

class Cpu {
public:
    Cpu(CpuBus& bus, double cycles_per_instruction = DEFAULT_CYCLES_PER_INSTRUCTION);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // Memory. ram(addr, len) is the host view of RAM [addr, addr + len), nullptr outside.
    const uint8_t* ram(uint32_t addr, uint32_t len) const;
    uint8_t* ram(uint32_t addr, uint32_t len);
    // Any mapped memory but the register window, as the debugger and the loader see it.
    bool read_memory(uint32_t addr, void* out, uint32_t len) const;
    bool write_memory(uint32_t addr, const void* data, uint32_t len);
    void load_rom(const uint8_t* image, uint32_t len);
    // Every byte of RAM zero, as write_memory of zeros would leave it.
    void clear_ram();
    // RAM ranges [first, second) holding code: they are mapped executable, the rest not.
    void set_code_ranges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges);

    // The processor's reset: supervisor mode, IRQ and FIQ masked, ARM state, PC 0.
    void reset();

    // Virtual time: MCLK cycles from the instructions executed.
    Cycle cycles() const { return ticks_ >> TICK_BITS; }
    void set_cycles(Cycle c) { ticks_ = c << TICK_BITS; }
    double cycles_per_instruction() const;
    uint64_t instructions() const { return instructions_; }

    // Runs until the time reaches deadline, stop() is called, a breakpoint is reached or a
    // fault halts the core. Undefined instructions and SWIs are taken as exceptions on the
    // way. Returns the halting fault, if any.
    const Fault* run(Cycle deadline);
    // Executes one instruction, or enters the exception it raises; breakpoints do not stop it.
    const Fault* step();
    // The last run() stopped before the instruction at a breakpoint (the PC).
    bool at_breakpoint() const { return at_breakpoint_; }
    void insert_breakpoint(uint32_t addr);
    void remove_breakpoint(uint32_t addr);

    // Watchpoints on RAM: a run or step stops right after an instruction that reads or
    // writes a byte of [addr, addr + len) as watched, with the PC at the next instruction
    // and the time of the instructions executed. While any is set, every instruction run
    // goes through the engine (no loop runner), so no access is missed; a skip repeats only
    // passes that made no watched access.
    struct Watchpoint {
        uint32_t addr = 0, len = 0;
        bool read = false, write = false;
        bool operator==(const Watchpoint&) const = default;
    };
    // false when the range is not all RAM.
    bool insert_watchpoint(const Watchpoint& watch);
    void remove_watchpoint(const Watchpoint& watch);
    // The last run or step stopped after an access to a watched range: which watchpoint,
    // the first watched byte accessed, and whether the access was a write.
    struct WatchAccess {
        Watchpoint watch;
        uint32_t addr = 0;
        bool write = false;
    };
    bool at_watchpoint() const { return at_watchpoint_; }
    const WatchAccess& watch_access() const { return watch_access_; }

    // From a bus access or an event during run(): stop at the next instruction block.
    void stop();
    // From a bus access during run(): an event was scheduled earlier than the deadline.
    void limit_deadline(Cycle c) { deadline_ticks_ = std::min(deadline_ticks_, c << TICK_BITS); }
    // The interrupt lines: while one is up and masked, run() stops as soon as the code
    // clears the mask bit.
    void set_lines(bool irq, bool fiq);
    // ARM7TDMI entry if the line's mask bit is clear: SPSR = CPSR, LR = next + 4, mode,
    // I (and F for FIQ) set, ARM state, PC = 0x18 or 0x1c. true if taken. The core takes an
    // interrupt between the engine's blocks: stopped inside one (at a breakpoint, after a step
    // or a watched access), it takes none before the rest of the block has run.
    bool take_irq();
    bool take_fiq();

    // The processor (every banked register, CPSR, every SPSR, the interrupt lines), virtual
    // time and all memory, as a part of a saved state: one walk that saves and loads them
    // (cpu_state.cpp). Loading sets the registers and time at once but only reads and checks
    // the memory: load_staged_memory() gives it to the engine once the whole state is checked.
    void state(StateIo& io);
    void load_staged_memory();

    Registers registers() const;
    uint32_t reg(int n) const;
    // The pc keeps the core in its state (ARM or Thumb); bit 0 set enters Thumb state, as a BX.
    void set_reg(int n, uint32_t value);
    uint32_t cpsr() const;
    void set_cpsr(uint32_t value);
    // The start of the instruction block running now (the PC of a bus access's block).
    uint32_t block_pc() const { return block_pc_; }
    // During a bus access: the instruction of the running block that accesses addr (the
    // engine keeps the pc at the block's start), or the block's start when none does.
    uint32_t access_pc(uint32_t addr) const;

    // Faults that do not halt the core (an undefined instruction, taken as an exception).
    std::function<void(const Fault&)> on_fault;
    // For a profiler: every instruction block the engine enters, before its time is counted
    // (cycles() is the time up to it), and every exception entered, with its vector and the
    // link register it was given. Unset, they cost a test each.
    std::function<void(uint32_t addr, uint32_t size)> on_block_entered;
    std::function<void(uint32_t vector, uint32_t lr)> on_exception;
    // For line coverage: every instruction executed, however it ran (the engine, a step, the
    // accelerator on the host or in a skip); -1 for the rest of a block charged at its start
    // that stopped inside. An accelerator that skips whole periods of a long loop asks
    // on_repeated first: the last `instructions` executed run `times` more times, false when
    // the listener cannot tell them (the skip is then not made). Unset, a test a block.
    ExecutedFn on_executed;
    std::function<bool(uint64_t instructions, uint64_t times)> on_repeated;
    // For the stack depths and interrupt timing: every block about to run, however it runs
    // (core/accelerator.h). Unset, a test a block.
    BlockStartFn on_block_start;
    // For a trace: each skip that moves time (core/accelerator.h), told by the accelerator
    // before the time moves. Unset, a test a skip.
    SkippedFn on_skipped;
    // The fast path asked at every block start (none: the engine runs every instruction).
    // Installed between runs; the caller keeps it.
    void install(Accelerator* accelerator);
    Accelerator* accelerator() const { return accel_; }
    // What the accelerator did (core/accelerator.h), for the benchmark: zeros without one.
    uint64_t idle_skips() const { return counts().idle_skips; }
    Cycle idle_cycles() const { return counts().idle_cycles; }
    uint64_t idle_instructions() const { return counts().idle_instructions; }
    uint64_t fast_loop_instructions() const { return counts().host_instructions; }
    uint64_t fast_loop_blocks_beyond() const { return counts().host_blocks_beyond; }
    uint64_t fast_loop_calls() const { return counts().host_calls; }

    // What an accelerator reads and moves. Time in ticks of 1/2^TICK_BITS cycle.
    static constexpr int TICK_BITS = 8;
    static constexpr uint32_t PAGE_BITS = 12, PAGE = 1u << PAGE_BITS; // the engine's page
    static constexpr uint8_t ROM_BLANK = 0xff; // the ROM beyond the boot ROM's image, erased
    struct MemoryPage { // a page of a saved state's memory
        uint32_t number = 0;
        std::array<uint8_t, PAGE> bytes{};
    };
    uint64_t ticks() const { return ticks_; }
    uint64_t deadline_ticks() const { return deadline_ticks_; }
    uint64_t ticks_per_instruction() const { return ticks_per_instruction_; }
    bool irq_line() const { return irq_line_; }
    bool fiq_line() const { return fiq_line_; }
    HeadRegisters head_registers() const;
    // After the code ran on the host from a block start: its registers, time and count, and
    // the last block it ran (none: size 0).
    void continue_from(const HeadRegisters& regs, uint64_t ticks, uint64_t instructions,
                       uint32_t last_block, uint32_t last_size);
    CpuBus& bus() const { return bus_; }
    bool has_breakpoints() const { return !breakpoints_.empty(); }
    bool breakpoint_in(uint32_t addr, uint32_t size) const;
    bool watching() const { return !watchpoints_.empty(); }
    // Moves with each breakpoint or watchpoint set, each stop at one and each step: what a
    // fast path repeats must have run without any.
    uint64_t debug_events() const { return debug_events_; }
    bool profiled() const { return static_cast<bool>(on_block_entered); }
    const uint8_t* rom() const { return rom_.data(); }
    // The host view of code [addr, addr + size) in ROM or RAM, nullptr elsewhere.
    const uint8_t* code(uint32_t addr, uint32_t size) const;
    const ZeroedMemory& ram_memory() const { return ram_; }
    // Non-zero per RAM page mapped executable (code the engine may have translated).
    const uint8_t* code_pages() const { return code_pages_.data(); }
    const std::array<uint8_t, ISRAM_SIZE>& isram() const { return isram_; }
    BankedRegisters banked_registers() const;

private:
    struct Hooks; // the engine's callbacks
    friend struct Hooks;

    const Fault* execute(bool single);
    void on_block(uint32_t addr, uint32_t size);
    // The ARM7TDMI has no coprocessor, the engine's ARM926 has CP15: a coprocessor instruction
    // must not run. One at the block's start is taken as undefined before the block; for one
    // further in, the engine stops before the block and the instruction gets a code hook of its
    // own that takes it as undefined (the block is translated again with it). true: stopped.
    bool stop_for_coprocessor(uint32_t addr, uint32_t size);
    void hook_coprocessor(uint32_t addr);
    bool coprocessor_at(uint32_t addr) const;
    void stop_before_block(uint32_t addr); // stops the engine before the block at addr
    // Makes the engine translate all code again (after a hook was added or removed).
    void drop_translations();
    void on_watched_access(uint32_t addr, unsigned size, bool write);
    void on_instruction(uint32_t addr);
    // The bytes an instruction of a block takes: four in ARM state, two in Thumb state, which
    // shows in an address or a size that is no multiple of four. (The status word is not read
    // at every block: that costs the engine about a seventh of its speed. A Thumb block that
    // looks like ARM code is counted at half its instructions, and no block at none.)
    static uint32_t instruction_bytes(uint32_t addr, uint32_t size)
    {
        return (addr | size) & 2 ? 2 : 4;
    }
    // The engine stops before the instruction at addr of the running block, which the block
    // hook charged whole: the time and count of addr and the rest are given back.
    void uncharge_from(uint32_t addr);
    // The core stops at pc, inside the block it runs (a breakpoint, a watched access); and
    // whether it stands inside that block now.
    void stop_inside_block(uint32_t pc);
    bool inside_block() const { return inside_block_ && reg(15) == inside_pc_; }
    Accelerator::Counts counts() const { return accel_ ? accel_->counts() : Accelerator::Counts{}; }
    void apply(const Accelerator::Answer& answer); // a skip it carries
    void skip(uint64_t ticks, uint64_t instructions);
    // The RAM page as it reads, without backing it: nullptr for a page `touched` says the host
    // never backed (it reads zeros).
    const uint8_t* ram_page(size_t page, const std::vector<uint8_t>& touched) const;
    // The ROM page as it reads: nullptr for a page that holds nothing but the blank.
    const uint8_t* rom_page(size_t page) const;
    // The memory images of a state: saved as they are, loaded into staged_ (cpu_state.cpp).
    void memory_state(StateIo& io);
    // cpu_exceptions.cpp
    void enter_exception(uint32_t mode, uint32_t vector, uint32_t lr, bool mask_fiq);
    void take_undefined(uint32_t pc);
    void take_swi(uint32_t next);
    void bus_fault(uint32_t addr, bool write, unsigned size);
    Fault make_fault(Fault::Kind kind, std::string what, uint32_t pc, uint32_t addr,
                     bool halts) const;
    // The core stopped at a fault that halts it: its pc at the faulting instruction.
    const Fault* halt_at(const Fault& fault);
    void check(int err, const char* what) const;
    // RAM is mapped in chunks of RAM_CHUNK bytes, read-write; the code pages are executable.
    static constexpr uint32_t RAM_CHUNK = 256 * 1024;
    static_assert(RAM_SIZE % RAM_CHUNK == 0);
    void map_ram_chunk(uint32_t offset);
    // The code pages made `pages` (non-zero: code), each chunk whose pages change mapped again.
    void set_code_pages(const std::vector<uint8_t>& pages);

    CpuBus& bus_;
    uc_struct* uc_ = nullptr;
    uint64_t ticks_per_instruction_;
    std::vector<uint8_t> rom_;
    std::vector<uint8_t> rom_pages_; // per ROM page: holds other bytes than the blank
    ZeroedMemory ram_;
    std::array<uint8_t, ISRAM_SIZE> isram_{};
    // The memory of the state being loaded, until it is checked whole.
    struct StagedMemory {
        std::vector<MemoryPage> rom, ram;
        std::array<uint8_t, ISRAM_SIZE> isram{};
        std::vector<uint8_t> code_pages;
    } staged_;

    uint64_t ticks_ = 0;
    uint64_t deadline_ticks_ = 0;
    uint64_t instructions_ = 0;
    uint32_t block_pc_ = 0;
    uint32_t block_size_ = 0;
    // The block before which on_block stopped the engine: where the run goes on. The engine's
    // own pc can be stale then (seen with an instruction hook installed, a breakpoint's).
    std::optional<uint32_t> stopped_before_;
    bool irq_line_ = false, fiq_line_ = false;
    bool stop_requested_ = false;
    bool stepping_ = false;
    unsigned step_blocks_ = 0, step_instructions_ = 0;
    // The steps' instruction hook, from the first step after a run to the next run, and the
    // blocks (mode and state bits, pc) translated again for it. The engine keeps every
    // translation until its buffer is full, where it crashes, and drops those made with a hook
    // when the hook goes: steps one after another add no hook and translate a block once.
    size_t step_hook_ = 0;
    std::set<uint64_t> stepped_blocks_;
    bool at_breakpoint_ = false;
    // Stopped inside an engine block, at inside_pc_: the rest of it runs as a block of its own
    // (continuing_: the next one the engine enters), without the stops and interrupts a block
    // start sees, so that none comes earlier than in a run that never stopped there.
    bool inside_block_ = false;
    uint32_t inside_pc_ = 0;
    bool continuing_ = false;
    std::map<uint32_t, size_t> breakpoints_; // address -> the engine's code hook
    std::vector<Watchpoint> watchpoints_;
    size_t watch_hooks_[2] = {}; // every instruction, every RAM access: while any is set
    bool watch_hit_ = false;     // an instruction accessed a watched range: stop after it
    bool at_watchpoint_ = false;
    WatchAccess watch_access_;
    uint64_t debug_events_ = 0;

    // What stopped the engine.
    // Coprocessor: the instruction at coprocessor_at_ is to have its hook first.
    enum class Pending { None, Undefined, Swi, Breakpoint, Fault, Host, Compare, Coprocessor };
    Pending pending_ = Pending::None;
    uint32_t coprocessor_at_ = 0;
    std::map<uint32_t, size_t> coprocessor_hooks_; // address -> the engine's code hook
    Fault fault_{};
    uint32_t bad_access_addr_ = 0;

    std::vector<uint8_t> code_pages_; // the RAM pages (PAGE bytes) mapped executable
    Accelerator* accel_ = nullptr;
};

} // namespace sim

#endif
