// Client identification. Every key press runs isr_keypad once the first identification has
// opened the keypad's interrupt, on any screen; the handler holds the processor until the key
// is up again. It counts the presses it has read, so that getCliente ends after exactly one
// press whether the foreground or the handler saw the key go down first.
// Registers: PDATG bit 1 (the keypad's key-down line), I_ISPC (BIT_KEYPAD).

#include "client_identification.h"

#include "keypad.h"
#include "lcd.h"
#include "proyecto.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "timers.h"
#include "uart.h"

// Presses isr_keypad has read to their release, failed reads included.
static volatile uint32 pulsacionesLeidas = 0;

static bool teclaAbajo(void)
{
    return (PDATG & PDATG_KEY_DOWN) == 0;
}

void getCliente(void)
{
    // Every press from here on answers the prompt, one made while it is drawn included: the
    // count is noted and the keypad opened before the prompt's first pixel.
    const uint32 leidas = pulsacionesLeidas;
    keypad_open(isr_keypad);
    lcd_puts(9, 90, BLACK, "INTRODUCE EL ID DEL CLIENTE POR KEYPAD");
    // The interrupt is taken as the key goes down; if the line is seen down here first, the
    // handler still reads the press, within the debounce that follows.
    while (pulsacionesLeidas == leidas)
        if (teclaAbajo())
            sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
}

INTERRUPT_HANDLER void isr_keypad(void)
{
    // With the key already up, keypad_getchar would wait here, every interrupt held off,
    // for the next press.
    if (teclaAbajo()) {
        const uint8 scancode = keypad_getchar();
        if (scancode == KEYPAD_FAILURE)
            uart0_puts("  - KEYPAD FAILURE\n");
        else
            clienteCorriente = scancode;
        pulsacionesLeidas = pulsacionesLeidas + 1;
    }
    I_ISPC = BIT_KEYPAD;
}
