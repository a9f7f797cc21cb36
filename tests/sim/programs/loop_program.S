@ Store loops for the host loop runner: each global label is a loop the test starts at. The
@ buffer lies in data RAM, away from the program's code pages.
    .section .text.start, "ax"
    .arm
    .global _start
_start:
    b       .

@ Every instruction form the runner takes: arithmetic with the carry, the barrel shifter's
@ immediate and register shifts (amounts 0-63: 0, 32 and past 32 included), the four compares,
@ conditional execution, MRS and MSR of the mask bits, word and byte transfers with offsets,
@ pre- and post-indexing and write-back. 2000 passes, then it stays in `b .`.
    .global mixed_loop
mixed_loop:
    ldr     r8, =0x0c400000
    ldr     r0, =0x87654321
    mov     r1, #3
    mvn     r2, #0
    mov     r9, #0
1:  and     r10, r9, #63
    adds    r3, r0, r1, lsl #3
    adcs    r4, r3, r2, lsr #1
    sbcs    r5, r4, r0, asr #31
    rscs    r6, r5, r1, ror #7
    eors    r7, r6, r0, rrx
    movs    r3, r0, lsl r10
    addcs   r4, r4, #1
    movs    r3, r0, lsr r10
    subcc   r5, r5, #0x3fc
    movs    r3, r0, asr r10
    rsbmi   r6, r6, #0
    movs    r3, r0, ror r10
    orrvs   r7, r7, #0x80000000
    movs    r3, r0, lsr #32
    movs    r3, r0, asr #32
    bics    r3, r4, r5, lsl #4
    mvns    r3, r6, lsr #7
    tst     r7, #0xff
    teqne   r4, r5
    cmn     r6, r7
    cmp     r9, #1000
    addgt   r0, r0, r7
    suble   r0, r0, r6, lsl #1
    addhi   r1, r1, #1
    subls   r1, r1, #1
    addge   r2, r2, r4, asr #3
    sublt   r2, r2, r5, ror #9
    mrs     r12, cpsr
    orr     r11, r12, #0xc0
    msr     cpsr_c, r11
    strb    r7, [r8, r10]
    msr     cpsr_c, r12
    add     r11, r8, #256
    str     r6, [r11, r10, lsl #2]!
    ldr     r5, [r8, #4]
    ldrb    r4, [r8, #1]!
    sub     r8, r8, #1
    str     r3, [r11], #-4
    ldr     r3, [r11, #4]
    ldrb    r7, [r11, -r10]
    eor     r0, r0, r3
    add     r9, r9, #1
    cmp     r9, #2000
    bne     1b
    b       .

@ A drawing loop that calls a routine per pixel, as the firmware's text output does: BL, the
@ routine's push and pop, block transfers of the four kinds with write-back, BX back.
    .global call_loop
call_loop:
    ldr     r8, =0x0c400000
    ldr     sp, =0x0c401000
    mov     r9, #0
1:  mov     r0, r9
    bl      store_pixel
    add     r9, r9, #1
    cmp     r9, #1536
    bne     1b
    b       .

store_pixel:
    push    {r4, lr}
    mrs     r12, cpsr
    orr     r4, r12, #0xc0
    msr     cpsr_c, r4
    and     r1, r0, #0xff
    ldrb    r2, [r8, r1]
    eor     r2, r2, r0
    strb    r2, [r8, r1]
    msr     cpsr_c, r12
    add     r11, r8, #512
    stmib   r11!, {r0, r2, r9}
    ldmda   r11!, {r5, r6}
    stmia   r11, {r5, r6, r12}
    ldmdb   r11, {r1, r3}
    pop     {r4, lr}
    bx      lr

@ A screen redrawn with the same picture forever, as the firmware's waiting screens are: a pass
@ draws 16 rows of 8 pixels through a pixel routine, some 1,300 instructions, and reads the test
@ status register (as the firmware reads its scale's timer) before the next. tally_loop also
@ counts its passes in a word of RAM, so that no pass leaves the memory as it found it (and
@ no register tells); toggle_loop flips that word's top bit, so that the memory comes round
@ every second pass only.
    .global redraw_loop
redraw_loop:
    mov     r6, #0
    b       1f
    .global tally_loop
tally_loop:
    mov     r6, #1
    b       1f
    .global toggle_loop
toggle_loop:
    mov     r6, #0x80000000
1:  ldr     r8, =0x0c400000
    ldr     sp, =0x0c401000
    ldr     r7, =0x0c400800
2:  mov     r4, #0
3:  mov     r5, #0
4:  add     r0, r5, r4, lsl #3
    and     r1, r4, #15
    bl      put_pixel
    add     r5, r5, #1
    cmp     r5, #8
    bne     4b
    add     r4, r4, #1
    cmp     r4, #16
    bne     3b
    ldr     r0, [r7]
    add     r0, r0, r6
    str     r0, [r7]
    ldr     r0, =0x01e00108
    ldr     r0, [r0]
    b       2b

put_pixel:
    mrs     r12, cpsr
    orr     r2, r12, #0xc0
    msr     cpsr_c, r2
    strb    r1, [r8, r0]
    msr     cpsr_c, r12
    bx      lr

@ A delay that counts a word on the stack down, as a compiler makes of a volatile counter;
@ it unmasks IRQ after 3072 passes (the test raises the line).
    .global late_unmask_loop
late_unmask_loop:
    ldr     r8, =0x0c400000
    ldr     r0, =100000
    str     r0, [r8]
    mov     r9, #0
1:  ldr     r3, [r8]
    sub     r3, r3, #1
    str     r3, [r8]
    add     r9, r9, #1
    cmp     r9, #3072
    msrhs   cpsr_c, #0x53
    ldr     r3, [r8]
    cmp     r3, #0
    bne     1b
    b       .

    .pool
