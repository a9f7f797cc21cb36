// The engine's callbacks into the core: blocks, breakpoints and watchpoints, invalid accesses
// and instructions, software interrupts, the internal SRAM and the register window. Included by
// cpu.cpp alone, which hands them to the engine.

#ifndef SIM_CORE_CPU_HOOKS_H
#define SIM_CORE_CPU_HOOKS_H

#include <unicorn/unicorn.h>

#include <cstring>

#include "core/cpu.h"

namespace sim {

struct Cpu::Hooks {
    static constexpr uint32_t EXCP_SWI = 2; // QEMU's number for the SWI exception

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

    static void breakpoint(uc_engine* uc, uint64_t addr, uint32_t, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        if (cpu->stepping_)
            return;
        cpu->pending_ = Pending::Breakpoint;
        cpu->uncharge_from(static_cast<uint32_t>(addr));
        cpu->stop_inside_block(static_cast<uint32_t>(addr));
        uc_emu_stop(uc);
    }

    static void watched_instruction(uc_engine*, uint64_t addr, uint32_t, void* self)
    {
        static_cast<Cpu*>(self)->on_instruction(static_cast<uint32_t>(addr));
    }

    static void watched_access(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t,
                               void* self)
    {
        static_cast<Cpu*>(self)->on_watched_access(
            static_cast<uint32_t>(addr), static_cast<unsigned>(size), type == UC_MEM_WRITE);
    }

    static void coprocessor(uc_engine* uc, uint64_t addr, uint32_t, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        if (cpu->stepping_ || !cpu->coprocessor_at(static_cast<uint32_t>(addr)))
            return; // a step starts here at most (its block hook saw it), or it was rewritten
        cpu->pending_ = Pending::Undefined;
        cpu->uncharge_from(static_cast<uint32_t>(addr));
        uc_emu_stop(uc);
    }

    static void step(uc_engine* uc, uint64_t, uint32_t, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        if (cpu->stepping_ && cpu->step_instructions_++ > 0)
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
        if (cpu->accel_)
            cpu->accel_->window_read(addr, value);
        return value;
    }

    static void window_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self)
    {
        auto* cpu = static_cast<Cpu*>(self);
        const uint32_t addr = REGISTER_WINDOW_START + static_cast<uint32_t>(offset);
        if (cpu->accel_)
            cpu->accel_->reached_out();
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

} // namespace sim

#endif
