@ Programs that probe the conditions of the virtual board's fast paths, on the whole board: each
@ global label after _start is one, entered through probe_entry (the test writes the label's
@ address there after loading). Each must run the same with the fast paths as without them.
    .equ UART0,         0x01d00000
    .equ ULCON,         0x00
    .equ UCON,          0x04
    .equ UFCON,         0x08
    .equ UTRSTAT,       0x10
    .equ UTXH,          0x20
    .equ URXH,          0x24
    .equ UBRDIV,        0x28
    .equ TIMERS,        0x01d50000
    .equ TCFG0,         0x00
    .equ TCFG1,         0x04
    .equ TCON,          0x08
    .equ TCNTB0,        0x0c
    .equ TCNTB3,        0x30
    .equ TCNTO3,        0x38
    .equ TCNTB4,        0x3c
    .equ TCNTO4,        0x44
    .equ PORTS,         0x01d20000
    .equ WTCON,         0x01d30000
    .equ PCONE,         0x28
    .equ PDATE,         0x2c
    .equ PDATG,         0x44
    .equ INTC,          0x01e00000
    .equ INTCON,        0x00
    .equ INTMSK,        0x0c
    .equ I_ISPC,        0x24
    .equ BIT_TIMER0,    1 << 13
    .equ BIT_GLOBAL,    1 << 26
    .equ UNDEF_SLOT,    0x0c7fff04
    .equ TIMER0_SLOT,   0x0c7fff20 + 13 * 4
    .equ LEDGER,        0x0c400000
    .equ LEDGER_PERIODS, 400
    .equ TIMEOUT_TICKS, 5000
    .equ RAMP_TICKS,    1024

    .section .text.start, "ax"
    .arm
    .global _start
_start:
    ldr     r0, =probe_entry
    ldr     pc, [r0]

@ UART0 at 8 data bits, no FIFO, the fastest rate, transmitter and receiver polled.
uart_init:
    ldr     r0, =UART0
    mov     r1, #3
    str     r1, [r0, #ULCON]
    mov     r1, #5
    str     r1, [r0, #UCON]
    mov     r1, #0
    str     r1, [r0, #UFCON]
    str     r1, [r0, #UBRDIV]
    bx      lr

@ Sends the zero-terminated string at r0; r0-r3 are lost.
puts:
    ldr     r1, =UART0
1:  ldrb    r2, [r0], #1
    cmp     r2, #0
    bxeq    lr
2:  ldr     r3, [r1, #UTRSTAT]
    tst     r3, #2
    beq     2b
    str     r2, [r1, #UTXH]
    b       1b

@ Says s, then counts passes in `after_count` (so that the time it was said shows in RAM).
@ A store loop for the loop runner to take: LEDGER's first 64 words (at r8) written, r9 counting.
    .macro ledger_stores
    mov     r9, #0
2:  str     r9, [r8, r9, lsl #2]
    add     r9, r9, #1
    cmp     r9, #64
    bne     2b
    .endm

    .macro say_and_count s
    ldr     r0, =\s
    bl      puts
    ldr     r8, =after_count
1:  ldr     r7, [r8]
    add     r7, r7, #1
    str     r7, [r8]
    b       1b
    .endm

@ A long loop, a period of some 3000 instructions that leaves every register as it found it
@ and ticks a word of RAM: the period's count in `ledger_count`, and a mark in a page of its
@ own from LEDGER up, which must be blank until then ("dirty" otherwise). "done" after
@ LEDGER_PERIODS periods, at a time no skip may move.
    .global ledger
ledger:
    bl      uart_init
    ldr     r4, =ledger_count
    ldr     r5, =LEDGER
    mov     r1, #0
1:  mov     r0, #0
2:  add     r0, r0, #1
    cmp     r0, #1000
    bne     2b
    ldr     r0, [r4]
    ldr     r1, [r5, r0, lsl #12]
    cmp     r1, #0
    bne     3f
    mvn     r1, #0
    str     r1, [r5, r0, lsl #12]
    add     r0, r0, #1
    str     r0, [r4]
    cmp     r0, #LEDGER_PERIODS
    mov     r1, #0
    bne     1b
    say_and_count done_text
3:  say_and_count dirty_text

@ Store-free passes that step what the current mode's registers do not show: system mode's sp
@ from supervisor mode, the SPSR's flags, a coprocessor register (the ARM7TDMI has none: the
@ access is an undefined instruction, counted by its handler).
    .global step_banked_sp
step_banked_sp:
    msr     cpsr_c, #0xdf
    mov     sp, #0
    msr     cpsr_c, #0xd3
1:  msr     cpsr_c, #0xdf
    add     sp, sp, #1
    msr     cpsr_c, #0xd3
    b       1b

    .global step_spsr
step_spsr:
    mov     r0, #0
    msr     spsr_cxsf, r0
1:  mrs     r0, spsr
    add     r0, r0, #0x10000000
    msr     spsr_f, r0
    mov     r0, #0
    b       1b

    .global step_coprocessor
step_coprocessor:
    ldr     r0, =UNDEF_SLOT
    ldr     r1, =count_undefined
    str     r1, [r0]
    mov     r1, #0
1:  mrc     p15, 0, r1, c3, c0, 0
    add     r1, r1, #1
    mcr     p15, 0, r1, c3, c0, 0
    mov     r1, #0
    b       1b

count_undefined:
    ldr     r12, =undefined_count
    ldr     r11, [r12]
    add     r11, r11, #1
    str     r11, [r12]
    movs    pc, lr

@ Timer 0's interrupt to the handler at r1 after r2 + 1 ticks, TCON's start bits in r3 (once
@ or auto-reload), the prescaler (TCFG0) in r4 and the divider (TCFG1) in r5; r0-r1 are lost.
timer0_interrupt:
    ldr     r0, =TIMER0_SLOT
    str     r1, [r0]
    ldr     r0, =TIMERS
    str     r4, [r0, #TCFG0]
    str     r5, [r0, #TCFG1]
    str     r2, [r0, #TCNTB0]
    eor     r1, r3, #0x3                @ manual update, not started
    str     r1, [r0, #TCON]
    str     r3, [r0, #TCON]
    ldr     r0, =INTC
    ldr     r1, =0x07ffffff & ~(BIT_GLOBAL | BIT_TIMER0)
    str     r1, [r0, #INTMSK]
    mov     r1, #1                      @ vectored, IRQ on, FIQ off
    str     r1, [r0, #INTCON]
    bx      lr

@ Timer 0 interrupts a long straight block, 998 ticks of 2 cycles apart; the handler logs the
@ return address of each in `marks` (a ring of 256) after `mark_count`.
    .global timer_marks
timer_marks:
    ldr     r1, =timer_mark
    ldr     r2, =997
    mov     r3, #0x9                    @ start, auto-reload
    mov     r4, #0
    mov     r5, #0
    bl      timer0_interrupt
    mov     r0, #0
    msr     cpsr_c, #0x53
    .global timer_block
timer_block:
    .rept 16
    add     r0, r0, #1
    .endr
    b       timer_block

timer_mark:
    stmfd   sp!, {r0-r2}
    ldr     r0, =mark_count
    ldr     r1, [r0]
    add     r2, r0, #4
    str     lr, [r2, r1, lsl #2]
    add     r1, r1, #1
    and     r1, r1, #255
    str     r1, [r0]
@ The end of a timer 0 handler that saved r0-r2: the interrupt acknowledged, the code resumed.
timer0_handled:
    ldr     r0, =INTC
    mov     r1, #BIT_TIMER0
    str     r1, [r0, #I_ISPC]
    ldmfd   sp!, {r0-r2}
    subs    pc, lr, #4

@ A long period that leaves the machine as it found it, waiting for timer 0's one interrupt
@ (some 200 ms on) to count in `waited`, then "done" from `waited_on`.
    .global wait_interrupt
wait_interrupt:
    ldr     r1, =count_wait
    ldr     r2, =1560
    mov     r3, #0x1                    @ start, once
    mov     r4, #255                    @ ticks of 256 x 32 cycles
    mov     r5, #4
    bl      timer0_interrupt
    ldr     r4, =waited
    msr     cpsr_c, #0x53
1:  mov     r2, #100
2:  subs    r2, r2, #1
    bne     2b
    .global wait_read
wait_read:
    ldr     r1, [r4]
    cmp     r1, #0
    beq     1b
    .global waited_on
waited_on:
    say_and_count done_text

@ Two waits that read a register at every pass, each for one of timer 0's interrupts (some 40 ms
@ apart), which count in `waited`: a tight loop, then a long period that leaves the machine as
@ it found it. Then "done".
    .global traced_waits
traced_waits:
    bl      uart_init
    ldr     r1, =count_wait
    ldr     r2, =312
    mov     r3, #0x9                    @ start, auto-reload
    mov     r4, #255                    @ ticks of 256 x 32 cycles
    mov     r5, #4
    bl      timer0_interrupt
    ldr     r4, =waited
    ldr     r6, =INTC
    msr     cpsr_c, #0x53
    .global tight_wait
tight_wait:
    ldr     r3, [r6, #INTMSK]
    ldr     r1, [r4]
    cmp     r1, #0
    beq     tight_wait
    .global period_wait
period_wait:
    mov     r2, #100
1:  subs    r2, r2, #1
    bne     1b
    ldr     r3, [r6, #INTMSK]
    ldr     r1, [r4]
    cmp     r1, #1
    beq     period_wait
    .global period_wait_end
period_wait_end:
    say_and_count done_text

count_wait:
    ldr     r12, =waited
    ldr     r11, [r12]
    add     r11, r11, #1
    str     r11, [r12]
    ldr     r12, =INTC
    mov     r11, #BIT_TIMER0
    str     r11, [r12, #I_ISPC]
    subs    pc, lr, #4

@ A strided store whose compare's carry flips halfway, as its counter wraps through 0, and
@ the carry read at each pass's start, before the compare: by an ADC, an RRX operand, an MRS.
    .global strided_carry
strided_carry:
    ldr     r8, =LEDGER
    mvn     r5, #0xff
    mov     r6, #0x100
    mov     r7, #0x40
1:  adc     r4, r7, #0
    mov     r3, r7, rrx
    mrs     r2, cpsr
    str     r7, [r8], #4
    add     r5, r5, #1
    cmp     r5, r6
    bne     1b
    b       .

@ The idle loop of a program with nothing to do but wait.
    .global wait_forever
wait_forever:
    b       .

@ Bytes the test sent before wait in the receive FIFO; a loop without stores pops them until
@ it reads a "Z", and says so. rx_periods pops one a period of some 60000 instructions that
@ leaves the machine as it found it.
    .global rx_poll
rx_poll:
    bl      rx_fifo
1:  ldr     r1, [r0, #URXH]
    cmp     r1, #'Z'
    bne     1b
    say_and_count got_text

    .global rx_periods
rx_periods:
    bl      rx_fifo
1:  ldr     r2, =20000
2:  subs    r2, r2, #1
    bne     2b
    ldr     r1, [r0, #URXH]
    cmp     r1, #'Z'
    mov     r1, #0
    bne     1b
    say_and_count got_text

@ UART0 with its FIFO on, after a wait for the bytes on their way (r0: UART0).
rx_fifo:
    mov     r4, lr
    bl      uart_init
    mov     r1, #1
    str     r1, [r0, #UFCON]
    ldr     r2, =10000
1:  subs    r2, r2, #1
    bne     1b
    bx      r4

@ A store loop, then a call of a routine, over and over.
    .global store_and_call
store_and_call:
    ldr     r8, =LEDGER
1:  ledger_stores
    bl      called
    b       1b
    .global called
called:
    add     r1, r1, #1
    bx      lr

@ A store loop, then a call of a routine whose first block the program rewrites at every pass
@ of the outer loop: three words ending in BX, then four (the BX taken over by an ADD).
    .global rewritten_routine
rewritten_routine:
    ldr     r8, =LEDGER
    ldr     r3, =patched + 8
    ldr     r5, =0xe12fff1e             @ bx lr
    ldr     r6, =0xe2822001             @ add r2, r2, #1
1:  ledger_stores
    bl      patched
    ldr     r4, [r3]
    cmp     r4, r5
    moveq   r4, r6
    movne   r4, r5
    str     r4, [r3]
    b       1b

patched:
    add     r1, r1, #1
    add     r1, r1, #1
    bx      lr
    bx      lr

@ The fruit menu's wait for a touch: timer 3 counts a time-out of TIMEOUT_TICKS down at 10 kHz,
@ once, while a loop polls the pen line and asks a routine whether the count ran out (the
@ count tested as `1 - count`, its carry); a touch ends the wait, then a wait for the release
@ with the same time-out. Each wait's end counted in `timeouts` or `touches`, then another.
    .global count_timeout
count_timeout:
    bl      watchdog_off
    ldr     r4, =TIMERS
    bl      pen_line_on
    ldr     r0, =199 << 8               @ timers 2-3: 64 MHz / 200 / 32
    str     r0, [r4, #TCFG0]
    mov     r0, #4 << 12
    str     r0, [r4, #TCFG1]
1:  bl      timeout_start
2:  ldr     r0, [r5, #PDATG]
    tst     r0, #4
    beq     3f
    bl      timed_out
    cmp     r0, #0
    beq     2b
    ldr     r6, =timeouts
    b       5f
3:  ldr     r6, =touches
    ldr     r1, [r6]
    add     r1, r1, #1
    str     r1, [r6]
    bl      timeout_start
4:  ldr     r0, [r5, #PDATG]
    tst     r0, #4
    bne     1b
    bl      timed_out
    cmp     r0, #0
    beq     4b
    ldr     r6, =timeouts
5:  ldr     r1, [r6]
    add     r1, r1, #1
    str     r1, [r6]
    b       1b

timeout_start:
    ldr     r0, =TIMEOUT_TICKS
    str     r0, [r4, #TCNTB3]
    mov     r0, #1 << 17                @ manual update
    str     r0, [r4, #TCON]
    mov     r0, #1 << 16                @ start, one-shot
    str     r0, [r4, #TCON]
    bx      lr

timed_out:
    ldr     r3, =TIMERS
    ldr     r0, [r3, #TCNTO3]
    rsbs    r0, r0, #1
    movcc   r0, #0
    bx      lr

@ The scale's weight ramp: timer 4 counts RAMP_TICKS down once; a loop reads the count, takes
@ the weight from it (a multiplication) and logs each new weight in `weights` (a ring of 256
@ after `weight_count`) until the count reaches 0; before it, waits that compare the count
@ with a register until it falls below it. Then again.
    .global count_ramp
count_ramp:
    bl      watchdog_off
    ldr     r4, =TIMERS
    mov     r0, #255 << 16              @ timers 4-5: 64 MHz / 256 / 16, as the scale's
    str     r0, [r4, #TCFG0]
    mov     r0, #3 << 16
    str     r0, [r4, #TCFG1]
    ldr     r8, =weight_count
    ldr     r9, =RAMP_TICKS * 3 / 4
    ldr     r10, =RAMP_TICKS / 2
1:  ldr     r0, =RAMP_TICKS
    str     r0, [r4, #TCNTB4]
    mov     r0, #1 << 21                @ manual update
    str     r0, [r4, #TCON]
    mov     r0, #1 << 20                @ start, one-shot
    str     r0, [r4, #TCON]
2:  ldr     r0, [r4, #TCNTO4]           @ while the count is above r9
    cmp     r0, r9
    bhi     2b
3:  bl      count_above                 @ again, the count left in no register
    cmp     r0, #0
    bne     3b
    mov     r6, #0
4:  ldr     r0, [r4, #TCNTO4]
    rsb     r1, r0, #RAMP_TICKS
    mov     r2, #100
    mul     r3, r1, r2
    mov     r3, r3, lsr #10
    cmp     r3, r6
    beq     5f
    mov     r6, r3
    ldr     r1, [r8]
    add     r2, r8, #4
    and     r7, r1, #255
    str     r3, [r2, r7, lsl #2]
    add     r1, r1, #1
    str     r1, [r8]
5:  cmp     r0, #0
    bne     4b
    b       1b

@ A wait for a touch on the pen line while timer 4 counts down, once, a count the wait never
@ reads (as the client's prompt waits on the keypad while the menu's time-out runs out); each
@ touch counted in `touches`, then a wait for the release.
    .global unread_count
unread_count:
    bl      watchdog_off
    ldr     r4, =TIMERS
    bl      pen_line_on
    mov     r0, #255 << 16              @ timers 4-5: 64 MHz / 256 / 16
    str     r0, [r4, #TCFG0]
    mov     r0, #3 << 16
    str     r0, [r4, #TCFG1]
    ldr     r0, =0xffff
    str     r0, [r4, #TCNTB4]
    mov     r0, #1 << 21                @ manual update
    str     r0, [r4, #TCON]
    mov     r0, #1 << 20                @ start, one-shot
    str     r0, [r4, #TCON]
    ldr     r6, =touches
1:  ldr     r0, [r5, #PDATG]
    tst     r0, #4
    bne     1b
    ldr     r1, [r6]
    add     r1, r1, #1
    str     r1, [r6]
2:  ldr     r0, [r5, #PDATG]
    tst     r0, #4
    beq     2b
    b       1b

@ A routine called over and over with the same registers, as a character is drawn again at
@ the same place: `draw` copies the 64 bytes of a glyph into a canvas, each through `plot`,
@ which writes it with interrupts masked (some 1 400 instructions a call). Every 32nd call
@ the caller changes a byte of the glyph, and timer 0's interrupt, every 30 calls or so and
@ sometimes in the middle of one, flips a byte of the canvas; the sums of the canvas that the
@ calls return are added up at DRAWN, the calls counted after it. The caller's r7 (a count of
@ the calls) and r12 change at every call: `draw` only saves and restores r7, and hands it
@ back in r3 too (added up after the count), and `plot` writes r12 before it reads it; its r10
@ (the count's low two bits) it adds to the sum.
    .equ CANVAS,        0x0c401000
    .equ GLYPH,         0x0c401100
    .equ DRAWN,         0x0c401200
    .global repeated_calls
repeated_calls:
    bl      watchdog_off
    ldr     r1, =flip_canvas
    mov     r2, #600
    mov     r3, #0x9                    @ start, auto-reload
    mov     r4, #255                    @ ticks of 256 x 2 cycles
    mov     r5, #0
    bl      timer0_interrupt
    msr     cpsr_c, #0x53
    ldr     r8, =LEDGER
1:  ledger_stores
    ldr     r1, =DRAWN
    ldr     r7, [r1, #4]
    and     r10, r7, #3
    add     r12, r7, #5
    ldr     r0, =CANVAS
    ldr     r1, =GLYPH
    mov     r2, #0
    mov     r3, #0
    cmp     r0, #0
    bl      draw
    ldr     r1, =DRAWN
    ldr     r2, [r1]
    add     r2, r2, r0
    str     r2, [r1]
    ldr     r2, [r1, #8]
    add     r2, r2, r3
    str     r2, [r1, #8]
    ldr     r2, [r1, #4]
    add     r2, r2, #1
    str     r2, [r1, #4]
    tst     r2, #31
    bne     1b
    ldr     r1, =GLYPH
    ldrb    r3, [r1, #5]
    add     r3, r3, #1
    strb    r3, [r1, #5]
    b       1b

@ r0: the canvas, r1: the glyph; returns the canvas's sum and r10 in r0, r7 in r3.
draw:
    push    {r4-r7, r10, lr}
    mov     r4, r0
    mov     r5, r1
    mov     r6, #0
1:  ldrb    r1, [r5, r6]
    add     r0, r4, r6
    bl      plot
    add     r6, r6, #1
    cmp     r6, #64
    bne     1b
    mov     r0, #0
    mov     r6, #0
2:  ldrb    r1, [r4, r6]
    add     r0, r0, r1
    add     r6, r6, #1
    cmp     r6, #64
    bne     2b
    add     r0, r0, r10
    pop     {r4-r7, r10, lr}
    mov     r3, r7
    bx      lr

@ The byte at r0 takes r1's low nibble beside its own high one, interrupts masked meanwhile.
plot:
    push    {r4, lr}
    mrs     r12, cpsr
    orr     lr, r12, #0xc0
    msr     cpsr_c, lr
    ldrb    r2, [r0]
    and     r2, r2, #0xf0
    and     r3, r1, #0x0f
    orr     r2, r2, r3
    strb    r2, [r0]
    msr     cpsr_c, r12
    pop     {r4, lr}
    bx      lr

flip_canvas:
    stmfd   sp!, {r0-r2}
    ldr     r0, =CANVAS + 17
    ldrb    r1, [r0]
    eor     r1, r1, #0x80
    strb    r1, [r0]
    b       timer0_handled

@ PE4-PE7 drive the touch panel: the pen line on, read from PDATG at r5 = PORTS.
pen_line_on:
    ldr     r5, =PORTS
    ldr     r0, =0x5500
    str     r0, [r5, #PCONE]
    mov     r0, #0xb0
    str     r0, [r5, #PDATE]
    bx      lr

@ The watchdog's count stopped, as the terminal stops it (it changes every 32 us).
watchdog_off:
    ldr     r0, =WTCON
    mov     r1, #0
    str     r1, [r0]
    bx      lr

count_above:
    ldr     r0, [r4, #TCNTO4]
    cmp     r0, r10
    movhi   r0, #1
    movls   r0, #0
    bx      lr

    .pool

    .data
    .global probe_entry
probe_entry:
    .word   ledger
done_text:
    .asciz  "done\n"
dirty_text:
    .asciz  "dirty\n"
got_text:
    .asciz  "got Z\n"
    .align  2
@ A blank font, so that the control language can read the (blank) screen.
    .global font
    .type   font, %object
    .size   font, 4096
font:
    .space  4096

    .bss
    .align  2
    .global ledger_count
ledger_count:
    .word   0
    .global after_count
after_count:
    .word   0
    .global undefined_count
undefined_count:
    .word   0
    .global waited
waited:
    .word   0
    .global mark_count
mark_count:
    .word   0
    .global marks
marks:
    .space  256 * 4
    .global timeouts
timeouts:
    .word   0
    .global touches
touches:
    .word   0
    .global weight_count
weight_count:
    .word   0
weights:
    .space  256 * 4
