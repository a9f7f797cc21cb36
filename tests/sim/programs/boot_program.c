/* Boot test program: entered by the boot ROM through the start-up code, it installs an
   interrupt handler and an undefined-instruction handler in their slots, asks the test's
   register window for an interrupt, waits for it, runs an undefined instruction and reports
   what its handlers saw. */

#include <stdint.h>

#define REG(addr) (*(volatile uint32_t*)(addr))
#define SLOT(addr) (*(void (*volatile*)(void))(addr))

#define I_ISPC 0x01e00024u
#define TEST_RAISE 0x01e00100u /* the test window raises the source written here */
#define TEST_DONE 0x01e00104u
#define TICK_SOURCE 20
#define SLOT_UNDEF 0x0c7fff04u
#define SLOT_SOURCE(n) (0x0c7fff20u + 4u * (n))

volatile uint32_t irq_count, irq_sp, irq_cpsr, irq_spsr, irq_r4;
volatile uint32_t undef_count, undef_cpsr, undef_return;
volatile uint32_t svc_sp_before, svc_sp_after;

__attribute__((interrupt("IRQ"))) void tick_isr(void)
{
    uint32_t sp, cpsr, spsr;
    asm volatile("mov %0, sp" : "=r"(sp));
    asm volatile("mrs %0, cpsr" : "=r"(cpsr));
    asm volatile("mrs %0, spsr" : "=r"(spsr));
    irq_sp = sp;
    irq_cpsr = cpsr;
    irq_spsr = spsr;
    irq_count++;
    REG(I_ISPC) = 1u << TICK_SOURCE;
}

__attribute__((interrupt("UNDEF"))) void undef_isr(void)
{
    uint32_t cpsr, lr;
    asm volatile("mrs %0, cpsr" : "=r"(cpsr));
    asm volatile("mov %0, lr" : "=r"(lr));
    undef_cpsr = cpsr;
    undef_return = lr;
    undef_count++;
}

int main(void)
{
    uint32_t sp;
    SLOT(SLOT_SOURCE(TICK_SOURCE)) = tick_isr;
    SLOT(SLOT_UNDEF) = undef_isr;
    asm volatile("mov %0, sp" : "=r"(sp));
    svc_sp_before = sp;
    /* r4 lives across the interrupt: the handler must give it back */
    register uint32_t keep asm("r4") = 0x4444;
    asm volatile("msr cpsr_c, #0x53" ::: "memory"); /* supervisor, IRQ on, FIQ off */
    REG(TEST_RAISE) = TICK_SOURCE;
    while (irq_count == 0)
        asm volatile("" : "+r"(keep));
    irq_r4 = keep;
    asm volatile(".word 0xe7f000f0"); /* undefined on every ARM */
    asm volatile("mov %0, sp" : "=r"(sp));
    svc_sp_after = sp;
    REG(TEST_DONE) = 1;
    for (;;)
        ;
}
