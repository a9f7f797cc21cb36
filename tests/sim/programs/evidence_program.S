@ A program whose stack depths and interrupt timing are known, for the firmware report:
@   SVC    the foreground goes 288 bytes down its stack (at svc_deepest);
@   IRQ    timer 0's handler goes 120 bytes down (at irq_deepest) and spins SPIN passes of
@          two instructions in a routine it calls (spin), once; it starts timer 1, whose
@          request waits for it and whose handler (SPIN1 passes) runs right after it returns;
@   masked the foreground masks interrupts (at mask_here) for MASKED passes of two
@          instructions, while timer 0's request, raised early in them, waits;
@   FIQ    the stack pointer is then taken 512 bytes down a 256-byte stack (at fiq_outside).
@ Entered by the boot ROM in supervisor mode with interrupts masked, the stacks set.

    .equ TCFG0,     0x01d50000
    .equ TCFG1,     0x01d50004
    .equ TCON,      0x01d50008
    .equ TCNTB0,    0x01d5000c
    .equ TCNTB1,    0x01d50018
    .equ INTCON,    0x01e00000
    .equ INTMSK,    0x01e0000c
    .equ I_ISPC,    0x01e00024
    .equ TIMER0,    1 << 13
    .equ TIMER1,    1 << 12
    .equ GLOBAL,    1 << 26
    .equ TIMER0_SLOT, 0x0c7fff20 + 4 * 13
    .equ TIMER1_SLOT, 0x0c7fff20 + 4 * 12
    .equ SPIN,      10000
    .equ SPIN1,     1000
    .equ MASKED,    5000

    .section .text.start, "ax"
    .arm
    .global _start
_start:
    ldr     r0, =TIMER0_SLOT
    ldr     r1, =timer0_isr
    str     r1, [r0]
    ldr     r0, =TIMER1_SLOT
    ldr     r1, =timer1_isr
    str     r1, [r0]
    ldr     r0, =TCFG0
    mov     r1, #0
    str     r1, [r0]            @ prescaler 0
    str     r1, [r0, #4]        @ TCFG1: divider 1/2
    ldr     r0, =TCNTB0
    mov     r1, #100
    str     r1, [r0]            @ 200 MCLK cycles, once
    ldr     r0, =INTCON
    mov     r1, #1              @ vectored IRQ on, FIQ off
    str     r1, [r0]
    ldr     r0, =INTMSK
    ldr     r1, =~(GLOBAL | TIMER0 | TIMER1)
    str     r1, [r0]

    sub     sp, sp, #256
    .global svc_deepest
svc_deepest:
    stmfd   sp!, {r4-r11}
    ldmfd   sp!, {r4-r11}
    add     sp, sp, #256

    msr     cpsr_c, #0x53       @ SVC, IRQ unmasked once
    .global mask_here
mask_here:
    msr     cpsr_c, #0xd3       @ SVC, IRQ masked
    ldr     r0, =TCON
    mov     r1, #2
    str     r1, [r0]            @ load the count
    mov     r1, #1
    str     r1, [r0]            @ start timer 0, one-shot
    ldr     r2, =MASKED
1:  subs    r2, r2, #1
    bne     1b
    msr     cpsr_c, #0x53       @ unmasked: the request is served now

    ldr     r3, =served
2:  ldr     r1, [r3]
    cmp     r1, #0
    beq     2b

    msr     cpsr_c, #0xd1       @ FIQ mode
    .global fiq_outside
fiq_outside:
    sub     sp, sp, #512
    add     sp, sp, #512
    msr     cpsr_c, #0xd3
    .global idle
idle:
    b       idle
    .pool

    .global timer0_isr
timer0_isr:
    stmfd   sp!, {r0-r3, lr}
    ldr     r0, =TCNTB1
    mov     r1, #100
    str     r1, [r0]            @ timer 1: 200 MCLK cycles, once
    ldr     r0, =TCON
    mov     r1, #1 << 9
    str     r1, [r0]
    mov     r1, #1 << 8
    str     r1, [r0]            @ started (timer 0, done, stops)
    .global irq_deepest
irq_deepest:
    sub     sp, sp, #100
    bl      spin
    add     sp, sp, #100
    ldr     r0, =I_ISPC
    ldr     r1, =TIMER0
    str     r1, [r0]
    ldr     r0, =served
    mov     r1, #1
    str     r1, [r0]
    ldmfd   sp!, {r0-r3, lr}
    subs    pc, lr, #4
    .pool

    .global timer1_isr
timer1_isr:
    stmfd   sp!, {r0, r1}
    ldr     r0, =SPIN1
1:  subs    r0, r0, #1
    bne     1b
    ldr     r0, =I_ISPC
    ldr     r1, =TIMER1
    str     r1, [r0]
    ldmfd   sp!, {r0, r1}
    subs    pc, lr, #4
    .pool

    .global spin
spin:
    ldr     r0, =SPIN
1:  subs    r0, r0, #1
    bne     1b
    bx      lr
    .pool

    .bss
    .global served
served:
    .word   0
