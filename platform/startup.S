@ Program entry at 0x0c100000. The boot firmware has set up memory and the stacks of every
@ mode and enters here in a privileged mode: clear .bss, run the constructors, call main.

    .section .text.start, "ax"
    .arm
    .global _start
_start:
    ldr     r0, =__bss_start
    ldr     r1, =__bss_end
    mov     r2, #0
1:  cmp     r0, r1
    strlo   r2, [r0], #4
    blo     1b

    ldr     r4, =__init_array_start
    ldr     r5, =__init_array_end
2:  cmp     r4, r5
    bhs     3f
    ldr     r3, [r4], #4
    mov     lr, pc
    bx      r3
    b       2b

3:  bl      main
4:  b       4b
    .pool
