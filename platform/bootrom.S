@ Boot ROM of the virtual S3CEV40, mapped at 0x00000000.
@
@ Reset: a stack for every processor mode at the top of RAM, below the handler slots, then
@ the program at 0x0c100000 in supervisor mode with IRQ and FIQ masked.
@ Exceptions: each vector jumps to the address held in its RAM slot (0x0c7fff00 + offset).
@ IRQ: in vectored mode (INTCON bit 2 clear) the interrupt controller's I_ISPR names the
@ source being served and source n jumps through its slot at 0x0c7fff20 + 4n, as the chip's
@ vector for that source would. In non-vectored mode, or with no source (a spurious
@ request), the request goes through the generic IRQ slot.
@ Every jump leaves the exception mode's registers as the processor set them: lr as the
@ handler's return needs it, sp as it was (the two words below sp are scratch), so the
@ handler can be a plain interrupt function ending in `subs pc, lr, #4`.
@ ARMv4 instructions only: the chip's core is an ARM7TDMI.

    .equ SLOTS,         0x0c7fff00
    .equ SOURCE_SLOTS,  0x0c7fff20
    .equ INTCON,        0x01e00000
    .equ I_ISPR,        0x01e00020
    .equ NON_VECTORED,  0x4
    .equ PROGRAM_START, 0x0c100000

    .equ MODE_FIQ, 0x11
    .equ MODE_IRQ, 0x12
    .equ MODE_SVC, 0x13
    .equ MODE_ABT, 0x17
    .equ MODE_UND, 0x1b
    .equ MODE_SYS, 0x1f
    .equ NO_INTERRUPTS, 0xc0

@ Stack tops, growing down from the slots.
    .equ UND_STACK, SLOTS
    .equ ABT_STACK, UND_STACK - 0x100
    .equ FIQ_STACK, ABT_STACK - 0x100
    .equ IRQ_STACK, FIQ_STACK - 0x100
    .equ SVC_STACK, IRQ_STACK - 0x1000
    .equ SYS_STACK, SVC_STACK - 0x10000

    .text
    .arm
    .global _start
_start:
vectors:
    b       reset
    b       undef
    b       swi
    b       pabort
    b       dabort
    b       reserved
    b       irq
    b       fiq

@ Jumps through the slot at SLOTS + offset, keeping sp and lr.
    .macro through_slot offset
    sub     sp, sp, #4
    stmfd   sp!, {r0}
    ldr     r0, =SLOTS + \offset
    ldr     r0, [r0]
    str     r0, [sp, #4]
    ldmfd   sp!, {r0, pc}
    .endm

undef:      through_slot 0x04
swi:        through_slot 0x08
pabort:     through_slot 0x0c
dabort:     through_slot 0x10
reserved:   through_slot 0x14
fiq:        through_slot 0x1c

irq:
    sub     sp, sp, #4
    stmfd   sp!, {r0, r1}
    ldr     r1, =SLOTS + 0x18
    ldr     r0, =INTCON
    ldr     r0, [r0]
    tst     r0, #NON_VECTORED
    bne     2f
    ldr     r0, =I_ISPR
    ldr     r0, [r0]
    cmp     r0, #0
    beq     2f
    ldr     r1, =SOURCE_SLOTS
1:  movs    r0, r0, lsr #1      @ the lowest set bit is the source
    bcs     2f
    add     r1, r1, #4
    b       1b
2:  ldr     r0, [r1]
    str     r0, [sp, #8]
    ldmfd   sp!, {r0, r1, pc}

reset:
    msr     cpsr_c, #MODE_UND | NO_INTERRUPTS
    ldr     sp, =UND_STACK
    msr     cpsr_c, #MODE_ABT | NO_INTERRUPTS
    ldr     sp, =ABT_STACK
    msr     cpsr_c, #MODE_FIQ | NO_INTERRUPTS
    ldr     sp, =FIQ_STACK
    msr     cpsr_c, #MODE_IRQ | NO_INTERRUPTS
    ldr     sp, =IRQ_STACK
    msr     cpsr_c, #MODE_SYS | NO_INTERRUPTS
    ldr     sp, =SYS_STACK
    msr     cpsr_c, #MODE_SVC | NO_INTERRUPTS
    ldr     sp, =SVC_STACK
    mov     r0, #0
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    mov     lr, #0
    ldr     pc, =PROGRAM_START

    .pool
