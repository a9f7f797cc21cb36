@ Fault test program: each global label is one fault the test starts at.
    .section .text.start, "ax"
    .arm
    .global _start
_start:
    b       .

    .global read_unmapped
read_unmapped:
    ldr     r0, =0x00400000
    ldr     r1, [r0]
    b       .

    .global write_rom
write_rom:
    mov     r0, #0x100
    str     r0, [r0]
    b       .

    .global jump_nowhere
jump_nowhere:
    ldr     r0, =0x20000000
    bx      r0

    .global silent_register
silent_register:
    ldr     r0, =0x01e00200
    ldr     r1, [r0]
    b       .

    .global past_internal_sram
past_internal_sram:
    ldr     r0, =0x10000200
    str     r0, [r0]
    b       .

    .global poll_status
poll_status:
    ldr     r0, =0x01e00108
1:  ldr     r1, [r0]
    cmp     r1, #0
    beq     1b
    str     r1, [r0, #-4]
    b       .

@ A print loop: 300 times, a count stored (a character to a FIFO), then a wait through the same
@ head for the tick count to move on (for room in the FIFO).
    .global print_with_waits
print_with_waits:
    ldr     r0, =0x01e0010c
    ldr     r2, =0x0c400000
    mov     r4, #300
    ldr     r5, [r0]
1:  ldr     r1, [r0]
    cmp     r1, r5
    beq     1b
    mov     r5, r1
    subs    r4, r4, #1
    str     r4, [r2]
    bne     1b
    str     r1, [r0, #-8]
    b       .

    .global count_down
count_down:
    ldr     r0, =100000
    .global count_loop
count_loop:
    subs    r0, r0, #1
    bne     count_loop
    ldr     r1, =0x01e00104
    str     r0, [r1]
    b       .

    .global code_in_data
code_in_data:
    ldr     r0, =0x0c400000
    ldr     r1, =0xe3a05007         @ mov r5, #7
    str     r1, [r0]
    ldr     r1, =0xeafffffe         @ b .
    str     r1, [r0, #4]
    bx      r0

    .global fatal_report
fatal_report:
    ldr     r0, =0x02140000         @ the seven-segment latch
    mov     r1, #0x75
    strb    r1, [r0]
    b       .

    .pool
