// ARM7TDMI exception entry, done here because the engine has no interrupt API: the interrupt
// lines, undefined instructions and SWIs.

#include <unicorn/unicorn.h>

#include "core/cpu.h"

namespace sim {

namespace {

constexpr uint32_t VECTOR_UNDEF = 0x04, VECTOR_SWI = 0x08, VECTOR_IRQ = 0x18, VECTOR_FIQ = 0x1c;

} // namespace

void Cpu::enter_exception(uint32_t mode, uint32_t vector, uint32_t lr, bool mask_fiq)
{
    if (accel_)
        accel_->reached_out();
    const uint32_t old = cpsr();
    set_cpsr((old & ~(CPSR_MODE | CPSR_T)) | mode | CPSR_I | (mask_fiq ? CPSR_F : 0));
    uc_reg_write(uc_, UC_ARM_REG_SPSR, &old);
    set_reg(14, lr);
    set_reg(15, vector);
    if (on_exception)
        on_exception(vector, lr);
}

bool Cpu::take_irq()
{
    if ((cpsr() & CPSR_I) || inside_block())
        return false;
    enter_exception(MODE_IRQ, VECTOR_IRQ, reg(15) + 4, false);
    return true;
}

bool Cpu::take_fiq()
{
    if ((cpsr() & CPSR_F) || inside_block())
        return false;
    enter_exception(MODE_FIQ, VECTOR_FIQ, reg(15) + 4, true);
    return true;
}

void Cpu::take_undefined(uint32_t pc)
{
    enter_exception(MODE_UND, VECTOR_UNDEF, pc + 4, false);
}

void Cpu::take_swi(uint32_t next)
{
    enter_exception(MODE_SVC, VECTOR_SWI, next, false);
}

} // namespace sim
